/*
 * Exercises the signed-update installer end to end against a real bundle on disk. Each test builds
 * a gzip tar archive with the fixture helpers, signs it with a throwaway minisign key, and calls
 * verify_and_install_update with options whose rename and elevate hooks let the test force each
 * route. SetUp snapshots the old bundle once, so every failing case can compare the tree
 * afterwards to that snapshot and also check that no temporary folder is left beside the bundle.
 * Rename hooks model file systems without atomic exchange, moves that fail, and refused
 * permissions, while the elevation command defaults to /bin/false.
 */
#include "corlith/update/update_install.hpp"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "corlith/update/update_elevated.hpp"
#include "corlith/update/updater_service.hpp"
#include "tests/unit/update_fixtures.hpp"

namespace {

using corlith::InstallOptions;

// The archive every successful install expects: one top-level folder holding directories, an
// executable with mode 0755, a plain file, a relative symlink and a hard link naming that file by
// its archive path, so all four entry kinds pass through the installer.
const std::vector<TarEntry> kNewApp = {
    {"orrendal-tracel/", TarEntry::kDir, "", 0755},
    {"orrendal-tracel/bin/", TarEntry::kDir, "", 0755},
    {"orrendal-tracel/bin/orrendal-tracel", TarEntry::kFile, "new executable", 0755},
    {"orrendal-tracel/share/notes.txt", TarEntry::kFile, "new notes", 0644},
    {"orrendal-tracel/share/current", TarEntry::kSymlink, "notes.txt"},
    {"orrendal-tracel/share/same-notes", TarEntry::kHardlink, "orrendal-tracel/share/notes.txt"},
};

// Returns the tree that kNewApp unpacks to, taken from a plain unpack.
std::map<std::string, std::string> new_app_tree() {
  TempDir dir;
  // Unpacking into a throwaway folder gives the expected tree without verification or swapping, so
  // tests compare the installed bundle to what the archive itself holds rather than to a
  // hand-written map.
  auto top = corlith::unpack_update_archive(make_tar_gz(kNewApp), dir.path());
  EXPECT_TRUE(top.ok()) << top.error();
  // On an unpack failure the expectation above records the error and an empty map comes back,
  // which makes any later equality check fail instead of dereferencing a missing value.
  return top.ok() ? snapshot(*top) : std::map<std::string, std::string>{};
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parent folder's name holds a space, single quotes and a shell substitution, so code that
    // pastes the bundle path into shell text instead of passing it as a separate argument would
    // misbehave here.
    bundle_ = dir_ / "pre fix 'x' $(false)" / "lib" / "orrendal-tracel";
    write_file(bundle_ / "bin" / "orrendal-tracel", "old executable");
    fs::permissions(bundle_ / "bin" / "orrendal-tracel", fs::perms(0755));
    write_file(bundle_ / "share" / "old.txt", "old resource");
    // The old bundle has a different file set and its own symlink, so its snapshot differs from
    // the new tree and a half-finished swap shows up in comparisons.
    fs::create_symlink("old.txt", bundle_ / "share" / "link");
    key_ = make_minisign_key(dir_.path());
    // Taken after the old bundle is complete, this is the reference every failure test compares
    // the bundle against.
    before_ = snapshot(bundle_);
  }

  // The administrator road is refused unless a test says otherwise.
  InstallOptions options() {
    InstallOptions o;
    o.bundle = bundle_;
    o.elevate = {"/bin/false"};
    return o;
  }

  // Signs the archive with the test key and installs it.
  corlith::Status install(const std::vector<std::uint8_t>& archive, const InstallOptions& o) {
    // The signature covers exactly the bytes passed in; tests that need a mismatch sign one
    // archive and hand another to verify_and_install_update directly.
    const std::string signature = sign(archive);
    return corlith::verify_and_install_update(archive, signature, key_.pub_base64(), o);
  }

  std::string sign(const std::vector<std::uint8_t>& archive) {
    // Every call overwrites the same file, so the returned signature always belongs to this call's
    // archive.
    const fs::path file = dir_ / "update.tar.gz";
    write_file(file, std::string(archive.begin(), archive.end()));
    return minisign_sign(key_, file);
  }

