/*
 * Keeps one instance per application identifier by way of a Unix socket in /tmp. At initialisation
 * a process first tries to hand its working directory and arguments to a running instance, and
 * exits if that succeeds. Otherwise it binds the socket itself, and a pool task accepts later
 * launches and passes each parsed message to the callback. A flag shared with on_exit records
 * whether this process owns the socket file.
 */
#include "corlith/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "corlith/second_instance_message.hpp"
#include "corlith/task_pool.hpp"
#include "corlith/utf8.hpp"

namespace corlith {

namespace {

// Owns one descriptor and closes it when it is replaced or destroyed. A move transfers ownership
// and leaves -1 behind.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(-1); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its NUL must fit in sun_path. A longer path gives nothing, and initialise then
  // starts without the guard.
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::string current_dir() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    // Only ERANGE means the buffer was too small. It doubles, 4096 then 8192 and so on, until the
    // path fits.
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  // A directory that is not valid UTF-8 is sent as empty.
  return utf8_is_valid(buffer) ? buffer : std::string();
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nul = bytes.find('\0', start);
    if (nul == std::string::npos) nul = bytes.size();
    args.push_back(bytes.substr(start, nul - start));
    // A trailing NUL ends the loop with start equal to the size, so "a\0b\0" gives two arguments.
    // An inner empty argument is kept: "a\0\0b\0" gives "a", "" and "b".
    start = nul + 1;
  }
  return args;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[4096];
  while (true) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of input and a read error both end the loop, and whatever arrived so far is returned.
    if (n <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

// Only the user who runs this instance may hand it a launch.
bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::getuid();
}

void listen_for_launches(const AppHandle& app, int listener, SecondInstanceCallback callback) {
  while (true) {
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      // These errors mean the listener itself is unusable, which ends the task; other accept
      // failures are retried.
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;
      continue;
    }
    Fd connection(accepted);
    if (!peer_is_same_user(connection.get())) continue;
    std::string bytes = read_to_end(connection.get());
    // The connection is closed before parsing. A message that fails to parse is dropped without a
    // reply.
    connection.reset(-1);
    auto message = parse_second_instance_message(bytes);
    if (!message) continue;
    callback(app, std::move(message->args), std::move(message->cwd));
  }
}

enum class Attempt { Sent, Absent, Failed };

Attempt hand_over(const sockaddr_un& address) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return Attempt::Failed;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // No file, or a file nobody accepts on (left by an instance that died).
    return errno == ENOENT || errno == ECONNREFUSED ? Attempt::Absent : Attempt::Failed;
  }
  std::string message = build_second_instance_message(current_dir(), process_arguments());
  if (!write_all(fd.get(), message)) return Attempt::Failed;
  ::shutdown(fd.get(), SHUT_WR);
  return Attempt::Sent;
}

// Sets `listening` once this process owns the socket file.
Status initialise(const AppHandle& app, SecondInstanceCallback callback, bool& listening) {
  const std::string path = single_instance_socket_path(app_config(app).identifier);
  auto address = socket_address(path);
  if (!address) return {};
  switch (hand_over(*address)) {
    case Attempt::Sent:
      ::_exit(0);
    case Attempt::Failed:
      return {};  // start without the guard
    case Attempt::Absent:
      break;
  }
  ::unlink(path.c_str());
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return {};
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return {};
  }
  listening = true;
  // Ownership of the listener passes to the task, so Fd no longer closes it when initialise
  // returns.
  int fd = listener.release();
  AppHandle handle = clone_app_handle(app);
  spawn_async_task([handle, fd, callback] { listen_for_launches(handle, fd, callback); });
  return {};
}

}  // namespace

std::string single_instance_socket_path(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    // For example, "a.b-c" becomes "/tmp/a_b_c_si.sock".
    if (c == '.' || c == '-') c = '_';
  }
  return "/tmp/" + name + "_si.sock";
}

Service single_instance_plugin(SecondInstanceCallback callback) {
  Service service;
  service.name = "single-instance";
  // Removes the file at exit only when this process made it, never another instance's.
  auto listening = std::make_shared<bool>(false);
  service.initialise = [callback, listening](const AppHandle& app) {
    return initialise(app, callback, *listening);
  };
  service.on_exit = [listening](const AppHandle& app) {
    if (*listening) ::unlink(single_instance_socket_path(app_config(app).identifier).c_str());
  };
  return service;
}

}  // namespace corlith
