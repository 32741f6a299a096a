#include "corlith/core/open_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace corlith {
namespace {

Error os_error(std::string_view what, const std::string& path, int err) {
  return fail(std::string(what) + " " + path + ": " + std::strerror(err));
}

}  // namespace

OpenFile::~OpenFile() { ::close(fd_); }

Result<std::size_t> OpenFile::write(const Bytes& data) {
  std::lock_guard lock(mutex_);
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("failed to write", path_, errno);
    if (n == 0) return os_error("failed to write", path_, EIO);
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Result<std::shared_ptr<OpenFile>> open_file(const std::string& path, const OpenOptions& options) {
  if (!options.write && !options.append) {
    return fail("invalid open options: write or append must be set");
  }
  if (options.truncate && options.append) {
    return fail("invalid open options: truncate and append exclude each other");
  }
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (options.append) flags |= O_APPEND;
  if (options.truncate) flags |= O_TRUNC;
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  // 0666 lets the umask decide for a new file, as the whole-file writes do.
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return os_error("failed to open", path, errno);
  return std::make_shared<OpenFile>(fd, path);
}

}  // namespace corlith
