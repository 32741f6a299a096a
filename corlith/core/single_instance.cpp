/*
 * Hands a launch over to an already running instance of the same user through a Unix socket at a
 * path derived from the app identifier, or makes this process that instance. initialise tries
 * hand_over first. A sent message ends the process through the hook and _exit(0). An absent socket
 * leads to listen_unix and a listener task, and any other outcome starts without the guard. The
 * shared `listening` flag is set only once this process made the socket file, so on_exit unlinks
 * only its own.
 */
#include "corlith/core/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "corlith/base/utf8.hpp"
#include "corlith/core/launch_args.hpp"
#include "corlith/core/local_socket.hpp"
#include "corlith/core/log.hpp"
#include "corlith/core/second_instance_message.hpp"
#include "corlith/core/task_pool.hpp"

namespace corlith {

namespace {

// Doubles the buffer while getcwd reports ERANGE (4096, then 8192, and so on). Any other error
// gives an empty string, as does a directory name that is not valid UTF-8.
std::string current_dir() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return utf8_is_valid(buffer) ? buffer : std::string();
}

// Runs on a task-pool worker. Each message that parses goes to the callback with its arguments and
// directory moved out; a message that fails to parse gets no callback.
void listen_for_launches(const AppHandle& app, int listener, SecondInstanceCallback callback) {
  auto launched = [&](const std::string& bytes) {
    auto message = parse_second_instance_message(bytes);
    if (message) callback(app, std::move(message->args), std::move(message->cwd));
  };
  serve_same_user_connections(listener, SIZE_MAX, LAUNCH_CONNECTION_TIMEOUT_SECONDS, launched);
}

// lstat examines the path itself, not the target of a symbolic link. A missing file or a failed
// lstat counts as not another user's.
bool file_of_another_user(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid != ::getuid();
}

enum class Attempt { Sent, Absent, OtherUser, Failed };

// Absent means nothing answers at the path, so this process may become the listener. A failed
// connect counts as OtherUser when the file is owned by someone else, so initialise can say why
// the guard is off.
Attempt hand_over(const std::string& path, const sockaddr_un& address) {
  Connection connection = connect_unix(address);
  if (connection.outcome == ConnectOutcome::Absent) return Attempt::Absent;
  if (connection.outcome == ConnectOutcome::Failed) {
    return file_of_another_user(path) ? Attempt::OtherUser : Attempt::Failed;
  }
  // The arguments can carry a login link: they go to no other user's process.
  if (!peer_is_same_user(connection.fd.get())) return Attempt::OtherUser;
  set_socket_timeout(connection.fd.get(), LAUNCH_CONNECTION_TIMEOUT_SECONDS);
  std::string message = build_second_instance_message(current_dir(), process_arguments());
  if (!send_all(connection.fd.get(), message)) return Attempt::Failed;
  ::shutdown(connection.fd.get(), SHUT_WR);
  return Attempt::Sent;
}

// Sets `listening` once this process owns the socket file.
Status initialise(const AppHandle& app, SecondInstanceCallback callback,
                  const HandOverHook& before_exit, bool& listening) {
  const std::string path = single_instance_socket_path(app_config(app).identifier);
  auto address = unix_socket_address(path);
  if (!address) return {};
  const Attempt attempt = hand_over(path, *address);
  if (attempt == Attempt::Sent) {
    // _exit skips static destructors and atexit handlers, so the hook is the last code this launch
    // runs.
    if (before_exit) before_exit(app);
    ::_exit(0);
  }
  std::optional<UniqueFd> listener;
  if (attempt == Attempt::Absent) listener = listen_unix(path, *address);
  if (!listener) {
    // Without the guard: later launches are not told apart from this one.
    if (attempt == Attempt::OtherUser || file_of_another_user(path)) {
      write_stderr("[single-instance] " + path +
                   " belongs to another user; starting without the single-instance guard");
    }
    return {};
  }
  // Set before the listener task starts, so on_exit removes the socket file this process created.
  listening = true;
  int fd = listener->release();
  spawn_async_task([app, fd, callback] { listen_for_launches(app, fd, callback); });
  return {};
}

}  // namespace

// Example: identifier "org.demo-app" gives "/tmp/org_demo_app_si.sock".
std::string single_instance_socket_path(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

Service single_instance_plugin(SecondInstanceCallback callback, HandOverHook before_exit) {
  Service service;
  service.name = "single-instance";
  // Removes the file at exit only when this process made it, never another instance's.
  auto listening = std::make_shared<bool>(false);
  service.initialise = [callback, before_exit = std::move(before_exit),
                        listening](const AppHandle& app) {
    return initialise(app, callback, before_exit, *listening);
  };
  service.on_exit = [listening](const AppHandle& app) {
    if (*listening) ::unlink(single_instance_socket_path(app_config(app).identifier).c_str());
  };
  return service;
}

}  // namespace corlith
