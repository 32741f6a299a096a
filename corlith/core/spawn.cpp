/*
 * Starts helper programs with posix_spawn from an argv vector, fixing the child's standard
 * descriptors and signal state, and reaps them with waitpid. Each successful spawn_program must
 * later be waited on with wait_for_program. run_and_wait does both in turn.
 */
#include "corlith/core/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace corlith {
namespace {

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

}  // namespace

Result<pid_t> spawn_program(const std::vector<std::string>& argv, int stdio_fd) {
  if (argv.empty()) return fail("no program to run");
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  // Example: stdio_fd -1 puts /dev/null on descriptors 0 and 1, while stdio_fd 5 makes descriptor
  // 5 both the child's input and its output.
  if (stdio_fd < 0) {
    posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions_, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&setup.actions_, stdio_fd, 0);
    posix_spawn_file_actions_adddup2(&setup.actions_, stdio_fd, 1);
  }
  // The file actions run in order, so the dup2 copies are made before closefrom(3) shuts every
  // higher descriptor. That includes the original stdio_fd when it is 3 or above.
  posix_spawn_file_actions_addopen(&setup.actions_, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions_, 3);
  // The child starts with no blocked signals and SIGPIPE at its default, whatever this
  // thread has set.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  posix_spawnattr_setsigdefault(&setup.attr_, &defaults);
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // posix_spawn uses args[0] as a path with no PATH search, and returns the error number instead
  // of setting errno.
  int rc = posix_spawn(&pid, args[0], &setup.actions_, &setup.attr_, args.data(), environ);
  if (rc != 0) return fail(std::strerror(rc));
  return pid;
}

Result<int> wait_for_program(pid_t pid, const std::string& name) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::strerror(errno));
  }
  // A normal exit returns its status even when it is non-zero. Only a death by signal or another
  // kind of end becomes an error.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    return fail("launcher command " + name + " was ended by signal " +
                std::to_string(WTERMSIG(status)));
  }
  return fail("launcher command " + name + " ended abnormally");
}

Result<int> run_and_wait(const std::vector<std::string>& argv) {
  auto pid = spawn_program(argv, -1);
  if (!pid) return std::move(pid).take_error();
  return wait_for_program(*pid, argv[0]);
}

}  // namespace corlith
