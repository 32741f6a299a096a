/*
 * Writes each log line to stderr with one write_all under a process-wide mutex, so concurrent
 * callers never split each other's lines.
 */
#include "corlith/core/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "corlith/base/fatal.hpp"
#include "corlith/base/fd.hpp"

namespace corlith {

namespace {

std::mutex& stderr_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void write_stderr(std::string_view line) {
  // The line break is added before locking, so the lock covers the write only.
  std::string bytes(line);
  bytes += '\n';
  std::lock_guard<std::mutex> hold(stderr_lock());
  if (!write_all(STDERR_FILENO, bytes.data(), bytes.size())) {
    fatal(std::string("failed printing to stderr: ") + std::strerror(errno));
  }
}

}  // namespace corlith
