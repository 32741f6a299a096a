/*
 * Exercises check_fs_path against a real folder tree under /tmp, built anew for each test. The
 * tree holds a fake home with Desktop, Documents, Downloads, Pictures and Public as user folders,
 * places such as .ssh, .aws and Library/Keychains, a folder outside home, and symbolic links
 * pointing inside, outside, nowhere and in a loop. Each check passes scope record 4 of the
 * generated access table, the runtime scope a test fills with picked paths or denied patterns, and
 * base directories pointing into the fake home. A refusal must name the exact path given, prefixed
 * with "forbidden path: ".
 */
#include "corlith/access/fs_scope.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "corlith/access/access_generated.hpp"

namespace corlith {
namespace {

namespace fs = std::filesystem;

// A home folder with the five user folders, the denied places and a folder elsewhere.
class FsScopeTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's with a unique name and creates the folder, so separate runs do not
  // share a tree.
  void SetUp() override {
    char tmpl[] = "/tmp/fs_scope_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    home_ = root_ / "home";
    // create_directories makes every missing parent, so "Documents/sub/deep" also creates
    // Documents and sub.
    for (const char* dir : {"Desktop", "Documents/sub/deep", "Downloads", "Pictures", "Public",
                            ".ssh/.hidden", ".aws", ".gnupg", ".config/app", "Library/Keychains",
                            "Library/LaunchAgents", "Library/LaunchDaemons", "Documents/.git"}) {
      fs::create_directories(home_ / dir);
    }
    fs::create_directories(root_ / "elsewhere");
    // The files only need to exist; each holds a single byte.
    for (const char* file :
         {"Desktop/a.txt", "Documents/sub/deep/b.txt", "Pictures/p.png", "Public/x", "notes.txt",
          ".ssh/id_ed25519", ".ssh/.hidden/key", ".aws/credentials", ".gnupg/pubring.kbx",
          ".config/app/settings", "Library/Keychains/login", "Library/LaunchAgents/agent.plist",
          "Library/LaunchDaemons/d.plist", "Documents/.git/config"}) {
      std::ofstream(home_ / file) << "x";
    }
    std::ofstream(root_ / "elsewhere/x.txt") << "x";
    // The links cover each way a path can leave its apparent folder: into a denied place, to a
    // file or folder outside home, a relative target that does not exist, a relative target
    // staying inside Documents, and two links naming each other.
    fs::create_symlink(home_ / ".ssh/id_ed25519", home_ / "Documents/to-ssh-key");
    fs::create_symlink(home_ / ".ssh", home_ / "Documents/to-ssh-dir");
    fs::create_symlink(root_ / "elsewhere/x.txt", home_ / "Documents/to-elsewhere");
    fs::create_symlink(root_ / "elsewhere", home_ / "Documents/out");
    fs::create_symlink("../.ssh/authorized_keys", home_ / "Documents/dangling");
    fs::create_symlink("sub/deep/b.txt", home_ / "Documents/relative-inside");
    fs::create_symlink("loop-b", home_ / "Documents/loop-a");
    fs::create_symlink("loop-a", home_ / "Documents/loop-b");
    // The base directories point into the fake home, so the user's real folders never enter a
    // check.
    dirs_.desktop = (home_ / "Desktop").string();
    dirs_.document = (home_ / "Documents").string();
    dirs_.download = (home_ / "Downloads").string();
    dirs_.picture = (home_ / "Pictures").string();
    dirs_.public_share = (home_ / "Public").string();
    dirs_.home = home_.string();
  }
  // remove_all removes links rather than following them, so the loop and the outward links do not
  // disturb cleanup.
  void TearDown() override { fs::remove_all(root_); }

  // Makes a path below the test root absolute. For example, at("") gives the root with a trailing
  // separator, which the first test expects to be refused.
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  // Checks under scope record 4 alone, with the runtime scope and folders as the current test has
  // changed them.
  Result<std::string> check(const std::string& relative) const {
    return check_fs_path(at(relative), {&table_.scope_records.at(4)}, runtime_, dirs_);
  }

