#include "corlith/update_install.hpp"

#include <gtest/gtest.h>

#include "tests/unit/update_fixtures.hpp"

namespace {

using corlith::InstallOptions;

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
  auto top = corlith::unpack_update_archive(make_tar_gz(kNewApp), dir.path());
  EXPECT_TRUE(top.ok()) << top.error();
  return top.ok() ? snapshot(*top) : std::map<std::string, std::string>{};
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = dir_ / "pre fix 'x' $(false)" / "lib" / "orrendal-tracel";
    write_file(bundle_ / "bin" / "orrendal-tracel", "old executable");
    fs::permissions(bundle_ / "bin" / "orrendal-tracel", fs::perms(0755));
    write_file(bundle_ / "share" / "old.txt", "old resource");
    fs::create_symlink("old.txt", bundle_ / "share" / "link");
    fs::create_directories(dir_ / "tmp");
    key_ = make_minisign_key(dir_.path());
    before_ = snapshot(bundle_);
  }

  InstallOptions options() {
    InstallOptions o;
    o.bundle = bundle_;
    o.temp_root = dir_ / "tmp";
    o.run_elevated = [this](const std::vector<std::string>& argv) {
      elevated_calls_.push_back(argv);
      return false;
    };
    return o;
  }

  // Signs the archive with the test key and installs it.
  corlith::Status install(const std::vector<std::uint8_t>& archive, const InstallOptions& o) {
    const std::string signature = sign(archive);
    return corlith::verify_and_install_update(archive, signature, key_.pub_base64(), o);
  }

  std::string sign(const std::vector<std::uint8_t>& archive) {
    const fs::path file = dir_ / "update.tar.gz";
    write_file(file, std::string(archive.begin(), archive.end()));
    return minisign_sign(key_, file);
  }

  std::vector<std::string> temp_leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) names.push_back(e.path().filename());
    return names;
  }

  TempDir dir_;
  fs::path bundle_;
  MinisignKey key_;
  std::map<std::string, std::string> before_;
  std::vector<std::vector<std::string>> elevated_calls_;
};

TEST_F(InstallTest, SignedArchiveReplacesTheBundle) {
  auto status = install(make_tar_gz(kNewApp), options());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(snapshot(bundle_), new_app_tree());
  EXPECT_EQ(read_file(bundle_ / "bin" / "orrendal-tracel"), "new executable");
  EXPECT_EQ(fs::status(bundle_ / "bin" / "orrendal-tracel").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_TRUE(elevated_calls_.empty());
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(InstallTest, EveryFailureLeavesTheBundleAsItWas) {
  auto good = make_tar_gz(kNewApp);
  auto other_key = make_minisign_key(dir_.path(), "other");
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
  flipped[flipped.size() / 2] ^= 0x04;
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
    const std::string signature = c.signature.empty() ? sign(c.archive) : c.signature;
    const std::string key = c.key.empty() ? key_.pub_base64() : c.key;
    auto status = corlith::verify_and_install_update(c.archive, signature, key, options());
    EXPECT_FALSE(status.ok());
    if (status.ok()) continue;
    EXPECT_EQ(status.error().rfind(c.error, 0), 0u) << status.error();
    EXPECT_EQ(snapshot(bundle_), before_);
    EXPECT_TRUE(temp_leftovers().empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "evil")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "tmp" / "evil")));
  }
  EXPECT_TRUE(elevated_calls_.empty());
}

