#pragma once
// Local (Unix-domain) stream sockets between launches of the same user: the single-instance
// guard's and the deep-link service's.
#include <sys/un.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "corlith/base/fd.hpp"

namespace corlith {

// How long either end of a launch's connection waits for the other.
inline constexpr int LAUNCH_CONNECTION_TIMEOUT_SECONDS = 5;

// Nothing when the path does not fit.
std::optional<sockaddr_un> unix_socket_address(const std::string& path);

enum class ConnectOutcome { Connected, Absent, Failed };

struct Connection {
  ConnectOutcome outcome = ConnectOutcome::Failed;
  UniqueFd fd;
};

// Absent: no file, or a file nobody accepts on (left by a process that died).
Connection connect_unix(const sockaddr_un& address);

// Removes whatever file is at the path, then binds and listens there.
std::optional<UniqueFd> listen_unix(const std::string& path, const sockaddr_un& address);

// Whole or not at all (false); never raises SIGPIPE.
bool send_all(int fd, std::string_view bytes);

// Everything up to the end of the stream within `seconds` in all. Nothing on an error or
// time-out, or when more than `limit` bytes arrive.
std::optional<std::string> read_to_end(int fd, std::size_t limit, int seconds);

// Only the user who runs this process may talk to it, on either end of a connection.
bool peer_is_same_user(int fd);

// Send and receive calls on the socket give up after this many seconds.
void set_socket_timeout(int fd, int seconds);

// Accepts connections one after another until the listener is closed. Each one from this
// user is read to its end (at most `limit` bytes, within `timeout_seconds`, so that a client
// that never finishes cannot hold up the ones behind it) and handed to `handle`; other
// users' connections and failed reads are dropped.
void serve_same_user_connections(int listener, std::size_t limit, int timeout_seconds,
                                 const std::function<void(std::string)>& handle);

}  // namespace corlith
