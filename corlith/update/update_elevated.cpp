/*
 * Runs a fixed shell script, optionally behind an elevation command, and talks to it over a socket
 * pair. The script makes a folder beside the bundle and prints its path. The user's process puts
 * the new tree there and answers "ready" or "stop". The script then swaps the tree in, and its
 * exit status and last line report the outcome.
 */
#include "corlith/update/update_elevated.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "corlith/core/local_socket.hpp"
#include "corlith/core/spawn.hpp"
#include "corlith/update/update_install.hpp"

namespace fs = std::filesystem;

namespace corlith {
namespace {

// $1 bundle, $2 folder template, $3 uid. Standard input and output are the user's process:
// the folder's path goes out, "ready" comes back once <folder>/app holds the new tree.
constexpr const char* kSwapScript = R"sh(set -u
stage=$(mktemp -d -- "$2") || exit 1
fail() { rm -rf -- "$stage"; exit 1; }
chown -- "$3" "$stage" || fail
printf '%s\n' "$stage"
IFS= read -r answer || answer=
# Out of the user's reach before anything in it is trusted or changed.
chown -- "$(id -u):$(id -g)" "$stage" && chmod 0700 -- "$stage" || fail
[ "$answer" = ready ] && [ -d "$stage/app" ] && [ ! -L "$stage/app" ] || fail
owner=$(stat -c %u:%g -- "$(dirname -- "$1")") || fail
chown -R -h -- "$owner" "$stage/app" && chmod -R go-w -- "$stage/app" || fail
mv -T -- "$1" "$stage/current_app" || fail
if mv -T -- "$stage/app" "$1"; then rm -rf -- "$stage"; exit 0; fi
mv -T -- "$stage/current_app" "$1" && fail
printf 'kept %s\n' "$stage/current_app"
exit 1
)sh";

// Matches the script's "kept %s" line, printed when both the swap and the restore fail.
constexpr const char* kKept = "kept ";
// Upper bound on waiting for the script's last output after the answer is sent.
constexpr int kSwapSeconds = 600;

// One line without its line feed; nothing at the end of the stream first.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    if (line.size() > 4096) return std::nullopt;
    line += c;
  }
}

bool exited_cleanly(pid_t pid) {
  // False both when no status can be had and when the status is non-zero.
  auto status = wait_for_program(pid, "/bin/sh");
  return status && *status == 0;
}

}  // namespace

std::vector<std::string> elevated_swap_argv(const fs::path& bundle,
                                            const std::string& folder_template, unsigned uid) {
  // "sh" becomes $0, so the bundle is $1 as the script expects.
  return {"/bin/sh",          "-c", kSwapScript, "sh", bundle.string(), folder_template,
          std::to_string(uid)};
}

Status swap_in_as_administrator(const fs::path& bundle, const std::string& folder_template,
                                const std::vector<std::string>& elevate,
                                const std::function<Status(const fs::path&)>& place) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail(kElevatedError);
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  std::vector<std::string> argv = elevate;
  // The elevate words come first; when there are none, /bin/sh runs with this process's rights.
  for (auto& arg : elevated_swap_argv(bundle, folder_template, ::getuid())) argv.push_back(arg);
  auto pid = spawn_program(argv, theirs.get());
  if (!pid) return fail(kElevatedError);
  // Our copy of the script's end is closed so that reads see the end of the stream once the script
  // exits.
  theirs.reset(-1);

  // Nothing: refused, cancelled or failed before the folder existed.
  auto line = read_line(ours.get());
  const fs::path folder = line ? fs::path(*line) : fs::path();
  // The folder must share the bundle's parent, e.g. /usr/lib for /usr/lib/app. Closing our end
  // makes the script's read fail, so it removes the folder and exits.
  if (!line || folder.parent_path() != bundle.parent_path()) {
    ours.reset(-1);
    exited_cleanly(*pid);
    return fail(kElevatedError);
  }
  Status placed = place(folder);
  // While this lives, wait_for_install_final_step waits for the swap to finish.
  InstallFinalStep final_step;
  (void)send_all(ours.get(), placed ? "ready\n" : "stop\n");
  ::shutdown(ours.get(), SHUT_WR);
  // The script's last words come after its chown and swap, however long the tree takes.
  const std::string rest = read_to_end(ours.get(), 8192, kSwapSeconds).value_or("");
  // Waits only after draining the output, so the script never blocks on a full socket.
  const bool ok = exited_cleanly(*pid);
  // A failed place is reported even if the script exited cleanly.
  if (!placed) return placed;
  if (ok) return {};
  if (rest.rfind(kKept, 0) == 0) {
    std::string kept = rest.substr(std::char_traits<char>::length(kKept));
    if (!kept.empty() && kept.back() == '\n') kept.pop_back();
    return fail(std::string(kElevatedError) + kOldBundleKeptAt + kept);
  }
  return fail(kElevatedError);
}

}  // namespace corlith
