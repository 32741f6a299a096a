#pragma once
// File descriptors: the one owner that closes them, whole writes, and the text of a failed call.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"

namespace corlith {

// Owns one file descriptor and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(-1); }
  int get() const { return fd_; }
  int release();
  void reset(int fd);
  // Closes now and reports what close says: late write errors show there (network file systems).
  int close();

 private:
  int fd_ = -1;
};

// "{what} {path}: {the system's text for err}".
Error os_error(std::string_view what, std::string_view path, int err);

// Every byte or false (errno says why; a write that takes nothing is EIO). EINTR is retried.
bool write_all(int fd, const void* data, std::size_t size);
// The same at an offset, leaving the descriptor's position alone.
bool pwrite_all(int fd, const void* data, std::size_t size, off_t offset);

}  // namespace corlith
