// Installs on real folders run in a process of their own: killed at points spread over the
// install, run by another user against a root-owned folder, and with the system temp folder
// on a small file system of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "corlith/update/update_elevated.hpp"
#include "corlith/update/update_install.hpp"
#include "tests/unit/update_fixtures.hpp"

extern char** environ;

namespace {

using Tree = std::map<std::string, std::string>;

// Standard error goes to `errors` when one is named.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& errors = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!errors.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 for a process that did not exit by itself.
int finish(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program(const std::vector<std::string>& argv, const fs::path& errors = {}) {
  pid_t pid = spawn(argv, errors);
  return pid < 0 ? -1 : finish(pid);
}

int run_probe(std::vector<std::string> args) {
  args.insert(args.begin(), TRACEL_INSTALL_PROBE);
  return run_program(args);
}

// Many small files, so that unpacking and removing take long enough to be cut in the middle.
std::vector<TarEntry> app_entries(const std::string& version, int files) {
  std::vector<TarEntry> entries = {
      {"orrendal-tracel/", TarEntry::kDir, "", 0755},
      {"orrendal-tracel/bin/orrendal-tracel", TarEntry::kFile, version + " executable", 0755}};
  for (int i = 0; i < files; ++i) {
    entries.push_back({"orrendal-tracel/res/" + std::to_string(i / 100) + "/f" + std::to_string(i),
                       TarEntry::kFile, version + " resource " + std::to_string(i), 0644});
  }
  return entries;
}

class InterruptedInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_ / "lib" / "orrendal-tracel";
    TempDir old_dir;
    const auto old_archive = make_tar_gz(app_entries("old", 500));
    auto old_top = corlith::unpack_update_archive(old_archive, old_dir.path());
    ASSERT_TRUE(old_top.ok()) << old_top.error();
    fs::create_directories(bundle_.parent_path());
    fs::rename(*old_top, bundle_);
    old_ = snapshot(bundle_);
    old_archive_ = dir_ / "old.tar.gz";
    write_file(old_archive_, std::string(old_archive.begin(), old_archive.end()));
    const auto archive = make_tar_gz(app_entries("new", 500));
    archive_ = dir_ / "update.tar.gz";
    write_file(archive_, std::string(archive.begin(), archive.end()));
    TempDir new_dir;
    auto new_top = corlith::unpack_update_archive(archive, new_dir.path());
    ASSERT_TRUE(new_top.ok()) << new_top.error();
    new_ = snapshot(*new_top);
  }

  // The bundle path holds one whole bundle, old or new.
  void expect_whole_bundle(const std::string& when) {
    const Tree tree = snapshot(bundle_);
    EXPECT_TRUE(tree == old_ || tree == new_) << when << ": " << tree.size() << " entries";
  }

  // After a kill: the next run's repair leaves a whole bundle and nothing beside it.
  void expect_repaired(const std::string& when) {
    ASSERT_EQ(run_probe({"repair", bundle_.string()}), 0);
    expect_whole_bundle(when + ", after the repair");
    EXPECT_EQ(leftovers_beside(bundle_), std::vector<std::string>{}) << when;
  }

  // Installs whichever of the two the bundle is not, so that every run changes it.
  std::vector<std::string> install_args(int stop_at, bool exchange) {
    const fs::path& other = snapshot(bundle_) == new_ ? old_archive_ : archive_;
    return {TRACEL_INSTALL_PROBE,    "install",
            bundle_.string(),        other.string(),
            std::to_string(stop_at), exchange ? "exchange" : "no-exchange"};
  }

  TempDir dir_;
  fs::path bundle_;
  fs::path archive_, old_archive_;
  Tree old_, new_;
};

