/*
 * Writes whole lines to standard error, retrying partial and interrupted writes, and stops the
 * process when the stream fails.
 */
#include "src/handoff_host.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace handoff_host {

namespace {

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

// False when the descriptor refuses the bytes.
bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    // Only an interrupted write is retried; any other negative count, or zero, counts as refusal.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void write_stderr(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  bool written;
  {
    std::lock_guard<std::mutex> hold(stderr_lock());
    written = write_all(bytes);
  }
  if (!written) fatal(std::string("failed printing to stderr: ") + std::strerror(errno));
}

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  // The write's outcome is not checked; _exit ends the process without running exit handlers or
  // flushing stdio buffers.
  write_all(line);
  ::_exit(70);
}

}  // namespace handoff_host
