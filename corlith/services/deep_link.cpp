/*
 * Carries URLs of the configured schemes from a launch to the running instance and emits them as
 * events. At initialise, this launch's URLs are kept. If schemes exist and no other instance
 * answers on the private socket, a pool task listens there, filters each delivery by scheme and
 * hands it to deliver on the main thread. deliver records the URLs as current and either emits
 * them or keeps them until the first listen_deep_link call queues flush_kept, which emits the kept
 * batches in order. A later launch reaches the socket through deep_link_hand_over and
 * send_deep_links.
 */
#include "corlith/services/deep_link.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "corlith/core/app_events.hpp"
#include "corlith/core/deep_link_delivery.hpp"
#include "corlith/core/local_socket.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/core/task_pool.hpp"
#include "corlith/services/deep_link_current.hpp"
#include "corlith/services/info_services.hpp"
#include "corlith/url/url.hpp"

namespace corlith {

// The service's managed state.
struct DeepLinkService {
  // The configured schemes, set once at initialise and copied by the receiving task.
  std::vector<std::string> schemes;
  // Guards flush_queued, flushed and kept between listener registration and main-thread delivery.
  std::mutex lock;
  bool flush_queued = false;                   // a first listener has registered
  bool flushed = false;                        // ... and has had the kept URLs
  std::vector<std::vector<std::string>> kept;  // deliveries waiting for it
};

namespace {

// Only ASCII letters are folded and other bytes pass unchanged, e.g. "MyApp" becomes "myapp".
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

Status check_private_dir(const std::string& dir) {
  struct stat info {};
  // lstat judges a symlink as a link, so a link to a folder fails the S_ISDIR test instead of
  // being followed.
  if (::lstat(dir.c_str(), &info) != 0) {
    return fail("cannot read " + dir + ": " + std::strerror(errno));
  }
  // Any group or other permission bit fails: mode 0700 passes, 0750 or 0701 does not.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
    return fail(dir + " is not a folder of this user alone");
  }
  return {};
}

std::string socket_dir_for(const AppHandle& app, const DeepLinkOptions& options) {
  // An explicit socket_dir wins; otherwise the folder comes from the configured identifier and the
  // real user id.
  if (!options.socket_dir.empty()) return options.socket_dir;
  return deep_link_socket_dir(app_config(app).identifier, ::getuid());
}

std::vector<std::string> launch_urls(const DeepLinkOptions& options,
                                     const std::vector<std::string>& schemes) {
  std::vector<std::string> args = options.launch_args();
  // The early return matters because subspan(1) on an empty list would be out of range; subspan(1)
  // itself skips the program path.
  if (args.empty()) return {};
  return deep_link_urls(std::span<const std::string>(args).subspan(1), schemes);
}

// Main thread.
void deliver(const AppHandle& app, std::vector<std::string> urls) {
  // The current URLs are updated even while a batch is being kept, so get_current sees the newest
  // delivery before any listener exists.
  lookup_managed_state<DeepLinkCurrent>(app).set(urls);
  DeepLinkService& service = lookup_managed_state<DeepLinkService>(app);
  {
    std::lock_guard hold(service.lock);
    // The mutex is released before emit_event, so it is never held across event dispatch.
    if (!service.flushed) {
      service.kept.push_back(std::move(urls));
      return;
    }
  }
  emit_event(app, DEEP_LINK_EVENT, urls);
}

// Main thread, once after the first listener has registered.
void flush_kept(const AppHandle& app) {
  DeepLinkService& service = lookup_managed_state<DeepLinkService>(app);
  std::vector<std::vector<std::string>> kept;
  {
    std::lock_guard hold(service.lock);
    // Setting flushed and taking kept in one locked step sends every later delivery straight to
    // emit_event and leaves nothing stranded in kept.
    service.flushed = true;
    kept.swap(service.kept);
  }
  for (const auto& urls : kept) emit_event(app, DEEP_LINK_EVENT, urls);
}

void receive_deliveries(const AppHandle& app, int listener) {
  // A copy is taken so the receiving task works from its own list of schemes.
  const std::vector<std::string> schemes = lookup_managed_state<DeepLinkService>(app).schemes;
  auto delivered = [&](const std::string& bytes) {
    auto decoded = decode_deep_link_delivery(bytes);
    if (!decoded) return;
    // The sender may be another build: the running instance takes only its own schemes.
    std::vector<std::string> urls = deep_link_urls(*decoded, schemes);
    // A delivery that does not decode, or has no URL of this instance's schemes, is dropped
    // without touching any state.
    if (urls.empty()) return;
    // deliver and event emission are main-thread work, so each accepted batch is posted there.
    run_on_main_thread([app, urls = std::move(urls)]() mutable { deliver(app, std::move(urls)); });
  };
  // The listener, the delivery size limit and the connection timeout go to
  // serve_same_user_connections, with delivered as its callback for received bytes.
  serve_same_user_connections(listener, DEEP_LINK_DELIVERY_LIMIT, LAUNCH_CONNECTION_TIMEOUT_SECONDS,
                              delivered);
}

// Sets `socket_path` once this process owns the socket file.
Status initialise(const AppHandle& app, const DeepLinkOptions& options, std::string& socket_path) {
  std::vector<std::string> schemes = deep_link_schemes(app_config(app));
  // DeepLinkCurrent may already be managed; it is reused then rather than managed a second time.
  DeepLinkCurrent* existing = try_managed_state<DeepLinkCurrent>(app);
  DeepLinkCurrent& current = existing ? *existing : manage_state<DeepLinkCurrent>(app);
  DeepLinkService& service = manage_state<DeepLinkService>(app);
  service.schemes = schemes;
  // Launch URLs are kept even when the socket steps below give up.
  if (std::vector<std::string> urls = launch_urls(options, schemes); !urls.empty()) {
    current.set(urls);
    service.kept.push_back(std::move(urls));
  }
  // With no schemes, no URL could pass deep_link_urls, so no socket is opened.
  if (schemes.empty()) return {};

  const std::string dir = socket_dir_for(app, options);
  // Each socket failure returns an empty Status rather than an error, so application start-up goes
  // on.
  if (!ensure_private_dir(dir)) return {};
  const std::string path = deep_link_socket_path(dir);
  auto address = unix_socket_address(path);
  if (!address) return {};
  // A live service of another instance keeps its socket (the guard was not running here).
  if (connect_unix(*address).outcome != ConnectOutcome::Absent) return {};
  auto listener = listen_unix(path, *address);
  if (!listener) return {};
  // socket_path is set only after listen_unix succeeds, so on_exit unlinks only a file this
  // process bound.
  socket_path = path;
  // Releasing the fd keeps its owning wrapper from closing it when initialise returns; the
  // receiving task takes it over.
  int fd = listener->release();
  spawn_async_task([app, fd] { receive_deliveries(app, fd); });
  return {};
}

}  // namespace