TEST_F(InterruptedInstall, KilledAtAnyPointLeavesOneWholeBundle) {
  // Every rename, before and after: with the exchange (2 points) and without (6 points). The
  // probe stops itself there and is killed while stopped.
  int points = 0;
  for (bool exchange : {true, false}) {
    for (int stop_at = 1; stop_at <= (exchange ? 2 : 6); ++stop_at) {
      const std::string when =
          std::string(exchange ? "exchange" : "two renames") + ", point " + std::to_string(stop_at);
      pid_t pid = spawn(install_args(stop_at, exchange));
      ASSERT_GT(pid, 0);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
      ASSERT_TRUE(WIFSTOPPED(status)) << when << " ended before its stop";
      kill(pid, SIGKILL);
      EXPECT_EQ(finish(pid), -1);
      ++points;
      // Between the two renames the path is empty until the repair.
      if (exchange) expect_whole_bundle(when);
      expect_repaired(when);
    }
  }
  // Points in time spread over a whole install: inside the unpacking, the swap and the removal
  // of the old bundle. The whole install's time is measured first, the shorter of two runs.
  auto whole = std::chrono::steady_clock::duration::max();
  for (int run = 0; run < 2; ++run) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_program(install_args(0, true)), 0);
    whole = std::min(whole, std::chrono::steady_clock::now() - start);
    expect_repaired("uninterrupted");
  }
  for (int twelfth = 1; twelfth <= 11; ++twelfth) {
    const std::string when = "at " + std::to_string(twelfth) + "/12 of the install";
    pid_t pid = spawn(install_args(0, true));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(whole * twelfth / 12);
    kill(pid, SIGKILL);
    finish(pid);
    ++points;
    expect_whole_bundle(when);
    expect_repaired(when);
  }
  EXPECT_GE(points, 10);
}

bool can_make_mount_namespace(bool as_root) {
  std::vector<std::string> argv = {"unshare", "--mount", "true"};
  if (!as_root) argv.insert(argv.begin() + 1, "--map-root-user");
  return run_program(argv) == 0;
}

TEST(InstallAcrossFileSystems, SystemTempOnASmallTmpfsIsNeverUsed) {
  const bool root = geteuid() == 0;
  if (!can_make_mount_namespace(root)) {
    GTEST_SKIP() << "needs a mount namespace: not root, and user namespaces are unavailable";
  }
  TempDir dir;
  const fs::path bundle = dir / "lib" / "orrendal-tracel";
  // Both bundles are larger than the 1 MiB tmpfs: a copy through it could not succeed.
  const std::string big(3 << 19, 'x');
  write_file(bundle / "bin" / "orrendal-tracel", "old executable");
  write_file(bundle / "share" / "big", "old" + big);
  const auto archive = make_tar_gz({{"orrendal-tracel/bin/orrendal-tracel", TarEntry::kFile, "new"},
                                    {"orrendal-tracel/share/big", TarEntry::kFile, "new" + big}});
  write_file(dir / "update.tar.gz", std::string(archive.begin(), archive.end()));
  fs::create_directories(dir / "tmp");
  std::vector<std::string> argv = {
      "unshare",   "--mount",       TRACEL_INSTALL_PROBE, "tmpfs-install",
      dir / "tmp", bundle.string(), dir / "update.tar.gz"};
  if (!root) argv.insert(argv.begin() + 1, "--map-root-user");
  ASSERT_EQ(run_program(argv), 0);
  EXPECT_EQ(read_file(bundle / "bin" / "orrendal-tracel"), "new");
  EXPECT_EQ(read_file(bundle / "share" / "big"), "new" + big);
  EXPECT_EQ(leftovers_beside(bundle), std::vector<std::string>{});
}

