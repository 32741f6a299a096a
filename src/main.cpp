#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "src/run.hpp"

namespace {

// Before main: a closed standard stream would let a later open() take its number, so log
// lines could land in that file; a write to a socket whose peer has gone must report an
// error instead of ending the process.
struct ProcessStart {
  ProcessStart() {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
          ::dup2(null_fd, fd);
          ::close(null_fd);
        }
      }
    }
    std::signal(SIGPIPE, SIG_IGN);
  }
};

const ProcessStart process_start;

}  // namespace

int main() { tracel::run(); }