std::vector<std::string> deep_link_schemes(const Config& config) {
  std::vector<std::string> schemes;
  const nlohmann::json* settings = plugin_settings(config, "deep-link");
  // Each missing or wrongly typed level (settings, desktop, schemes) yields an empty list.
  if (settings == nullptr || !settings->is_object()) return schemes;
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || !desktop->is_object()) return schemes;
  auto listed = desktop->find("schemes");
  if (listed == desktop->end() || !listed->is_array()) return schemes;
  for (const nlohmann::json& scheme : *listed) {
    // Non-string entries are skipped, e.g. ["app", 3] gives ["app"].
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  }
  return schemes;
}

std::vector<std::string> deep_link_urls(std::span<const std::string> texts,
                                        const std::vector<std::string>& schemes) {
  std::vector<std::string> wanted;
  // The configured schemes are lowered once; each URL's parsed scheme is then compared to them
  // exactly.
  for (const std::string& scheme : schemes) wanted.push_back(ascii_lower(scheme));
  std::vector<std::string> urls;
  for (const std::string& text : texts) {
    auto url = parse_url(text);
    if (!url) continue;
    for (const std::string& scheme : wanted) {
      if (url->scheme() == scheme) {
        // href() is the serialised form, so the kept text may differ from the given text. The
        // break stops a URL from being added twice when a scheme is listed twice.
        urls.push_back(url->href());
        break;
      }
    }
  }
  return urls;
}

