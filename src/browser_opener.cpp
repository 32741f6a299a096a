#include "src/browser_opener.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

// Spawn settings: the null device on 0, 1 and 2, nothing else inherited, no blocked signals.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }

  // An error number, or 0.
  int prepare() {
    int error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) {
      error = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (error == 0) {
      error = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    }
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    sigset_t none;
    sigemptyset(&none);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK);
    return error;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

corlith::Status run_url_opener(const std::string& program, const std::string& argument) {
  SpawnSetup setup;
  if (int error = setup.prepare()) return corlith::fail(system_error_text(error));

  std::string argv0 = program;
  std::string argv1 = argument;
  char* argv[] = {argv0.data(), argv1.data(), nullptr};
  pid_t pid = 0;
  if (int error =
          posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv, environ)) {
    return corlith::fail(system_error_text(error));
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return corlith::fail(system_error_text(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return corlith::fail("launcher command " + program + " exited with status " +
                         std::to_string(WEXITSTATUS(status)));
  }
  if (WIFSIGNALED(status)) {
    return corlith::fail("launcher command " + program + " was ended by signal " +
                         std::to_string(WTERMSIG(status)));
  }
  return corlith::fail("launcher command " + program + " ended abnormally");
}

corlith::Status open_in_default_browser(const std::string& url) {
  return run_url_opener(std::string(SYSTEM_URL_OPENER), url);
}
