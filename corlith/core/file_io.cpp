/*
 * Implements whole-file reads and the writes behind the file commands. write_whole_file first
 * tries StagedFile::open, which resolves a symbolic link and creates a uniquely named temporary
 * file in the target's folder. The content goes there, then commit flushes it, renames it over the
 * target (or links it, for create_new) and flushes the folder. When open returns nothing, the
 * bytes are written in place with open flags built from the options.
 */
#include "corlith/core/file_io.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace corlith {
namespace {

// A write counts as done only after fsync, so a disk error surfaces here rather than later.
Status write_through(int fd, const std::string& path, const Bytes& data) {
  if (!write_all(fd, data.data(), data.size()) || ::fsync(fd) != 0) {
    return os_error("failed to write", path, errno);
  }
  return {};
}

Status write_in_place(const std::string& path, const Bytes& data, const WriteOptions& options) {
  int flags = O_WRONLY | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
  if (options.create) flags |= O_CREAT;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  UniqueFd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return os_error("failed to open", path, errno);
  if (auto written = write_through(fd.get(), path, data); !written) return written;
  // Closing can report a deferred write error, so its result counts as a write failure.
  if (fd.close() != 0) return os_error("failed to write", path, errno);
  return {};
}

// The path that gets written: a symbolic link's target, so the link itself stays.
std::string write_target(const std::string& path) {
  struct stat st {};
  // The path is kept as given when it is not a link, when lstat fails, or when realpath fails on a
  // dangling link.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Flushes the folder's entry so the rename is on disk; failures are ignored.
void sync_folder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::string take_string(gchar* text) {
  std::string out = text;
  g_free(text);
  return out;
}

}  // namespace

Result<Bytes> read_whole_file(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error("failed to open", path, errno);
  struct stat st {};
  Bytes out;
  // The size only reserves space. Reading goes on to end of file, so a file whose reported size is
  // 0 or stale is still read whole.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  std::uint8_t buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error("failed to read", path, errno);
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

StagedFile::StagedFile(std::string path, std::string target, std::string folder, std::string temp,
                       UniqueFd fd, bool create_new)
    : path_(std::move(path)),
      target_(std::move(target)),
      folder_(std::move(folder)),
      temp_(std::move(temp)),
      fd_(std::move(fd)),
      create_new_(create_new) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      folder_(std::move(other.folder_)),
      temp_(std::exchange(other.temp_, {})),
      fd_(std::move(other.fd_)),
      create_new_(other.create_new_) {}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  fd_.reset(-1);
}

Result<std::optional<StagedFile>> StagedFile::open(const std::string& path,
                                                   const WriteOptions& options) {
  const std::string target = write_target(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && options.create_new) return os_error("failed to open", path, EEXIST);
  if (!exists && !options.create) return os_error("failed to open", path, ENOENT);
  // An empty optional tells the caller to write in place. A rename would lose the existing bytes
  // of an append, cannot stand in for a device or pipe, and would split extra hard links.
  if (options.append || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
      (exists && S_ISREG(st.st_mode) && st.st_nlink > 1)) {
    return std::optional<StagedFile>();
  }

  const std::string folder = take_string(g_path_get_dirname(target.c_str()));
  const std::string name = take_string(g_path_get_basename(target.c_str()));
  std::string temp;
  UniqueFd fd;
  // Up to 64 random 8-hex-digit names are tried. Only a name collision (EEXIST) moves on to
  // another attempt; any other error stops at once.
  for (int attempt = 0; attempt < 64 && fd.get() < 0; ++attempt) {
    char suffix[16];
    g_snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    temp = folder + "/." + name + "." + suffix + ".tmp";
    // 0666 lets the umask decide for a new file, as a plain create would.
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) {
    const int err = errno;
    // An existing target in a folder that refuses new files falls back to an in-place write; a
    // missing target has no such fallback.
    if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
      return std::optional<StagedFile>();
    }
    return os_error("failed to write", path, err);
  }
  StagedFile staged(path, target, folder, std::move(temp), std::move(fd), options.create_new);
  if (exists) {
    // Ownership can only be kept by a privileged process; permissions always.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(staged.fd(), st.st_uid, st.st_gid);
    }
    // The mode bits up to 07777 are copied. A failure aborts, and the destructor removes the
    // temporary file.
    if (::fchmod(staged.fd(), st.st_mode & 07777) != 0) {
      return os_error("failed to write", path, errno);
    }
  }
  return std::optional<StagedFile>(std::move(staged));
}

Status StagedFile::commit() {
  if (temp_.empty()) return os_error("failed to write", path_, EBADF);
  auto failed = [this](Error error) {
    discard();
    return error;
  };
  if (::fsync(fd_.get()) != 0 || fd_.close() != 0) {
    return failed(os_error("failed to write", path_, errno));
  }
  if (create_new_) {
    // link() refuses an existing name, so a file created meanwhile is not replaced.
    if (::link(temp_.c_str(), target_.c_str()) != 0) {
      return failed(os_error("failed to open", path_, errno));
    }
    discard();
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return failed(os_error("failed to write", path_, errno));
  } else {
    // Clearing temp_ keeps discard from unlinking a name that now belongs to the target.
    temp_.clear();
  }
  sync_folder(folder_);
  return {};
}

Status write_whole_file(const std::string& path, const Bytes& data, const WriteOptions& options) {
  auto staged = TRY(StagedFile::open(path, options));
  // Open returned nothing, so the link is resolved again and the in-place write also goes through
  // it.
  if (!staged) return write_in_place(write_target(path), data, options);
  if (!write_all(staged->fd(), data.data(), data.size())) {
    return os_error("failed to write", path, errno);
  }
  return staged->commit();
}

}  // namespace corlith
