// The system URL opener run as a child: one argument, no shell, the null device on the three
// standard descriptors, nothing else inherited, and its exit reported.
#include "src/browser_opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "src/handoff_state.hpp"
#include "src/signin.hpp"

namespace tracel {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory from mkdtemp, which replaces the X's in the buffer in place
// (hence `data()`). TearDown removes the directory with everything the scripts wrote.
class BrowserOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "opener_test_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in opener: a shell script with this body.
  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // owner_all replaces the mode with read, write and execute for the owner only, which makes the
    // script runnable.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  std::string read(const std::string& name) {
    std::ifstream in(dir_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// The script records its argument count and its first argument. The address holds spaces, quotes,
// ';', '&' and a command substitution, so the expected count of 1 shows the address went to exec
// without shell splitting. The absent file shows that `$(...)` was never run.
TEST_F(BrowserOpenerTest, PassesTheAddressAsItsOnlyArgument) {
  const std::string out = (dir_ / "seen").string();
  const std::string opener = script("opener", "printf '%s\\n' \"$#\" \"$1\" > '" + out + "'\n");
  // Read by a shell, this would touch a file and split into several words.
  const std::string touched = (dir_ / "touched").string();
  const std::string address = "https://orrendal.com/?a b;$(touch " + touched + ")&c='\"";
  ASSERT_TRUE(run_url_opener(opener, address).ok());
  EXPECT_EQ(read("seen"), "1\n" + address + "\n");
  EXPECT_FALSE(fs::exists(touched));
}

TEST_F(BrowserOpenerTest, StandardDescriptorsOnTheNullDeviceAndNoOthers) {
  // A descriptor of ours without close-on-exec must not reach the child.
  const int leaked = ::open((dir_ / "held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);
  const std::string out = (dir_ / "fds").string();
  // On Linux, readlink prints one target per line for the child's descriptors 0, 1 and 2. The next
  // line appends " leaked" if the parent's descriptor number is open in the child.
  std::string body = "seen=\"$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\"\n";
  body += "[ -e /proc/$$/fd/" + std::to_string(leaked) + " ] && seen=\"$seen leaked\"\n";
  body += "printf '%s\\n' \"$seen\" > '" + out + "'\n";
  const std::string opener = script("opener", body);
  const corlith::Status status = run_url_opener(opener, "https://orrendal.com/");
  ::close(leaked);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read("fds"), "/dev/null\n/dev/null\n/dev/null\n");
}

// The first two cases expect only the error text, from a missing file and from a file written
// without execute permission. The last two cases name the command and report its exit status or
// its signal; the second script sends SIGKILL to its own shell.
TEST_F(BrowserOpenerTest, Failures) {
  const std::string missing = (dir_ / "missing").string();
  const std::string not_executable = (dir_ / "plain").string();
  std::ofstream(not_executable) << "#!/bin/sh\n";
  const std::string exits = script("exits", "exit 3\n");
  const std::string killed = script("killed", "kill -KILL $$\n");

  const std::pair<std::string, std::string> cases[] = {
      {missing, "No such file or directory"},
      {not_executable, "Permission denied"},
      {exits, "launcher command " + exits + " exited with status 3"},
      {killed, "launcher command " + killed + " was ended by signal 9"},
  };
  for (const auto& [program, text] : cases) {
    const corlith::Status status = run_url_opener(program, "https://orrendal.com/");
    ASSERT_FALSE(status.ok()) << program;
    EXPECT_EQ(status.error(), text) << program;
  }
}

// A failing opener makes sign-in print the launcher's error after a fixed prefix on stderr. The
// pending state and verifier are still kept.
TEST_F(BrowserOpenerTest, SigninWithAFailingOpener) {
  const std::string exits = script("exits", "exit 1\n");
  HandoffState handoff;
  testing::internal::CaptureStderr();
  start_signin(handoff, [&](const std::string& url) { return run_url_opener(exits, url); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not open default browser for sign-in handoff: launcher command " + exits +
                " exited with status 1\n");
  EXPECT_TRUE(handoff.pending_state.value.has_value());
  EXPECT_TRUE(handoff.pending_verifier.value.has_value());
}

// The compiled-in opener path.
TEST(BrowserOpener, SystemOpener) { EXPECT_EQ(SYSTEM_URL_OPENER, "/usr/bin/xdg-open"); }

}  // namespace
}  // namespace tracel
