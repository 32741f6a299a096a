// Runs one step of an update install on real folders, for the tests that kill it or run it as
// another user or in a mount namespace of its own. Never part of the release build.
//
//   install BUNDLE ARCHIVE [STOP_AT] [no-exchange]
//       STOP_AT > 0: stops itself (SIGSTOP) at that point, counted before and after every
//       rename; no-exchange: the file system answers renameat2's exchange with EINVAL
//   repair BUNDLE
//   unpack ARCHIVE DIR        the tree ends up at DIR/app
//   tmpfs-install TMPDIR BUNDLE ARCHIVE
//       a 1 MiB tmpfs on TMPDIR (in a mount namespace of its own) as the system temp folder
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "corlith/update/update_install.hpp"

namespace {

std::vector<std::uint8_t> read_archive(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int report(const corlith::Status& status) {
  if (status) return 0;
  std::fprintf(stderr, "%s\n", status.error().c_str());
  return 1;
}

int install(const char* bundle, const char* archive, int stop_at, bool no_exchange) {
  int point = 0;
  auto stop_here = [&] {
    if (++point == stop_at) raise(SIGSTOP);
  };
  corlith::InstallOptions options;
  options.bundle = bundle;
  options.elevate = {"/bin/false"};  // no administrator here
  options.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to,
                       unsigned flags) {
    stop_here();
    int error =
        (no_exchange && (flags & RENAME_EXCHANGE)) ? EINVAL : corlith::rename_path(from, to, flags);
    stop_here();
    return error;
  };
  return report(corlith::install_update(read_archive(archive), options));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "install" && argc >= 4) {
    const int stop_at = argc > 4 ? std::atoi(argv[4]) : 0;
    const bool no_exchange = argc > 5 && std::string(argv[5]) == "no-exchange";
    return install(argv[2], argv[3], stop_at, no_exchange);
  }
  if (mode == "repair" && argc == 3) {
    corlith::repair_interrupted_install(argv[2]);
    return 0;
  }
  if (mode == "unpack" && argc == 4) {
    auto top = corlith::unpack_update_archive(read_archive(argv[2]), argv[3]);
    if (!top) return report(std::move(top).take_error());
    return corlith::rename_path(*top, std::filesystem::path(argv[3]) / "app", 0) == 0 ? 0 : 1;
  }
  if (mode == "tmpfs-install" && argc == 5) {
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("probe-tmp", argv[2], "tmpfs", 0, "size=1m") != 0) {
      std::perror("mount");
      return 2;
    }
    setenv("TMPDIR", argv[2], 1);
    return install(argv[3], argv[4], 0, false);
  }
  std::fprintf(stderr, "usage: see the top of update_install_probe.cpp\n");
  return 2;
}