TEST_F(InstallTest, FailedSecondMovePutsTheOldBundleBack) {
  auto o = options();
  int calls = 0;
  o.move = [&](const fs::path& from, const fs::path& to) {
    if (++calls == 2) return std::make_error_code(std::errc::no_space_on_device);
    return corlith::move_tree(from, to);
  };
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("Failed to move ", 0), 0u) << status.error();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(snapshot(bundle_), before_);
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(InstallTest, OldBundleIsKeptWhenItCannotGoBack) {
  auto o = options();
  int calls = 0;
  o.move = [&](const fs::path& from, const fs::path& to) {
    if (++calls >= 2) return std::make_error_code(std::errc::io_error);
    return corlith::move_tree(from, to);
  };
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_FALSE(status.ok());
  const auto kept = status.error().substr(status.error().find("is kept at ") + 11);
  EXPECT_EQ(snapshot(kept), before_);
  EXPECT_EQ(fs::path(kept).filename(), "current_app");
  EXPECT_EQ(fs::path(kept).parent_path().filename().string().rfind("corlith_current_app", 0), 0u);
}

TEST_F(InstallTest, RefusedMoveRunsTheElevatedMoveWithSeparateArguments) {
  auto o = options();
  o.move = [](const fs::path& from, const fs::path& to) {
    (void)from, (void)to;
    return std::make_error_code(std::errc::permission_denied);
  };
  // Stands in for pkexec: runs the same argv with our own rights.
  o.run_elevated = [this](const std::vector<std::string>& argv) {
    elevated_calls_.push_back(argv);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int wait_status = 0;
    return g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                        nullptr, &wait_status, nullptr) &&
           g_spawn_check_wait_status(wait_status, nullptr);
  };
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(snapshot(bundle_), new_app_tree());
  ASSERT_EQ(elevated_calls_.size(), 1u);
  const auto& argv = elevated_calls_[0];
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[0], "/bin/sh");
  EXPECT_EQ(argv[1], "-c");
  EXPECT_EQ(argv[2].find(bundle_.string()), std::string::npos);  // no path in the script text
  EXPECT_EQ(argv[4], bundle_.string());
  EXPECT_EQ(fs::path(argv[5]).filename(), "orrendal-tracel");
  EXPECT_EQ(fs::path(argv[6]).filename(), "current_app");
}

TEST_F(InstallTest, FailedOrCancelledElevationKeepsTheBundle) {
  auto o = options();
  o.move = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::operation_not_permitted);
  };
  auto status = install(make_tar_gz(kNewApp), o);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Failed to move the new app into place");
  EXPECT_EQ(elevated_calls_.size(), 1u);
  EXPECT_EQ(snapshot(bundle_), before_);
  EXPECT_TRUE(temp_leftovers().empty());
}

TEST_F(InstallTest, ElevatedScriptRestoresWhenTheNewBundleCannotMoveIn) {
  const fs::path backup = dir_ / "tmp" / "backup";
  auto argv = corlith::elevated_move_argv(bundle_, dir_ / "missing" / "orrendal-tracel", backup);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int wait_status = 0;
  ASSERT_TRUE(g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                           nullptr, nullptr, nullptr, &wait_status, nullptr));
  EXPECT_FALSE(g_spawn_check_wait_status(wait_status, nullptr));
  EXPECT_EQ(snapshot(bundle_), before_);
  EXPECT_FALSE(fs::exists(backup));
}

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

TEST(UpdateInstall, MoveAcrossFileSystemsCopiesThenRemoves) {
  TempDir here;
  std::error_code ec;
  fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm) || fs::status(shm).type() == fs::file_type::not_found) {
    GTEST_SKIP() << "no /dev/shm to move across";
  }
  std::string pattern = (shm / "tracel_move_XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path other = pattern;
  write_file(here / "app" / "bin" / "exe", "code");
  fs::permissions(here / "app" / "bin" / "exe", fs::perms(0750));
  fs::create_symlink("bin/exe", here / "app" / "link");
  const auto tree = snapshot(here / "app");
  EXPECT_FALSE(corlith::move_tree(here / "app", other / "app"));
  EXPECT_EQ(snapshot(other / "app"), tree);
  EXPECT_FALSE(fs::exists(here / "app"));
  EXPECT_FALSE(corlith::move_tree(other / "app", here / "back"));
  EXPECT_EQ(snapshot(here / "back"), tree);
  fs::remove_all(other, ec);
}

}  // namespace
