#include "corlith/core/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "corlith/base/fatal.hpp"

namespace corlith {

namespace {

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void write_stderr(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  std::lock_guard<std::mutex> hold(stderr_lock());
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fatal(std::string("failed printing to stderr: ") + std::strerror(errno));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace corlith