TEST(AdministratorScript, RootOwnedBundleStaysRootOwnedAndNothingIsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the script hands the new tree to root";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));  // the unprivileged user reaches the folder
  const fs::path bundle = dir / "lib" / "orrendal-tracel";
  write_file(bundle / "bin" / "orrendal-tracel", "old executable");
  fs::permissions(dir / "lib", fs::perms(0755));
  // Modes as a user with umask 0 would unpack them.
  const auto archive = make_tar_gz({
      {"orrendal-tracel/", TarEntry::kDir, "", 0777},
      {"orrendal-tracel/bin/", TarEntry::kDir, "", 0777},
      {"orrendal-tracel/bin/orrendal-tracel", TarEntry::kFile, "new executable", 0777},
      {"orrendal-tracel/share/notes.txt", TarEntry::kFile, "notes", 0666},
      {"orrendal-tracel/share/link", TarEntry::kSymlink, "notes.txt"},
  });
  const fs::path archive_file = dir / "update.tar.gz";
  write_file(archive_file, std::string(archive.begin(), archive.end()));
  fs::permissions(archive_file, fs::perms(0644));

  const std::string folder_template =
      corlith::install_folder_template(bundle, "corlith_updated_app");
  // The script runs as root; the user it was started for (65534) puts the tree in its folder.
  auto place = [&](const fs::path& stage) -> corlith::Status {
    struct stat st {};
    if (lstat(stage.c_str(), &st) != 0 || st.st_uid != 65534)
      return corlith::fail("not handed over");
    const mode_t old_mask = umask(0);
    const int rc = run_program({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                TRACEL_INSTALL_PROBE, "unpack", archive_file, stage});
    umask(old_mask);
    if (rc != 0) return corlith::fail("unpack as 65534 failed");
    return {};
  };
  // The script itself, run as root as pkexec would, for the user 65534 (its last argument).
  const fs::path elevator = dir / "for-65534";
  write_file(
      elevator,
      "#!/bin/sh\nn=$#; i=1\nfor a; do [ $i -lt $n ] && set -- \"$@\" \"$a\"; i=$((i+1)); done\n"
      "shift $n\nexec \"$@\" 65534\n");
  fs::permissions(elevator, fs::perms(0755));
  auto status = corlith::swap_in_as_administrator(bundle, folder_template, {elevator}, place);
  ASSERT_TRUE(status.ok()) << status.error();

  EXPECT_EQ(read_file(bundle / "bin" / "orrendal-tracel"), "new executable");
  EXPECT_EQ(fs::read_symlink(bundle / "share" / "link"), "notes.txt");
  std::vector<fs::path> entries = {bundle};
  for (const auto& e : fs::recursive_directory_iterator(bundle)) entries.push_back(e.path());
  for (const auto& path : entries) {
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << path;
    EXPECT_EQ(st.st_gid, 0u) << path;
    if (!S_ISLNK(st.st_mode)) {
      EXPECT_EQ(st.st_mode & (S_IWGRP | S_IWOTH), 0u) << path;
    }
  }
  // No copy of the old bundle anywhere: not beside it, not elsewhere in the test's folder.
  EXPECT_EQ(leftovers_beside(bundle), std::vector<std::string>{});
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    if (e.is_regular_file()) {
      EXPECT_NE(read_file(e.path()), "old executable") << e.path();
    }
  }
}

TEST(AdministratorRoad, AFolderTheUserCannotWriteAsksForAnAdministrator) {
  // As root the install runs as the user 65534, for whom the folder is not writable.
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const fs::path bundle = dir / "lib" / "orrendal-tracel";
  write_file(bundle / "bin" / "orrendal-tracel", "old executable");
  const auto before = snapshot(bundle);
  const auto archive =
      make_tar_gz({{"orrendal-tracel/bin/orrendal-tracel", TarEntry::kFile, "new"}});
  write_file(dir / "update.tar.gz", std::string(archive.begin(), archive.end()));
  fs::permissions(dir / "update.tar.gz", fs::perms(0644));
  fs::permissions(dir / "lib", fs::perms(0555));
  std::vector<std::string> argv = {TRACEL_INSTALL_PROBE, "install", bundle.string(),
                                   dir / "update.tar.gz"};
  if (geteuid() == 0) {
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  // The probe's administrator is /bin/false: the prompt is refused.
  EXPECT_EQ(run_program(argv, dir / "errors"), 1);
  EXPECT_EQ(read_file(dir / "errors"), "Failed to move the new app into place\n");
  fs::permissions(dir / "lib", fs::perms(0755));
  EXPECT_EQ(snapshot(bundle), before);
  EXPECT_EQ(leftovers_beside(bundle), std::vector<std::string>{});
}

}  // namespace
