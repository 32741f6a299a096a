// The channel over the real access table: admission, file paths and URLs end to end.
#include "corlith/services/channel_access.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "channel_fixture.hpp"
#include "corlith/access/access_generated.hpp"
#include "corlith/ipc/channel.hpp"
#include "corlith/services/fs_service.hpp"
#include "corlith/services/info_services.hpp"
#include "corlith/services/opener_service.hpp"
#include "corlith/services/resources_service.hpp"

namespace corlith {
namespace {

namespace fs = std::filesystem;
using testing::QueuedExecutors;

// A 20-character invoke key. `call` sends it on every request, so the outcomes here are decided by
// admission and by the services, not by the key check.
constexpr const char* kKey = "0123456789abcdefghij";

// Wires the generated access table to real services. The file scope comes from `runtime` and
// `dirs` under a temporary root, and the opener service runs a script that appends each URL it
// gets to the file "opened".
struct ChannelAccessTest : ::testing::Test {
  fs::path root;
  AccessTable table = generated_access_table();
  FsRuntimeScope runtime;
  BaseDirectories dirs;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  QueuedExecutors exec;
  std::unique_ptr<Channel> channel;

  void SetUp() override {
    char tmpl[] = "/tmp/channel-access-XXXXXX";
    // g_mkdtemp fills in the X's of `tmpl` and returns that same buffer, which is copied into
    // `root` here.
    root = g_mkdtemp(tmpl);
    fs::create_directories(root / "home" / "Documents");
    fs::create_directories(root / "home" / ".ssh");
    dirs.home = (root / "home").string();
    dirs.document = (root / "home" / "Documents").string();
    std::ofstream(root / "opener")
        << "#!/bin/sh\necho \"$1\" >> '" << (root / "opened").string() << "'\n";
    fs::permissions(root / "opener", fs::perms::owner_all);

    CommandTables tables;
    tables["os"] = os_commands();
    // The file and resource commands share one ResourceTable, so an id returned by fs|open can be
    // closed through resources|close.
    tables["fs"] = fs_commands({scoped_path_check(runtime, dirs), resources});
    tables["resources"] = resources_commands(resources);
    tables["opener"] = opener_commands(OpenerSeams{.program = (root / "opener").string()});
    channel =
        std::make_unique<Channel>(kKey, std::move(tables), exec.seams(table_admission(table)));
  }
  void TearDown() override { fs::remove_all(root); }

  // (status, body text) of one call.
  std::pair<int, std::string> call(const std::string& origin, const std::string& key,
                                   const std::string& json, Headers headers = {},
                                   std::string window = "main", Bytes raw = {}) {
    // Builds one POST whose path is "/" plus the percent-escaped command key; with no reserved
    // characters allowed, ':' and '|' are escaped too. The body is JSON unless raw bytes are
    // given, which go as octet-stream. The callback stores the reply, and run_all drains the
    // queued tasks so the reply has arrived before returning. "(no response)" remains if the
    // channel never answers.
    SchemeRequest r;
    r.method = "POST";
    gchar* escaped = g_uri_escape_string(key.c_str(), nullptr, FALSE);
    r.path = std::string("/") + escaped;
    g_free(escaped);
    r.headers = std::move(headers);
    r.headers.emplace_back("corlith-invoke-key", kKey);
    if (raw.empty()) {
      r.headers.emplace_back("content-type", "application/json");
      r.body.assign(json.begin(), json.end());
    } else {
      r.headers.emplace_back("content-type", "application/octet-stream");
      r.body = std::move(raw);
    }
    r.origin = origin;
    r.window_label = std::move(window);
    r.webview_label = "main";
    std::pair<int, std::string> out{0, "(no response)"};
    channel->handle(std::move(r), [&out](SchemeResponse response) {
      out = {response.status, std::string(response.body.begin(), response.body.end())};
    });
    exec.run_all();
    return out;
  }
};

// The remote page origin used for the calls that are expected to pass the origin check.
constexpr const char* kEditor = "https://tracel.orrendal.com";

// The local scheme and two listed remote origins are admitted. Another subdomain, plain http, the
// opaque "null" origin and a window other than "main" are refused as ACL failures. Ungranted
// commands are refused and an unknown plugin is "not found". Granted commands with missing
// arguments fail inside their handlers, which shows they passed admission.
TEST_F(ChannelAccessTest, AdmissionByOriginWindowAndKey) {
  struct Case {
    const char* origin;
    const char* key;
    const char* window;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"corlith://localhost", "plugin:os|family", "main", 200, "\"unix\""},
      {kEditor, "plugin:os|family", "main", 200, "\"unix\""},
      {"https://orrendal.com", "plugin:os|family", "main", 200, "\"unix\""},
      {"https://www.orrendal.com", "plugin:os|family", "main", 400,
       "Command plugin:os|family not allowed by ACL"},
      {"http://tracel.orrendal.com", "plugin:os|family", "main", 400,
       "Command plugin:os|family not allowed by ACL"},
      {"null", "plugin:os|family", "main", 400, "Command plugin:os|family not allowed by ACL"},
      {kEditor, "plugin:os|family", "other", 400, "Command plugin:os|family not allowed by ACL"},
      {kEditor, "plugin:os|hostname", "main", 400, "Command plugin:os|hostname not allowed by ACL"},
      {kEditor, "plugin:dialog|message", "main", 400,
       "Command plugin:dialog|message not allowed by ACL"},
      {kEditor, "plugin:tray|new", "main", 400, "plugin tray not found"},
      {kEditor, "plugin:fs|open", "main", 400, "missing required key path"},
      {kEditor, "plugin:fs|exists", "main", 400, "Command plugin:fs|exists not allowed by ACL"},
      {kEditor, "plugin:resources|close", "main", 400, "missing required key rid"},
  };
  for (const auto& c : cases) {
    auto [status, body] = call(c.origin, c.key, "{}", {}, c.window);
    EXPECT_EQ(status, c.status) << c.origin << " " << c.key << " " << c.window << ": " << body;
    EXPECT_EQ(body, c.body) << c.origin << " " << c.key;
  }
}

TEST_F(ChannelAccessTest, FileCommandsApplyThePathScope) {
  const auto doc = root / "home" / "Documents" / "plan.drawio";
  // Write commands carry the path in a percent-escaped header because their body is the raw file
  // content.
  auto header = [](const fs::path& p) {
    gchar* e = g_uri_escape_string(p.c_str(), nullptr, FALSE);
    Headers h{{"path", e}, {"options", "undefined"}};
    g_free(e);
    return h;
  };
  // Writing into Documents succeeds with a null reply, and reading the file back returns the same
  // three bytes.
  EXPECT_EQ(call(kEditor, "plugin:fs|write_file", "", header(doc), "main", Bytes{'<', 'm', '>'}),
            (std::pair<int, std::string>{200, "null"}));
  EXPECT_EQ(call(kEditor, "plugin:fs|read_file", R"({"path":")" + doc.string() + "\"}").second,
            "<m>");

