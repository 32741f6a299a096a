#include "corlith/base/fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace corlith {

namespace {

// Best effort: the process ends whatever the write gives.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  write_all(STDERR_FILENO, line);
  ::_exit(70);
}

}  // namespace corlith