  struct PathRow {
    const char* path;  // below the test root
    bool admitted;
  };

  // A refused row must also carry the exact error text with its absolute path. An admitted row's
  // resolved path is not compared here.
  void expect_paths(std::initializer_list<PathRow> rows) const {
    for (const PathRow& row : rows) {
      const Result<std::string> result = check(row.path);
      EXPECT_EQ(result.ok(), row.admitted) << row.path;
      if (!result.ok()) {
        EXPECT_EQ(result.error(), "forbidden path: " + at(row.path));
      }
    }
  }

  // Built once for all tests, since generated_access_table takes nothing from the temporary tree.
  static const AccessTable table_;
  fs::path root_;
  fs::path home_;
  BaseDirectories dirs_;
  // Starts empty in each test. Picks and denials added to it are seen by every later check in that
  // test.
  FsRuntimeScope runtime_;
};

const AccessTable FsScopeTest::table_ = generated_access_table();

TEST_F(FsScopeTest, UserFoldersWithoutADialog) {
  // Anything below a user folder is admitted, even when it or its parents do not exist yet. Home
  // itself, files directly in home and folders outside home are refused.
  expect_paths({{"home/Desktop/a.txt", true},
                {"home/Documents/sub/deep/b.txt", true},
                {"home/Downloads/new-export.svg", true},  // about to be created
                {"home/Pictures/p.png", true},
                {"home/Public/x", true},
                {"home/Documents/new/folder/f.txt", true},
                {"home/Documents", true},
                {"home/notes.txt", false},
                {"home/new.txt", false},
                {"elsewhere/x.txt", false},
                {"home", false},
                {"", false}});
}

// A pick never overrides a denied place, and the .SSH spelling is refused like .ssh.
TEST_F(FsScopeTest, DeniedPlacesEvenWhenPicked) {
  const char* const denied[] = {"home/.ssh/id_ed25519",
                                "home/.ssh/.hidden/key",
                                "home/.ssh/new-key",
                                "home/.aws/credentials",
                                "home/.gnupg/pubring.kbx",
                                "home/.config/app/settings",
                                "home/Library/Keychains/login",
                                "home/Library/LaunchAgents/agent.plist",
                                "home/Library/LaunchDaemons/d.plist",
                                "home/.SSH/id_ed25519"};
  for (const char* path : denied) runtime_.allow_exact_path(at(path));
  for (const char* path : denied) EXPECT_FALSE(check(path).ok()) << path;
}

TEST_F(FsScopeTest, SymbolicLinksAreJudgedByTheirTargets) {
  // A link inside Documents is admitted only when the place it finally resolves to is admitted.
  // The loop cannot resolve at all and is refused.
  expect_paths({{"home/Documents/to-ssh-key", false},
                {"home/Documents/to-ssh-dir/id_ed25519", false},
                {"home/Documents/to-elsewhere", false},
                {"home/Documents/relative-inside", true},
                {"home/Documents/loop-a", false},
                // Not existing yet below a linked folder: the link still leads out.
                {"home/Documents/to-ssh-dir/authorized_keys", false},
                {"home/Documents/out/new.txt", false},
                {"home/Documents/out/new/deeper.txt", false},
                // A dangling link writes into its target's place.
                {"home/Documents/dangling", false},
                // ".." is walked from the real folder.
                {"home/Documents/../.ssh/id_ed25519", false},
                {"home/Documents/sub/../sub/deep/b.txt", true},
                {"home/Documents/./sub/deep/b.txt", true},
                {"home/Documents/missing/../../.ssh/id_ed25519", false}});
  // Picking the outside file admits it through both links that lead to it, but a sibling reached
  // through the linked folder stays refused.
  runtime_.allow_exact_path(at("elsewhere/x.txt"));
  expect_paths({{"home/Documents/to-elsewhere", true},
                {"home/Documents/out/x.txt", true},
                {"home/Documents/out/y.txt", false}});
}

TEST_F(FsScopeTest, HiddenNamesNeedAPick) {
  // Dotted names below an allowed folder are refused until picked, even where the folder itself is
  // allowed.
  expect_paths({{"home/Documents/.git/config", false},
                {"home/Documents/.draft.svg", false},
                {"home/Desktop/.x/y.txt", false}});
  // The pick admits only that one file; its sibling in the same hidden folder stays refused.
  runtime_.allow_exact_path(at("home/Documents/.git/config"));
  expect_paths({{"home/Documents/.git/config", true}, {"home/Documents/.git/HEAD", false}});
}

// Names that differ in letter case are different files: allowed folders and picked paths
// admit only their own spelling, while denied places refuse every spelling.
TEST_F(FsScopeTest, LetterCaseCountsExceptForDeniedPlaces) {
  // DOCUMENTS exists as a real folder, yet only the base directory's own spelling admits files.
  fs::create_directories(home_ / "DOCUMENTS");
  fs::create_directories(home_ / ".SSH");
  std::ofstream(home_ / "Notes.txt") << "x";
  runtime_.allow_exact_path(at("home/Notes.txt"));
  runtime_.allow_exact_path(at("home/.SSH/key"));
  expect_paths({{"home/DOCUMENTS/report.txt", false},
                {"home/desktop/a.txt", false},
                {"home/PUBLIC/x", false},
                {"home/Notes.txt", true},
                {"home/notes.txt", false},
                {"home/NOTES.TXT", false},
                {"home/.SSH/key", false}});
}

// Nothing the page knows says which folder a relative name would be in.
TEST_F(FsScopeTest, RelativePathsAreRefused) {
  // The working directory is moved into home so the relative names would resolve to real files
  // there. It is restored at the end.
  const fs::path before = fs::current_path();
  fs::current_path(home_);
  runtime_.allow_exact_path("notes.txt");
  for (const char* path :
       {"Documents/sub/deep/b.txt", "./Desktop/a.txt", "notes.txt", "Documents"}) {
    const Result<std::string> result =
        check_fs_path(path, {&table_.scope_records.at(4)}, runtime_, dirs_);
    ASSERT_FALSE(result.ok()) << path;
    // The error repeats the relative name as given, not an absolute form of it.
    EXPECT_EQ(result.error(), std::string("forbidden path: ") + path);
  }
  fs::current_path(before);
}

TEST_F(FsScopeTest, PickedPathsAreAllowedExactly) {
  EXPECT_FALSE(check("home/notes.txt").ok());
  runtime_.allow_exact_path(at("home/notes.txt"));
  // Glob characters in a pick are literal: a*b?.txt admits only that exact name, not aXXbY.txt.
  runtime_.allow_exact_path(at("home/a*b?.txt"));
  runtime_.allow_exact_path(at("home/saved-later.txt"));  // a save dialog's new file
  expect_paths({{"home/notes.txt", true},
                {"home/saved-later.txt", true},
                {"home/a*b?.txt", true},
                {"home/aXXbY.txt", false},
                {"home/other.txt", false},
                {"home/notes.txt/inner", false},
                {"elsewhere/x.txt", false}});
  // A fresh run starts with an empty scope.
  FsRuntimeScope fresh;
  // A fresh scope holds none of the earlier picks, so under record 2 the same file is refused.
  EXPECT_FALSE(
      check_fs_path(at("home/notes.txt"), {&table_.scope_records.at(2)}, fresh, dirs_).ok());
}

TEST_F(FsScopeTest, PickedThroughALinkedFolder) {
  // The pick is spelled through the link, yet the target's own path is admitted too.
  fs::create_symlink(root_ / "elsewhere", home_ / "linked");
  runtime_.allow_exact_path(at("home/linked/x.txt"));
  expect_paths({{"home/linked/x.txt", true}, {"elsewhere/x.txt", true}});
}

TEST_F(FsScopeTest, RuntimeDeniedPatternsWin) {
  runtime_.allow_exact_path(at("elsewhere/x.txt"));
  // The denial pattern wins over the earlier exact pick, while unrelated user folders keep their
  // admission.
  runtime_.deny_pattern(at("elsewhere") + "/**");
  expect_paths({{"elsewhere/x.txt", false}, {"home/Desktop/a.txt", true}});
}

TEST_F(FsScopeTest, NulBytesAndRelativeNamesOfUnknownFolders) {
  // The 23-byte tail starts with a NUL, so a reader stopping at the NUL would see an admitted
  // Desktop file. The whole string must be refused and echoed in the error.
  const std::string with_nul =
      at("home/Desktop/a.txt") + std::string("\0/../../.ssh/id_ed25519", 23);
  const Result<std::string> result =
      check_fs_path(with_nul, {&table_.scope_records.at(4)}, runtime_, dirs_);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "forbidden path: " + with_nul);
  // resolve_scope_path refuses a NUL even in a relative name.
  EXPECT_FALSE(resolve_scope_path(std::string("a\0b", 3)).ok());
}

