// open_url with a stand-in opener that records how it was run.
#include "corlith/services/opener_service.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "channel_fixture.hpp"

namespace corlith {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::error_of;
using testing::json_request;

// Each test gets a fresh temporary directory that holds the generated opener script and the record
// file it writes. open() puts the address of granted into every request, and the check expects
// that same address back.
struct OpenerTest : ::testing::Test {
  fs::path dir;
  fs::path record;
  // Every URL the check was asked about, in call order, so tests can tell which calls were refused
  // before they reached it.
  std::vector<std::string> checked;
  ScopeRecord granted;  // the record admission put in the call

  void SetUp() override {
    char tmpl[] = "/tmp/opener-XXXXXX";
    // g_mkdtemp replaces the XXXXXX in tmpl in place and returns it, so each test gets its own
    // directory.
    dir = g_mkdtemp(tmpl);
    record = dir / "record";
  }
  void TearDown() override { fs::remove_all(dir); }

  // A program that writes its arguments, where its standard streams point and whether
  // descriptor `probe_fd` reached it, then exits with `status`.
  std::string stand_in(int status, int probe_fd = 99) {
    const auto path = dir / "opener";
    // The script writes the argument count, then each argument in brackets so spaces and quotes
    // inside it stay visible, then the three stream targets. It writes "leaked" only if the probe
    // descriptor is open in the child.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                        << "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done\n"
                        << "  echo \"$streams\"\n"
                        << "  [ -e /proc/$$/fd/" << probe_fd << " ] && echo leaked; } > '"
                        << record.string() << "'\n"
                        << "exit " << status << "\n";
    // owner_all includes the execute bit; without it the opener could not be run.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  CommandTable opener(std::string program) {
    return opener_commands(
        {[this](std::string_view url, const std::vector<const ScopeRecord*>& ids) -> Status {
           checked.emplace_back(url);
           EXPECT_EQ(ids, std::vector<const ScopeRecord*>{&granted});
           if (url.substr(0, 21) != "https://orrendal.com/") {
             return fail("Not allowed to open url " + std::string(url));
           }
           return {};
         },
         std::move(program)});
  }

  CommandReply open(const CommandTable& service, nlohmann::json payload) {
    auto request = json_request("plugin:opener|open_url", std::move(payload));
    // Setting the scopes to the granted record is what makes the pointer comparison inside the
    // check hold.
    request.scopes = {&granted};
    return call_command(service, "open_url", std::move(request));
  }

  std::string recorded() const {
    std::ifstream in(record);
    // Reads the whole record file; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(OpenerTest, RunsTheOpenerWithTheUrlAsItsOnlyArgumentAndNoShell) {
  // A descriptor without close-on-exec must still not reach the child.
  const int probe = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 99);
  ASSERT_GE(probe, 99);
  auto service = opener(stand_in(0, probe));
  // The URL holds a space and shell metacharacters. A shell would split it or run touch pwned,
  // while a direct exec passes it as one argument.
  const std::string url = "https://orrendal.com/a b?x=$(touch pwned)&y=`id`;'\"|*";
  auto reply = open(service, {{"url", url}});
  ::close(probe);
  EXPECT_FALSE(reply.failed()) << error_of(reply);
  EXPECT_EQ(std::get<nlohmann::json>(reply.value), nullptr);
  // Expects one argument that is the URL byte for byte, all three streams on /dev/null, and no
  // "leaked" line.
  EXPECT_EQ(recorded(), "1\n[" + url + "]\n/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(OpenerTest, RefusedCallsNeverRunTheOpener) {
  auto service = opener(stand_in(0));
  struct Case {
    nlohmann::json payload;
    std::string error;
  };
  // A length of 23 keeps the NUL and the x after the 21-character prefix, which a C string would
  // cut off.
  const std::string with_nul("https://orrendal.com/\0x", 23);
  const Case cases[] = {
      {{{"url", "https://evil.example/"}}, "Not allowed to open url https://evil.example/"},
      {{{"url", "https://orrendal.com/"}, {"with", "firefox"}},
       "Not allowed to open url https://orrendal.com/"},
      {{{"url", with_nul}}, "Not allowed to open url " + with_nul},
      {nlohmann::json::object(), "missing required key url"},
      {{{"url", 1}}, "invalid type for key url: expected a string"},
  };
  for (const auto& c : cases) {
    auto reply = open(service, c.payload);
    EXPECT_EQ(error_of(reply), c.error) << c.payload.dump();
  }
  // Only the first case reached the check. The "with" key, the NUL, the missing key and the wrong
  // type were all refused earlier.
  EXPECT_EQ(checked, std::vector<std::string>{"https://evil.example/"})
      << "a call naming an application, or a URL with a NUL, is refused before the check";
  // No record file means the script ran in none of the cases.
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(OpenerTest, OpenerFailuresAreReported) {
  auto failing = opener(stand_in(4));
  // A nonzero exit is reported with the program path and its status.
  EXPECT_EQ(error_of(open(failing, {{"url", "https://orrendal.com/x"}})),
            "failed to open url https://orrendal.com/x: " + (dir / "opener").string() +
                " exited with status 4");
  auto missing = opener((dir / "nothing").string());
  // A program that does not exist is reported with the system error text instead of a status.
  EXPECT_EQ(error_of(open(missing, {{"url", "https://orrendal.com/x"}})),
            "failed to open url https://orrendal.com/x: No such file or directory");
}

TEST_F(OpenerTest, DefaultsToTheSystemOpenerOnTheTaskPool) {
  OpenerSeams seams;
  EXPECT_EQ(seams.program, "/usr/bin/xdg-open");
  EXPECT_EQ(opener_commands(seams).at("open_url").mode, CommandMode::async);
}

}  // namespace
}  // namespace corlith
