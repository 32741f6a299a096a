// A file's new content in parts, through the channel into the file service, against real
// folders: what lands on disk when the set completes, and that every way a transfer fails
// leaves the old file and no temporary file.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "channel_fixture.hpp"
#include "corlith/ipc/channel.hpp"
#include "corlith/services/fs_service.hpp"
#include "file_helpers.hpp"

namespace corlith {
namespace {

namespace fs = std::filesystem;
// The same key is given to the Channel and sent in every request's corlith-invoke-key header.
constexpr const char* kKey = "0123456789abcdefghij";

using testing::encode;
using testing::names_in;
using testing::slurp;

// Each test gets a fresh temporary folder holding doc.bin with "old content" and mode 0640, a
// channel serving only the fs commands, and a clock that the test moves by setting now.
struct SaveInParts : ::testing::Test {
  fs::path root;
  fs::path target;
  std::vector<std::string> checked;
  std::chrono::steady_clock::time_point now{};
  testing::QueuedExecutors exec;
  std::unique_ptr<Channel> channel;

  void SetUp() override {
    char tmpl[] = "/tmp/save-in-parts-XXXXXX";
    root = g_mkdtemp(tmpl);
    target = root / "doc.bin";
    std::ofstream(target, std::ios::binary) << "old content";
    ::chmod(target.c_str(), 0640);
    // Path check given to the fs commands: it records every path asked for and refuses any under
    // root/denied, returning the path unchanged otherwise.
    auto check = [this](std::string_view path,
                        const std::vector<const ScopeRecord*>&) -> Result<std::string> {
      checked.emplace_back(path);
      if (path.starts_with((root / "denied").string())) {
        return fail("forbidden path: " + std::string(path));
      }
      return std::string(path);
    };
    CommandTables tables;
    tables["fs"] = fs_commands({check, nullptr});
    // Admits only the write_file command, with one default Grant; any other key gets the
    // not-allowed text.
    auto admit = [](std::string_view key, std::string_view, std::string_view,
                    const PageOrigin&) -> Result<std::vector<Grant>> {
      if (key != "plugin:fs|write_file") return fail(not_allowed_text(key));
      return std::vector<Grant>{Grant{}};
    };
    // The clock reads the fixture's now, so a test can age transfers without waiting.
    channel =
        std::make_unique<Channel>(kKey, std::move(tables), exec.seams(admit),
                                  std::vector<std::string>{"corlith"}, [this] { return now; });
  }
  void TearDown() override { fs::remove_all(root); }