  const auto home_file = root / "home" / "plan.drawio";
  const auto key_file = root / "home" / ".ssh" / "id_ed25519";
  // Both the home directory itself and .ssh lie outside the scope. Each write is refused with the
  // "forbidden path: " prefix, and no file is created.
  for (const auto& path : {home_file, key_file}) {
    auto [status, body] =
        call(kEditor, "plugin:fs|write_file", "", header(path), "main", Bytes{'x'});
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body.rfind("forbidden path: ", 0), 0u) << body;
    EXPECT_FALSE(fs::exists(path));
  }
  // A path picked in a dialog becomes writable, but never inside a denied place.
  runtime.allow_exact_path(home_file.string());
  runtime.allow_exact_path(key_file.string());
  EXPECT_EQ(
      call(kEditor, "plugin:fs|write_text_file", "", header(home_file), "main", Bytes{'x'}).first,
      200);
  // The .ssh file stays refused even though its exact path was allowed.
  EXPECT_EQ(
      call(kEditor, "plugin:fs|write_text_file", "", header(key_file), "main", Bytes{'x'}).first,
      400);
}

TEST_F(ChannelAccessTest, FileHandlesOpenUnderTheWriteScopeAndCloseThroughResources) {
  // Opens with write and create options. The reply body is the resource id as JSON number text,
  // which is reused verbatim in the "rid" header and in JSON payloads.
  const auto open = [&](const fs::path& path) {
    return call(
        kEditor, "plugin:fs|open",
        nlohmann::json{{"path", path.string()}, {"options", {{"write", true}, {"create", true}}}}
            .dump());
  };
  const auto doc = root / "home" / "Documents" / "log.txt";
  auto [status, rid] = open(doc);
  ASSERT_EQ(status, 200) << rid;
  // A write through the handle answers with the number of bytes written.
  EXPECT_EQ(call(kEditor, "plugin:fs|write", "", {{"rid", rid}}, "main", Bytes{'a', 'b'}),
            (std::pair<int, std::string>{200, "2"}));
  EXPECT_EQ(call(kEditor, "plugin:resources|close", R"({"rid":)" + rid + "}"),
            (std::pair<int, std::string>{200, "null"}));
  // After resources|close, the same id no longer names a resource. The file therefore holds only
  // "ab", which is checked below.
  EXPECT_EQ(call(kEditor, "plugin:fs|write", "", {{"rid", rid}}, "main", Bytes{'c'}),
            (std::pair<int, std::string>{400, "resource id " + rid + " is invalid"}));
  std::ifstream in(doc);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ab");

  const auto home_file = root / "home" / "direct.txt";
  const auto key_file = root / "home" / ".ssh" / "authorized_keys";
  runtime.allow_exact_path(key_file.string());  // picked, yet in a denied place
  // The plain home file is not in the scope, and the .ssh file is in a denied place despite its
  // exact allowance. Both opens are refused before anything is created.
  for (const auto& path : {home_file, key_file}) {
    EXPECT_EQ(open(path), (std::pair<int, std::string>{400, "forbidden path: " + path.string()}));
    EXPECT_FALSE(fs::exists(path));
  }
}

// An allowed URL reaches the opener script; a URL of another host is refused with its text; and
// naming a program with "with" is refused. The "opened" file holding only the first URL shows that
// neither refused call ran the script.
TEST_F(ChannelAccessTest, OpenUrlAppliesTheUrlScope) {
  EXPECT_EQ(
      call(kEditor, "plugin:opener|open_url", R"({"url":"https://orrendal.com/pricing"})").first,
      200);
  EXPECT_EQ(call(kEditor, "plugin:opener|open_url", R"({"url":"https://evil.example/"})"),
            (std::pair<int, std::string>{400, "Not allowed to open url https://evil.example/"}));
  EXPECT_EQ(
      call(kEditor, "plugin:opener|open_url", R"({"url":"https://orrendal.com/","with":"firefox"})")
          .first,
      400);
  std::ifstream opened(root / "opened");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(opened), {}),
            "https://orrendal.com/pricing\n");
}

}  // namespace
}  // namespace corlith
