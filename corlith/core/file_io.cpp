#include "corlith/core/file_io.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace corlith {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing reports late write errors (on network file systems above all).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error os_error(std::string_view what, const std::string& path, int err) {
  return fail(std::string(what) + " " + path + ": " + std::strerror(err));
}

bool write_all(int fd, const Bytes& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Status write_through(int fd, const std::string& path, const Bytes& data) {
  if (!write_all(fd, data) || ::fsync(fd) != 0) return os_error("failed to write", path, errno);
  return {};
}

Status write_in_place(const std::string& path, const Bytes& data, const WriteOptions& options) {
  int flags = O_WRONLY | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
  if (options.create) flags |= O_CREAT;
  if (options.create_new) flags |= O_CREAT | O_EXCL;
  Fd fd(::open(path.c_str(), flags, 0666));
  if (fd.get() < 0) return os_error("failed to open", path, errno);
  if (auto written = write_through(fd.get(), path, data); !written) return written;
  if (fd.close() != 0) return os_error("failed to write", path, errno);
  return {};
}

// The path that gets written: a symbolic link's target, so the link itself stays.
std::string write_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

void sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

Result<Bytes> read_whole_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error("failed to open", path, errno);
  struct stat st {};
  Bytes out;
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

Status write_whole_file(const std::string& path, const Bytes& data, const WriteOptions& options) {
  const std::string target = write_target(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && options.create_new) return os_error("failed to open", path, EEXIST);
  if (!exists && !options.create) return os_error("failed to open", path, ENOENT);
  // Appending, devices and pipes, and files with further hard links are written in place.
  if (options.append || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) ||
      (exists && S_ISREG(st.st_mode) && st.st_nlink > 1)) {
    return write_in_place(target, data, options);
  }

  gchar* folder_c = g_path_get_dirname(target.c_str());
  gchar* name_c = g_path_get_basename(target.c_str());
  const std::string folder = folder_c;
  const std::string name = name_c;
  g_free(folder_c);
  g_free(name_c);

  std::string temp;
  Fd fd;
  for (int attempt = 0; attempt < 64 && fd.get() < 0; ++attempt) {
    char suffix[16];
    g_snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    temp = folder + "/." + name + "." + suffix + ".tmp";
    // 0666 lets the umask decide for a new file, as a plain create would.
    fd = Fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) {
    const int err = errno;
    if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
      return write_in_place(target, data, options);
    }
    return os_error("failed to write", path, err);
  }

  auto discard = [&temp](Error error) {
    ::unlink(temp.c_str());
    return error;
  };
  if (exists) {
    // Ownership can only be kept by a privileged process; permissions always.
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd.get(), st.st_uid, st.st_gid);
    }
    if (::fchmod(fd.get(), st.st_mode & 07777) != 0) {
      return discard(os_error("failed to write", path, errno));
    }
  }
  if (auto written = write_through(fd.get(), path, data); !written) {
    return discard(std::move(written).take_error());
  }
  if (fd.close() != 0) return discard(os_error("failed to write", path, errno));
  if (options.create_new) {
    // link() refuses an existing name, so a file created meanwhile is not replaced.
    if (::link(temp.c_str(), target.c_str()) != 0) {
      return discard(os_error("failed to open", path, errno));
    }
    ::unlink(temp.c_str());
  } else if (::rename(temp.c_str(), target.c_str()) != 0) {
    return discard(os_error("failed to write", path, errno));
  }
  sync_folder(folder);
  return {};
}

}  // namespace corlith
