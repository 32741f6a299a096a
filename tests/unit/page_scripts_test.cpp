// The embedded page scripts: each constant is its source file and the line that names it, and
// the embedder stops on a script it cannot read without touching the header it wrote before.
#include "generated/page_scripts.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "generated/host_scripts.hpp"
#include "tests/unit/update_fixtures.hpp"

namespace {

// Each case pairs a constant from the generated headers with its source path under
// TRACEL_SOURCE_DIR. The embedded text must be that file followed by a sourceURL line naming the
// same path.
TEST(PageScripts, EachIsItsFileThenTheLineThatNamesIt) {
  struct Case {
    std::string_view embedded;
    std::string path;
  };
  const Case cases[] = {
      {corlith::HOST_INTERNALS_SCRIPT, "corlith/scripts/internals.js"},
      {corlith::HOST_OPENER_SCRIPT, "corlith/scripts/opener.js"},
      {corlith::HOST_DIALOG_SCRIPT, "corlith/scripts/dialog.js"},
      {corlith::HOST_DRAG_REGION_SCRIPT, "corlith/scripts/drag_region.js"},
      {tracel::BRIDGE_SCRIPT, "scripts/bridge.js"},
      {tracel::CHROME_SCRIPT, "scripts/chrome.js"},
      {tracel::FRESHNESS_SCRIPT, "scripts/freshness.js"},
      {tracel::TOAST_SCRIPT, "scripts/toast.js"},  // its last line has no line break
  };
  for (const Case& c : cases) {
    const std::string file = read_file(fs::path(TRACEL_SOURCE_DIR) / c.path);
    // A file of more than 20 bytes shows that it was really read, so an empty read cannot pass on
    // the appended line alone.
    ASSERT_GT(file.size(), 20u) << c.path;
    const std::string line = "//# sourceURL=" + c.path + "\n";
    // A line break is added only when the file lacks one: toast.js ends without one, so it gets
    // "\n" before its sourceURL line.
    EXPECT_EQ(c.embedded, file.ends_with('\n') ? file + line : file + "\n" + line);
  }
}

struct Embedded {
  int status;
  std::string output;
};

// Runs the generator with the output header, the word tracel, the directory and the NAME=PATH
// pairs, merging stderr into the captured output. The status stays -1 if popen fails; otherwise it
// is the wait status pclose returns.
Embedded embed(const TempDir& dir, const std::string& arguments) {
  const std::string command = std::string(TRACEL_GEN_SCRIPTS) + " " + (dir / "out.hpp").string() +
                              " tracel " + dir.path().string() + " " + arguments + " 2>&1";
  Embedded run{-1, ""};
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[512];
  while (pipe && std::fgets(buf, sizeof buf, pipe)) run.output += buf;
  if (pipe) run.status = ::pclose(pipe);
  return run;
}

TEST(PageScripts, AnInputItCannotReadStopsTheEmbedder) {
  TempDir dir;
  write_file(dir / "a.js", "a();\n");
  // A directory named like a script exists, but it cannot be read as one.
  fs::create_directory(dir / "folder.js");
  // This first run writes the header that every later failing run must leave byte for byte
  // unchanged.
  const Embedded first = embed(dir, "A_SCRIPT=a.js");
  ASSERT_EQ(first.status, 0) << first.output;
  const std::string written = read_file(dir / "out.hpp");
  ASSERT_NE(written.find("A_SCRIPT"), std::string::npos);

  struct Case {
    const char* arguments;
    const char* said;
  };
  // Two cases name paths that cannot be read, and two give a pair with no path or no equals sign.
  // Each case also repeats the good A_SCRIPT pair.
  const Case cases[] = {
      {"A_SCRIPT=a.js B_SCRIPT=missing.js", "cannot read page script"},
      {"A_SCRIPT=a.js B_SCRIPT=folder.js", "cannot read page script"},
      {"A_SCRIPT=a.js B_SCRIPT=", "expected NAME=PATH"},
      {"A_SCRIPT=a.js B_SCRIPT", "expected NAME=PATH"},
  };
  for (const Case& c : cases) {
    const Embedded run = embed(dir, c.arguments);
    EXPECT_NE(run.status, 0) << c.arguments;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << c.arguments << ": " << run.output;
    EXPECT_EQ(read_file(dir / "out.hpp"), written) << c.arguments;
  }
}

}  // namespace