  // Whatever sits beside the bundle: the temporary folders go there.
  std::vector<std::string> temp_leftovers() { return leftovers_beside(bundle_); }

  TempDir dir_;
  fs::path bundle_;
  MinisignKey key_;
  std::map<std::string, std::string> before_;
};

// A valid signature must replace the whole bundle: files only the old bundle had disappear, the
// executable keeps its owner exec bit, and the temporary folders beside the bundle are removed.
TEST_F(InstallTest, SignedArchiveReplacesTheBundle) {
  auto status = install(make_tar_gz(kNewApp), options());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(snapshot(bundle_), new_app_tree());
  EXPECT_EQ(read_file(bundle_ / "bin" / "orrendal-tracel"), "new executable");
  EXPECT_EQ(fs::status(bundle_ / "bin" / "orrendal-tracel").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_TRUE(temp_leftovers().empty());
}

// Table of rejections; each must leave the old bundle unchanged, leave no temporary folder beside
// it, and create no entry named evil in the test folder or beside the bundle. Errors are matched
// by prefix only.
TEST_F(InstallTest, EveryFailureLeavesTheBundleAsItWas) {
  auto good = make_tar_gz(kNewApp);
  auto other_key = make_minisign_key(dir_.path(), "other");
  // Appends entries after the valid app entries, so each bad archive differs from a good one only
  // by the offending entries.
  auto with = [&](std::vector<TarEntry> extra) {
    auto entries = kNewApp;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_tar_gz(entries);
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> archive;
    std::string signature;  // empty: signed with the test key
    std::string key;        // empty: the test key
    const char* error;      // a prefix of the expected text
  };
  auto flipped = good;
  // Changing one bit of the middle byte keeps the length but no longer matches the signature made
  // over the good archive.
  flipped[flipped.size() / 2] ^= 0x04;
  // Half of the good archive: paired with the good archive's signature it fails verification, but
  // signed as it is it passes verification and must then fail while decompressing.
  auto truncated = std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2);
  std::vector<Case> cases = {
      {"wrong key", good, "", other_key.pub_base64(),
       "The signature was made with a different key"},
      {"flipped byte", flipped, sign(good), "", "Signature verification failed"},
      {"truncated", truncated, sign(good), "", "Signature verification failed"},
      {"truncated but signed", truncated, "", "", "truncated gzip input"},
      {"dot-dot entry", with({{"orrendal-tracel/../evil", TarEntry::kFile, "x"}}), "", "",
       "The update archive holds an unsafe path: orrendal-tracel/../evil"},
      {"leading dot-dot", with({{"../evil", TarEntry::kFile, "x"}}), "", "",
       "The update archive holds an unsafe path: ../evil"},
      {"absolute entry", with({{"/tmp/evil", TarEntry::kFile, "x"}}), "", "",
       "The update archive holds an unsafe path: /tmp/evil"},
      {"absolute link", with({{"orrendal-tracel/passwd", TarEntry::kSymlink, "/etc/passwd"}}), "",
       "", "The update archive holds a link leading out of the app: orrendal-tracel/passwd"},
      {"relative link out", with({{"orrendal-tracel/bin/up", TarEntry::kSymlink, "../../x"}}), "",
       "", "The update archive holds a link leading out of the app: orrendal-tracel/bin/up"},
      {"link chain out",
       with({{"orrendal-tracel/a/b/", TarEntry::kDir, "", 0755},
             {"orrendal-tracel/a/b/s", TarEntry::kSymlink, "../.."},
             {"orrendal-tracel/t", TarEntry::kSymlink, "a/b/s/.."}}),
       "", "", "The update archive holds a link leading out of the app: orrendal-tracel/t"},
      {"hard link out", with({{"orrendal-tracel/h", TarEntry::kHardlink, "../../etc/passwd"}}), "",
       "", "The update archive holds a link leading out of the app: orrendal-tracel/h"},
      {"fifo", with({{"orrendal-tracel/pipe", TarEntry::kFifo, ""}}), "", "",
       "The update archive holds a special file: orrendal-tracel/pipe"},
      {"two top folders", with({{"other/x", TarEntry::kFile, "x"}}), "", "",
       "The update archive must hold exactly one top-level folder"},
      {"top is a file", make_tar_gz({{"orrendal-tracel", TarEntry::kFile, "x"}}), "", "",
       "The update archive's top-level entry is not a folder: orrendal-tracel"},
      {"empty archive", make_tar_gz({}), "", "", "The update archive holds no app folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty signature or key in a case selects the test key, and signing here covers the case's
    // own archive, so those cases get past verification and reach the archive checks.
    const std::string signature = c.signature.empty() ? sign(c.archive) : c.signature;
    const std::string key = c.key.empty() ? key_.pub_base64() : c.key;
    auto status = corlith::verify_and_install_update(c.archive, signature, key, options());
    EXPECT_FALSE(status.ok());
    if (status.ok()) continue;
    // rfind from position 0 returns 0 only when the error text begins with the expected prefix.
    EXPECT_EQ(status.error().rfind(c.error, 0), 0u) << status.error();
    EXPECT_EQ(snapshot(bundle_), before_);
    EXPECT_TRUE(temp_leftovers().empty());
    // symlink_status is used so that a dangling link named evil also counts as something created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "evil")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(bundle_.parent_path() / "evil")));
  }
}

// A file system without renameat2's exchange: the bundle goes out, then the new one in.
corlith::Renamer without_exchange(std::function<int(int call)> fail_call = {}) {
  // The counter is shared by every copy of the returned function and counts only non-exchange
  // renames, starting at 1.
  auto calls = std::make_shared<int>(0);
  return [=](const fs::path& from, const fs::path& to, unsigned flags) {
    // Refusing every exchange request with EINVAL is what drives the installer to the two plain
    // renames described above.
    if (flags & RENAME_EXCHANGE) return EINVAL;
    ++*calls;
    if (fail_call) {
      // A non-zero result from fail_call is returned as that rename's error and the rename is not
      // performed; zero lets it go through.
      if (int error = fail_call(*calls)) return error;
    }
    return corlith::rename_path(from, to, flags);
  };
}

// With exchange refused the install must still end with exactly the new tree in place and nothing
// left beside it.
TEST_F(InstallTest, TwoRenamesWhereTheFileSystemCannotExchange) {
  auto o = options();
  o.rename = without_exchange();
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(snapshot(bundle_), new_app_tree());
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(InstallTest, FailedSecondMovePutsTheOldBundleBack) {
  auto o = options();
  // Only call 2 fails, so the old bundle is already out and a later rename, which succeeds again,
  // must bring it back.
  o.rename = without_exchange([](int call) { return call == 2 ? ENOSPC : 0; });
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("Failed to move ", 0), 0u) << status.error();
  EXPECT_EQ(snapshot(bundle_), before_);
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(InstallTest, OldBundleIsKeptWhenItCannotGoBack) {
  auto o = options();
  // Every rename from call 2 on fails, so the old bundle cannot be moved back either and the error
  // must say where it was left.
  o.rename = without_exchange([](int call) { return call >= 2 ? EIO : 0; });
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_FALSE(status.ok());
  const auto at = status.error().find("is kept at ");
  ASSERT_NE(at, std::string::npos) << status.error();
  // 11 is the length of "is kept at ", so the rest of the error text is the path of the kept
  // bundle.
  const fs::path kept = status.error().substr(at + 11);
  EXPECT_EQ(snapshot(kept), before_);
  EXPECT_EQ(kept.filename(), "current_app");
  // The kept bundle is named current_app inside a folder that sits directly beside the bundle, and
  // that folder's name starts with a fixed prefix followed by the app name.
  EXPECT_EQ(kept.parent_path().parent_path(), bundle_.parent_path());
  EXPECT_EQ(
      kept.parent_path().filename().string().rfind(".corlith_current_app-orrendal-tracel-", 0), 0u);
  // Only the folder that keeps it is left.
  EXPECT_EQ(temp_leftovers(), std::vector<std::string>{kept.parent_path().filename()});
  // The next launch's repair puts it back.
  corlith::repair_interrupted_install(bundle_);
  // After the repair the bundle must match the original snapshot and the folder that held it must
  // be gone.
  EXPECT_EQ(snapshot(bundle_), before_);
  EXPECT_TRUE(temp_leftovers().empty());
}

// A stand-in for pkexec that records its arguments, then runs them with our own rights.
fs::path recording_elevator(const fs::path& dir) {
  const fs::path script = dir / "elevate";
  // The script writes each argument on its own line to a file named after itself plus .args, then
  // replaces itself with those arguments, so the swap runs with the test user's own rights.
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexec \"$@\"\n");
  fs::permissions(script, fs::perms(0755));
  return script;
}

TEST_F(InstallTest, RefusedMoveRunsTheAdministratorScriptWithSeparateArguments) {
  auto o = options();
  // Only the exchange is refused, with a permission error, which sends the installer to the
  // elevation command; every other rename is passed straight through.
  o.rename = [](const fs::path& from, const fs::path& to, unsigned flags) {
    return (flags & RENAME_EXCHANGE) ? EACCES : corlith::rename_path(from, to, flags);
  };
  const fs::path elevator = recording_elevator(dir_.path());
  o.elevate = {elevator.string()};
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(snapshot(bundle_), new_app_tree());
  EXPECT_TRUE(temp_leftovers().empty());
  const std::string args = read_file(elevator.string() + ".args");
  // Under the usual sh -c convention the argument after the script is $0, so the bundle, the
  // temporary folder template and the caller's uid follow it as separate positional arguments.
  const std::string expected_tail =
      "sh\n" + bundle_.string() + "\n" +
      corlith::install_folder_template(bundle_, "corlith_updated_app") + "\n" +
      std::to_string(getuid()) + "\n";
  // The recorded arguments must begin with /bin/sh and -c, which places the script text third.
  EXPECT_EQ(args.rfind("/bin/sh\n-c\n", 0), 0u) << args;
  EXPECT_EQ(args.substr(args.size() - expected_tail.size()), expected_tail) << args;
  // No path is ever part of the script's text.
  const auto argv = corlith::elevated_swap_argv(bundle_, "t", 0);
  // Built with a dummy template and uid 0, the script text at index 2 must not contain the bundle
  // path.
  EXPECT_EQ(argv[2].find(bundle_.string()), std::string::npos);
}

TEST_F(InstallTest, FailedOrCancelledElevationKeepsTheBundle) {
  auto o = options();
  // Every rename fails with EPERM and the default /bin/false elevation then fails too, so the
  // installer reports one generic message and keeps the old bundle.
  o.rename = [](const fs::path&, const fs::path&, unsigned) { return EPERM; };
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Failed to move the new app into place");
  EXPECT_EQ(snapshot(bundle_), before_);
  EXPECT_TRUE(temp_leftovers().empty());
}

// swap_in_as_administrator is called directly with an empty third argument and a place callback;
// the callback places nothing, fails, or puts a directory symlink where the app tree belongs.
TEST_F(InstallTest, AdministratorScriptStopsWhenNoNewTreeArrives) {
  struct Case {
    const char* name;
    std::function<corlith::Status(const fs::path&)> place;
    const char* error;
  };
  const Case cases[] = {
      {"placed nothing", [](const fs::path&) { return corlith::Status(); },
       "Failed to move the new app into place"},
      {"could not place",
       [](const fs::path&) { return corlith::Status(corlith::fail("disk full")); }, "disk full"},
      {"a link instead of a tree",
       [this](const fs::path& stage) {
         // A link named app pointing at the test folder, which contains the bundle, must be
         // refused rather than moved into place.
         fs::create_directory_symlink(dir_.path(), stage / "app");
         return corlith::Status();
       },
       "Failed to move the new app into place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = corlith::swap_in_as_administrator(
        bundle_, corlith::install_folder_template(bundle_, "corlith_updated_app"), {}, c.place);
    ASSERT_FALSE(status.ok());
    // The callback's own error text comes back unchanged; the other two cases get the generic move
    // message.
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(snapshot(bundle_), before_);
    EXPECT_TRUE(temp_leftovers().empty());
  }
}

// The first rename is held on a promise so the install pauses after unpacking; meanwhile a
// concurrent repair must leave its folders alone and the exit hook must block until the install
// finishes.
TEST_F(InstallTest, RepairAndQuitWaitForAnInstallUnderWay) {
  std::promise<void> reached, release;
  std::shared_future<void> released = release.get_future().share();
  auto o = options();
  // first is the lambda's own flag; std::exchange yields true only on the first call, so only that
  // rename signals and waits.
  o.rename = [&, first = true](const fs::path& from, const fs::path& to, unsigned flags) mutable {
    if (std::exchange(first, false)) {
      reached.set_value();
      released.wait();
    }
    return corlith::rename_path(from, to, flags);
  };
  const auto archive = make_tar_gz(kNewApp);
  const std::string signature = sign(archive);
  // Starts as a failure so that, if the thread never assigns it, the final check cannot pass.
  corlith::Status status = corlith::fail("not run");
  std::thread installing([&] {
    status = corlith::verify_and_install_update(archive, signature, key_.pub_base64(), o);
  });
  // Once this returns the installer is blocked inside its first rename, so the checks below see it
  // mid-install.
  reached.get_future().wait();  // unpacked, about to swap

  // A second launch's repair leaves the folders of the running install alone.
  corlith::repair_interrupted_install(bundle_);
  // Two folders sit beside the bundle while the install is paused, and the repair must have
  // removed neither.
  EXPECT_EQ(temp_leftovers().size(), 2u);
  // Quit waits for the final step: not over yet...
  EXPECT_FALSE(corlith::wait_for_install_final_step(std::chrono::milliseconds(20)));
  std::atomic<bool> quit_done{false};
  std::thread quitting([&] {
    // on_exit runs on its own thread because it is expected to block; quit_done shows whether it
    // has returned.
    corlith::updater_plugin(nullptr).on_exit(corlith::AppHandle());
    quit_done = true;
  });
  // After 100 ms the quitting thread must still be waiting for the paused install.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(quit_done);
  // Releasing the first rename lets the install finish, after which on_exit may return.
  release.set_value();
  installing.join();
  quitting.join();  // ...and over once the install is
  EXPECT_TRUE(quit_done);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(snapshot(bundle_), new_app_tree());
  EXPECT_TRUE(temp_leftovers().empty());
}

// Only an absolute path ending in lib, the app name, bin and the app name gives a bundle, the
// folder two levels above the executable; build trees, /usr/bin, another folder name, share
// instead of lib and relative paths all fail with one message.
TEST(UpdateInstall, BundlePathFromTheExecutable) {
  struct Case {
    const char* exe;
    const char* bundle;
  };
  const Case cases[] = {
      {"/usr/lib/orrendal-tracel/bin/orrendal-tracel", "/usr/lib/orrendal-tracel"},
      {"/opt/x/lib/orrendal-tracel/bin/orrendal-tracel", "/opt/x/lib/orrendal-tracel"},
      {"/work/build/orrendal-tracel", nullptr},
      {"/usr/bin/orrendal-tracel", nullptr},
      {"/usr/lib/other/bin/orrendal-tracel", nullptr},
      {"/usr/share/orrendal-tracel/bin/orrendal-tracel", nullptr},
      {"lib/orrendal-tracel/bin/orrendal-tracel", nullptr},
  };
  for (const auto& c : cases) {
    auto bundle = corlith::bundle_path_for_executable(c.exe, "orrendal-tracel");
    ASSERT_EQ(bundle.ok(), c.bundle != nullptr) << c.exe;
    if (c.bundle) {
      EXPECT_EQ(*bundle, fs::path(c.bundle));
    } else {
      EXPECT_EQ(bundle.error(), "Failed to determine updater package extract path.");
    }
  }
  // The test binary does not sit in an application folder.
  EXPECT_FALSE(corlith::running_bundle_path("orrendal-tracel").ok());
}

}  // namespace