  // Part `index` of `count` of `content`, cut as the page cuts it, for `path`; read into the
  // place the channel gives, as the window layer does. `sent` replaces the part's bytes.
  SchemeResponse part(const std::string& content, int index, int count,
                      std::optional<std::string> sent = std::nullopt, const fs::path& path = {},
                      std::size_t total = 0) {
    if (total == 0) total = content.size();
    // Part size is total divided by count, rounded up: 1000 bytes in 4 parts gives 250, and 20
    // bytes in 3 parts gives (20 + 2) / 3 = 7.
    const std::size_t size = (total + count - 1) / count;
    std::string bytes = sent ? *sent : content.substr(size * index, size);
    SchemeRequest r;
    r.method = "POST";
    r.path = "/plugin%3Afs%7Cwrite_file";
    r.headers = {{"corlith-invoke-key", kKey},
                 {"content-type", "application/octet-stream"},
                 {"path", encode((path.empty() ? target : path).string())},
                 {"options", "undefined"},
                 {"corlith-transfer", "t1"},
                 {"corlith-part", std::to_string(index)},
                 {"corlith-parts", std::to_string(count)},
                 {"corlith-total", std::to_string(total)}};
    r.origin = "https://tracel.orrendal.com";
    r.window_label = r.webview_label = "main";
    // plan_body decides before the body is read: it may refuse the request outright, or give a
    // place to read a part into.
    BodyPlan plan = channel->plan_body(r);
    if (plan.refusal) return *plan.refusal;
    if (plan.part) {
      testing::read_into_place(r, std::move(*plan.part), bytes);
    } else {
      r.body.assign(bytes.begin(), bytes.end());
    }
    std::vector<SchemeResponse> responses;
    channel->handle(std::move(r), [&](SchemeResponse s) { responses.push_back(std::move(s)); });
    exec.run_all();
    // Each request must be answered exactly once; with no answer, an empty response is returned so
    // the test can go on.
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? SchemeResponse{} : responses.front();
  }
  static std::string text(const SchemeResponse& r) { return {r.body.begin(), r.body.end()}; }
  bool only_the_old_file() const {
    return names_in(root) == std::set<std::string>{"doc.bin"} && slurp(target) == "old content";
  }
};

TEST_F(SaveInParts, TheLastPartCommitsTheFileWithItsPermissions) {
  std::string content(1000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
  // Parts 3, 0 and 2 arrive out of order; each is only accepted, and the root holds the target
  // plus one temporary file.
  for (int index : {3, 0, 2}) {
    EXPECT_EQ(part(content, index, 4).status, kPartAcceptedStatus);
    // The parts are in a temporary file beside the target, which keeps its old bytes.
    EXPECT_EQ(slurp(target), "old content");
    EXPECT_EQ(names_in(root).size(), 2u);
  }
  // Part 1 completes the set of four, so this answer is the command's own: status 200 with body
  // null.
  auto done = part(content, 1, 4);
  EXPECT_EQ(done.status, 200) << text(done);
  EXPECT_EQ(text(done), "null");
  EXPECT_EQ(slurp(target), content);
  EXPECT_EQ(names_in(root), std::set<std::string>{"doc.bin"});
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // 07777 keeps only the permission bits; the committed file keeps the 0640 set in SetUp.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(checked, std::vector<std::string>{target.string()}) << "checked once, first";
}

TEST_F(SaveInParts, EveryFailureLeavesTheOldFileAndNoTemporaryFile) {
  // Twenty bytes in four parts makes each part five bytes, so "678" is short and "56789xyz" is
  // long.
  const std::string content = "0123456789abcdefghij";  // four parts of five bytes
  struct Case {
    const char* name;
    std::function<void(SaveInParts&)> fail;
  } cases[] = {
      {"a short part", [&](SaveInParts& t) { t.part(content, 1, 4, "678"); }},
      {"a long part", [&](SaveInParts& t) { t.part(content, 1, 4, "56789xyz"); }},
      {"a contradicting count", [&](SaveInParts& t) { t.part(content, 1, 3); }},
      {"a contradicting size", [&](SaveInParts& t) { t.part(content, 1, 4, {}, {}, 21); }},
      {"a part for another file",
       [&](SaveInParts& t) { t.part(content, 1, 4, {}, t.root / "other.bin"); }},
      {"the page went away", [](SaveInParts& t) { t.channel->forget_webview("main"); }},
      {"the transfer went stale",
       [](SaveInParts& t) {
         // Moves the fixture clock one second past the transfer lifetime; the later part goes to a
         // refused path, so it starts no transfer of its own.
         t.now += PartStore::kLifetime + std::chrono::seconds(1);
         // Any later part sweeps stale transfers.
         t.part("xy", 0, 2, {}, t.root / "denied" / "x");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from part 0 of 4, so a transfer and its temporary file exist before the
    // failure.
    ASSERT_EQ(part(content, 0, 4).status, kPartAcceptedStatus);
    c.fail(*this);
    EXPECT_TRUE(only_the_old_file()) << slurp(target);
    // Whatever parts come after, the file stays as it was and nothing is left beside it.
    for (int index : {1, 2, 3}) part(content, index, 4);
    EXPECT_TRUE(only_the_old_file()) << slurp(target);
    EXPECT_EQ(channel->parts().transfers(), 0u);
    // A fresh folder and channel for the next case; the fixture's own TearDown still runs after
    // the last one.
    TearDown();
    SetUp();
  }
}

TEST_F(SaveInParts, NothingIsWrittenForARefusedPath) {
  const std::string content = "abcdefgh";
  const fs::path denied = root / "denied";
  fs::create_directory(denied);
  // The response body is the path check's error text, so the refusal comes from the check.
  EXPECT_EQ(text(part(content, 0, 2, {}, denied / "x.bin")),
            "forbidden path: " + (denied / "x.bin").string());
  EXPECT_TRUE(fs::is_empty(denied));
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

}  // namespace
}  // namespace corlith
