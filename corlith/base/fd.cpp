/*
 * UniqueFd holds a descriptor or -1 and closes it on reset or destruction; write_all and
 * pwrite_all share one retry loop and differ only in how each chunk is written.
 */
#include "corlith/base/fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace corlith {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor it is about to keep.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Releasing first leaves the object at -1 even when close fails, so the descriptor is never closed
// a second time.
int UniqueFd::close() { return ::close(release()); }

Error os_error(std::string_view what, std::string_view path, int err) {
  std::string text(what);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(err);
  return fail(std::move(text));
}

namespace {

template <typename WriteSome>
bool write_whole(const void* data, std::size_t size, WriteSome write_some) {
  const auto* at = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    // The bytes done so far are passed along so a positional write can advance its offset;
    // write_all's lambda ignores them.
    ssize_t n = write_some(at + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that takes no bytes would repeat forever, so it ends the call with EIO instead.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool write_all(int fd, const void* data, std::size_t size) {
  return write_whole(data, size, [fd](const std::uint8_t* from, std::size_t left, std::size_t) {
    return ::write(fd, from, left);
  });
}

bool pwrite_all(int fd, const void* data, std::size_t size, off_t offset) {
  return write_whole(data, size,
                     [fd, offset](const std::uint8_t* from, std::size_t left, std::size_t done) {
                       // For offset 100 and a first write of 40 bytes, the rest goes to 140.
                       return ::pwrite(fd, from, left, offset + static_cast<off_t>(done));
                     });
}

}  // namespace corlith
