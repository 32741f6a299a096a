#pragma once
// A folder of this user alone for a test's sockets, removed with everything in it when the
// fixture goes, and a raw client for them.
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace test {

class SocketDir {
 public:
  SocketDir() {
    gchar* made = g_dir_make_tmp("corlith-test-XXXXXX", nullptr);
    path_ = made != nullptr ? made : "";
    g_free(made);
  }
  SocketDir(const SocketDir&) = delete;
  SocketDir& operator=(const SocketDir&) = delete;
  ~SocketDir() {
    if (path_.empty()) return;
    if (GDir* dir = g_dir_open(path_.c_str(), 0, nullptr)) {
      while (const gchar* name = g_dir_read_name(dir)) {
        (void)g_remove((path_ + "/" + name).c_str());
      }
      g_dir_close(dir);
    }
    (void)g_rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sends raw bytes to a local socket as another process would. True once connected: a
// refused peer may be cut off before the bytes are written.
inline bool send_raw(const std::string& path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (connected) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::close(fd);
  return connected;
}

}  // namespace test
