/*
 * Unix-domain stream sockets for one-shot messages between launches of one user. A launch that
 * finds a listener connects with connect_unix and writes with send_all; the one that finds none
 * binds with listen_unix and hands the listener to serve_same_user_connections. That loop checks
 * each peer's user id, reads to end of stream under a size and time limit, closes the connection
 * and then runs the handler on the same thread.
 */
#include "corlith/core/local_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace corlith {

std::optional<sockaddr_un> unix_socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, which the memcpy below copies with the text.
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

Connection connect_unix(const sockaddr_un& address) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // A default Connection reports Failed with no descriptor.
  if (fd.get() < 0) return Connection{};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // ENOENT is a missing socket file; ECONNREFUSED is a file with no listener behind it.
    bool absent = errno == ENOENT || errno == ECONNREFUSED;
    return Connection{absent ? ConnectOutcome::Absent : ConnectOutcome::Failed, UniqueFd()};
  }
  return Connection{ConnectOutcome::Connected, std::move(fd)};
}

std::optional<UniqueFd> listen_unix(const std::string& path, const sockaddr_un& address) {
  ::unlink(path.c_str());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return std::nullopt;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return std::nullopt;
  }
  return listener;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE error here; a partial send loops on the bytes not
    // yet sent.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> read_to_end(int fd, std::size_t limit, int seconds) {
  using Clock = std::chrono::steady_clock;
  // One deadline for the whole read, not one per chunk, so a peer that trickles bytes still runs
  // out of time.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  std::string bytes;
  char chunk[4096];
  while (true) {
    // Rounded up so that a remainder under a millisecond polls for 1 ms instead of reporting a
    // time-out early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // bytes.size() never exceeds limit here, so the subtraction cannot wrap: with limit 10 and 8
    // bytes held, a 3-byte chunk fails.
    if (static_cast<std::size_t>(n) > limit - bytes.size()) return std::nullopt;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
}

bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  // SO_PEERCRED gives the peer's credentials as of connect, compared with this process's real user
  // id.
  return peer.uid == ::getuid();
}

void set_socket_timeout(int fd, int seconds) {
  timeval timeout{};
  timeout.tv_sec = seconds;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void serve_same_user_connections(int listener, std::size_t limit, int timeout_seconds,
                                 const std::function<void(std::string)>& handle) {
  while (true) {
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted < 0) {
      // These errors mean the listener is closed or unusable; any other error is retried.
      if (errno == EBADF || errno == EINVAL || errno == ENOTSOCK) return;
      continue;
    }
    UniqueFd connection(accepted);
    if (!peer_is_same_user(connection.get())) continue;
    auto bytes = read_to_end(connection.get(), limit, timeout_seconds);
    // Closed before the handler runs, so the client gets its end of stream without waiting for it.
    connection.reset(-1);
    if (bytes) handle(std::move(*bytes));
  }
}

}  // namespace corlith