TEST_F(FsScopeTest, AbsentFoldersAdmitNothing) {
  // Without a documents folder, nothing under Documents is admitted.
  dirs_.document.reset();
  // The real Desktop no longer matches, because Des* is taken literally and not expanded.
  dirs_.desktop = home_.string() + "/Des*";  // a folder name holding glob characters is literal
  expect_paths({{"home/Documents/sub/deep/b.txt", false}, {"home/Desktop/a.txt", false}});
  // Once a folder with that literal name exists, files inside it are admitted.
  fs::create_directories(home_ / "Des*");
  std::ofstream(home_ / "Des*/in.txt") << "x";
  expect_paths({{"home/Des*/in.txt", true}});
}

TEST_F(FsScopeTest, CheckGivesTheResolvedPath) {
  // The success value is the canonical target of the link, not the path that was asked for.
  const Result<std::string> result = check("home/Documents/relative-inside");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, fs::canonical(home_ / "Documents/sub/deep/b.txt").string());
  // For a path that does not exist yet, the existing part is made canonical and the rest appended,
  // with "." dropped.
  const Result<std::string> fresh = check("home/Documents/./new.txt");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*fresh, fs::canonical(home_ / "Documents").string() + "/new.txt");
}

// One thread picks while this one checks the same names. The racing checks' answers are ignored;
// only the final pick must be visible after join.
TEST_F(FsScopeTest, PicksAndChecksFromTwoThreads) {
  std::thread picker([this] {
    for (int i = 0; i < 200; ++i) runtime_.allow_exact_path(at("elsewhere/f" + std::to_string(i)));
  });
  for (int i = 0; i < 200; ++i) (void)check("elsewhere/f" + std::to_string(i));
  picker.join();
  EXPECT_TRUE(check("elsewhere/f199").ok());
}

// Reads the real user's folders: home must be absolute, and no other known folder may equal home.
TEST(UserBaseDirectories, HomeIsAlwaysKnown) {
  const BaseDirectories dirs = user_base_directories();
  ASSERT_TRUE(dirs.home);
  EXPECT_EQ(dirs.home->front(), '/');
  for (const auto& dir :
       {dirs.desktop, dirs.document, dirs.download, dirs.picture, dirs.public_share}) {
    if (dir) {
      EXPECT_NE(*dir, *dirs.home);
    }
  }
  // base_directory looks folders up by name: HOME gives home, while APPCONFIG gives nothing.
  EXPECT_EQ(base_directory(dirs, "HOME"), dirs.home);
  EXPECT_FALSE(base_directory(dirs, "APPCONFIG"));
}

}  // namespace
}  // namespace corlith
