/*
 * Opens a file for writing with flags checked against each other and returns it as a shared
 * resource. Its write sends the whole buffer under a per-file mutex.
 */
#include "corlith/core/open_file.hpp"

#include <fcntl.h>

#include <cerrno>

namespace corlith {

Result<std::size_t> OpenFile::write(const Bytes& data) {
  std::lock_guard lock(mutex_);
  // The lock keeps two writes to one descriptor from interleaving their partial writes.
  if (!write_all(fd_.get(), data.data(), data.size())) {
    return os_error("failed to write", path_, errno);
  }
  return data.size();
}

Result<std::shared_ptr<OpenFile>> open_file(const std::string& path, const OpenOptions& options) {
  // append alone is enough, since it implies write.
  if (!options.write && !options.append) {
    return fail("invalid open options: write or append must be set");
  }
  if (options.truncate && options.append) {
    return fail("invalid open options: truncate and append exclude each other");
  }
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  if (options.append) flags |= O_APPEND;
  if (options.truncate) flags |= O_TRUNC;
  // create_new wins over create: O_EXCL makes open fail when the file exists.
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  // 0666 lets the umask decide for a new file, as the whole-file writes do.
  UniqueFd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return os_error("failed to open", path, errno);
  return std::make_shared<OpenFile>(std::move(fd), path);
}

}  // namespace corlith