std::string deep_link_socket_dir(std::string_view identifier, unsigned uid) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  // For example, identifier "com.my-app" with uid 1000 gives "/tmp/com_my_app_deep_link_1000".
  return "/tmp/" + name + "_deep_link_" + std::to_string(uid);
}

std::string deep_link_socket_path(std::string_view dir) { return std::string(dir) + "/url.sock"; }

Status ensure_private_dir(const std::string& dir) {
  // EEXIST is accepted so an existing folder is reused, but only if check_private_dir then passes.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail("cannot make " + dir + ": " + std::strerror(errno));
  }
  return check_private_dir(dir);
}

Service deep_link_plugin(DeepLinkOptions options) {
  Service service;
  service.name = "deep-link";
  // Removes the file at exit only when this process made it.
  auto socket_path = std::make_shared<std::string>();
  service.initialise = [options = std::move(options), socket_path](const AppHandle& app) {
    return initialise(app, options, *socket_path);
  };
  service.on_exit = [socket_path](const AppHandle&) {
    if (!socket_path->empty()) ::unlink(socket_path->c_str());
  };
  service.commands = [](const AppHandle& app) {
    std::weak_ptr<App> weak = app;
    // get_current reads DeepLinkCurrent through a weak handle. It answers nullopt once the
    // application is gone or when the state was never managed.
    return make_deep_link_service([weak]() -> std::optional<std::vector<std::string>> {
      AppHandle held = weak.lock();
      DeepLinkCurrent* current = held ? try_managed_state<DeepLinkCurrent>(held) : nullptr;
      return current ? current->get() : std::nullopt;
    });
  };
  return service;
}

HandOverHook deep_link_hand_over(DeepLinkOptions options) {
  return [options = std::move(options)](const AppHandle& app) {
    // Schemes come from the configuration the same way initialise reads them; the outcome of the
    // send below is discarded.
    std::vector<std::string> urls = launch_urls(options, deep_link_schemes(app_config(app)));
    if (urls.empty()) return;
    (void)send_deep_links(socket_dir_for(app, options), urls);
  };
}

Status send_deep_links(const std::string& dir, const std::vector<std::string>& urls) {
  if (urls.empty()) return {};
  // The folder is checked before connecting, so nothing goes to a socket in a folder that is open
  // to, or owned by, another user.
  if (Status private_dir = check_private_dir(dir); !private_dir) return private_dir;
  auto address = unix_socket_address(deep_link_socket_path(dir));
  if (!address) return fail("socket path too long");
  Connection connection = connect_unix(*address);
  // Only Connected proceeds, and a missing socket fails here. initialise, by contrast, listens
  // only when the outcome is Absent.
  if (connection.outcome != ConnectOutcome::Connected) return fail("no deep-link service listens");
  set_socket_timeout(connection.fd.get(), LAUNCH_CONNECTION_TIMEOUT_SECONDS);
  // The peer's user is checked after connecting and before any URL is written.
  if (!peer_is_same_user(connection.fd.get())) {
    return fail("the deep-link service runs as another user");
  }
  // Once all bytes are sent, the write side is shut down so the receiver sees the end of the
  // stream.
  if (!send_all(connection.fd.get(), encode_deep_link_delivery(urls))) {
    return fail("the deep-link service did not take the URLs");
  }
  ::shutdown(connection.fd.get(), SHUT_WR);
  return {};
}

std::uint64_t listen_deep_link(const AppHandle& app, NativeListener listener) {
  DeepLinkService& service = lookup_managed_state<DeepLinkService>(app);
  std::uint64_t id =
      listen_event(app, std::string(DEEP_LINK_EVENT), EventTarget::app(), std::move(listener));
  bool first = false;
  {
    std::lock_guard hold(service.lock);
    // std::exchange returns the old flush_queued and sets it to true, so only the first call
    // before the flush queues flush_kept. For example, two quick calls give first=true and then
    // false.
    first = !service.flushed && !std::exchange(service.flush_queued, true);
  }
  // flush_kept is queued rather than run, so the listener registered above is in place before any
  // kept event is emitted.
  if (first) queue_on_main_thread([handle = app] { flush_kept(handle); });
  return id;
}

}  // namespace corlith
