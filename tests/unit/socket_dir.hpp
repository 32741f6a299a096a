#pragma once
// A folder of this user alone for a test's sockets, removed with everything in it when the
// fixture goes.
#include <glib.h>
#include <glib/gstdio.h>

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

}  // namespace test
