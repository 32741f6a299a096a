// File commands against real temporary folders.
#include "corlith/services/fs_service.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "channel_fixture.hpp"
#include "corlith/services/resources_service.hpp"
#include "file_helpers.hpp"

namespace corlith {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::encode;
using testing::error_of;
using testing::json_request;
using testing::names_in;
using testing::slurp;
using testing::spit;

// Runs the fs commands with a path check that admits only paths under root/allowed and logs each
// path and scope list it receives, plus a shared resource table for open handles.
struct FsServiceTest : ::testing::Test {
  fs::path root;
  // Every path the check received, in order. Tests use it to show that malformed paths never
  // reached it.
  std::vector<std::string> checked;
  // Its address goes into requests that carry scopes, so last_scopes shows whether a command
  // passed them through.
  ScopeRecord granted;  // the record admission put in the calls
  std::vector<const ScopeRecord*> last_scopes;
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  CommandTable service;

  void SetUp() override {
    char tmpl[] = "/tmp/fs-service-XXXXXX";
    root = g_mkdtemp(tmpl);
    fs::create_directory(root / "allowed");
    fs::create_directory(root / "denied");
    // Admits by prefix including the trailing slash, so root/allowed itself and names like
    // root/allowed-x are refused. An admitted path is returned unchanged.
    auto check = [this](std::string_view path,
                        const std::vector<const ScopeRecord*>& ids) -> Result<std::string> {
      checked.emplace_back(path);
      last_scopes = ids;
      const std::string allowed = (root / "allowed").string() + "/";
      if (path.substr(0, allowed.size()) != allowed)
        return fail("forbidden path: " + std::string(path));
      return std::string(path);
    };
    // With an empty config the open command is left out, as the command-list test shows.
    service = fs_commands({check, resources});
  }
  void TearDown() override {
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root);
  }

  fs::path in_allowed(const std::string& name) const { return root / "allowed" / name; }

  // Sends the data as the body and the path percent-encoded in a header, as the page does. options
  // defaults to the text "undefined", and nullptr leaves that header out.
  CommandReply write(const std::string& command, const fs::path& path, std::string_view data,
                     const char* options = "undefined") {
    CommandRequest r;
    r.key = "plugin:fs|" + command;
    r.payload = Bytes(data.begin(), data.end());
    // The headers as the page sends them, decoded as the channel does.
    Headers sent = {{"path", encode(path.string())}};
    if (options) sent.emplace_back("options", options);
    // Decoding can fail before any command runs. That error comes back as the reply, so tests see
    // it like a command error.
    auto headers = decode_transport_headers(std::move(sent));
    if (!headers) return CommandReply::error(headers.error());
    r.headers = std::move(*headers);
    // The granted record's address lets last_scopes be compared by identity.
    r.scopes = {&granted};
    return call_command(service, command, std::move(r));
  }
  // These requests set no scopes, so the check receives an empty list, as the first test expects.
  CommandReply read(const std::string& command, nlohmann::json payload) {
    return call_command(service, command, json_request("plugin:fs|" + command, std::move(payload)));
  }
};

TEST_F(FsServiceTest, BinaryAndTextRoundTrips) {
  // The bytes include a NUL, 0xFF and CR LF, which a text or C-string path would alter. The
  // explicit length 9 keeps the leading NUL.
  const std::string binary("\x00\xff\x89PNG\r\n\x1a\n", 9);
  const auto file = in_allowed("image.png");
  EXPECT_FALSE(write("write_file", file, binary).failed());
  auto got = read("read_file", {{"path", file.string()}});
  ASSERT_NE(std::get_if<Bytes>(&got.value), nullptr) << error_of(got);
  EXPECT_EQ(std::get<Bytes>(got.value), Bytes(binary.begin(), binary.end()));
  EXPECT_EQ(last_scopes, std::vector<const ScopeRecord*>{});

  // A non-ASCII name with a space travels percent-encoded in the header, and the check must
  // receive it decoded.
  const auto doc = in_allowed("ü doc.drawio");
  EXPECT_FALSE(write("write_text_file", doc, "<mxfile>ä</mxfile>").failed());
  auto text = read("read_text_file", {{"path", doc.string()}});
  EXPECT_EQ(std::get<nlohmann::json>(text.value), "<mxfile>ä</mxfile>");
  EXPECT_EQ(checked.back(), doc.string()) << "the check sees the decoded path";

  // The PNG bytes are not valid UTF-8, so reading them as text fails and names the file.
  EXPECT_EQ(error_of(read("read_text_file", {{"path", file.string()}})),
            "file is not valid UTF-8 text: " + file.string());
}

TEST_F(FsServiceTest, OptionsHeader) {
  const auto file = in_allowed("a.txt");
  struct Case {
    const char* options;  // nullptr: no header
    const char* before;   // nullptr: no file
    const char* after;    // nullptr: error expected
  };
  // Each row gives the options header, the file before and the content after. "undefined", no
  // header, null, an array and {} all act as a plain replace; append joins; create false needs the
  // file to exist; createNew needs it absent; a wrongly typed value fails without touching the
  // file.
  const Case cases[] = {
      {"undefined", "old content", "new"},
      {nullptr, "old content", "new"},
      {"null", nullptr, "new"},
      {"[1,2]", "old", "new"},
      {"{}", "old content", "new"},
      {R"({"append":true})", "old|", "old|new"},
      {R"({"append":true})", nullptr, "new"},
      {R"({"create":false})", nullptr, nullptr},
      {R"({"create":false})", "old", "new"},
      {R"({"createNew":true})", "old", nullptr},
      {R"({"createNew":true})", nullptr, "new"},
      {R"({"append":"yes"})", "old", nullptr},
      {R"({"baseDir":1})", "old", nullptr},
  };
  for (const auto& c : cases) {
    const std::string label =
        std::string(c.options ? c.options : "(none)") + " / " + (c.before ? c.before : "(no file)");
    // Each case starts from its stated file state, so the previous case's file is removed first.
    fs::remove(file);
    if (c.before) spit(file, c.before);
    auto reply = write("write_text_file", file, "new", c.options);
    if (!c.after) {
      EXPECT_TRUE(reply.failed()) << label;
      if (c.before) {
        EXPECT_EQ(slurp(file), c.before) << label;
      } else {
        EXPECT_FALSE(fs::exists(file)) << label;
      }
      continue;
    }
    EXPECT_FALSE(reply.failed()) << label << ": " << error_of(reply);
    EXPECT_EQ(slurp(file), c.after) << label;
  }
  EXPECT_EQ(names_in(root / "allowed"), std::set<std::string>{"a.txt"}) << "no temporary file left";
}

TEST_F(FsServiceTest, ReplaceKeepsPermissionsAndSwapsInAWholeFile) {
  const auto file = in_allowed("doc.txt");
  spit(file, "old");
  ::chmod(file.c_str(), 0640);
  struct stat before {};
  ::stat(file.c_str(), &before);

  EXPECT_FALSE(write("write_file", file, "replacement").failed());
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino) << "the new content arrives by rename, never half-written";
  EXPECT_EQ(slurp(file), "replacement");
  EXPECT_EQ(names_in(root / "allowed"), std::set<std::string>{"doc.txt"});
}

TEST_F(FsServiceTest, FailedReplaceLeavesNoTemporaryFile) {
  // A non-empty folder where the file should go: everything succeeds up to the rename.
  const auto target = in_allowed("folder");
  fs::create_directory(target);
  spit(target / "inside", "keep");
  // Renaming a file over a non-empty folder fails. The error must mention the target, and the
  // folder's content must survive.
  auto reply = write("write_file", target, "data");
  EXPECT_TRUE(reply.failed());
  EXPECT_NE(error_of(reply).find(target.string()), std::string::npos) << error_of(reply);
  EXPECT_EQ(names_in(root / "allowed"), std::set<std::string>{"folder"});
  EXPECT_EQ(slurp(target / "inside"), "keep");
}

TEST_F(FsServiceTest, SymbolicLinkStaysALinkAndItsTargetGetsTheBytes) {
  const auto real = in_allowed("real.txt");
  const auto link = in_allowed("link.txt");
  spit(real, "old");
  // The write resolves the link, so the link file remains and real.txt receives the new bytes.
  fs::create_symlink(real, link);
  EXPECT_FALSE(write("write_file", link, "via link").failed());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "via link");
}

TEST_F(FsServiceTest, HardLinkedFileIsRewrittenInPlace) {
  const auto file = in_allowed("one.txt");
  spit(file, "old");
  fs::create_hard_link(file, in_allowed("two.txt"));
  // Replacing by rename would separate the two names. Rewriting in place lets two.txt see the new
  // bytes.
  EXPECT_FALSE(write("write_file", file, "shared").failed());
  EXPECT_EQ(slurp(in_allowed("two.txt")), "shared");
}

// The folder takes no new entries, so no temporary file can be made beside the target. The write
// must fall back to rewriting the existing file, which keeps its inode.
TEST_F(FsServiceTest, FolderThatCannotTakeANewFileIsWrittenInPlace) {
  const auto folder = in_allowed("locked");
  fs::create_directory(folder);
  const auto file = folder / "doc.txt";
  spit(file, "old content");
  ::chmod(file.c_str(), 0666);
  ::chmod(folder.c_str(), 0555);
  ::chmod(root.c_str(), 0755);
  ::chmod((root / "allowed").c_str(), 0755);
  struct stat before {};
  ::stat(file.c_str(), &before);

  // Root may create files anywhere, so the write runs as an unprivileged user then.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit 3 marks failure to drop privileges. The exit code carries the write result, because
    // expectations failing in the forked child are not seen by the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(write("write_file", file, "new").failed() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat after {};
  ::stat(file.c_str(), &after);
  // The same inode shows the file was rewritten in place, not replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(slurp(file), "new");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"doc.txt"});
}

TEST_F(FsServiceTest, PathHeaderIsDecodedAndChecked) {
  struct Case {
    const char* header;  // nullptr: no path header
    const char* error;
  };
  // Bad UTF-8 and a broken escape fail while decoding the header. A decoded NUL is refused with
  // the same text whichever step catches it.
  const Case cases[] = {
      {nullptr, "missing header: path"},
      {"%FF%FE", "invalid path header: not valid UTF-8"},
      {"%2Ftmp%2", "invalid path header: invalid percent-encoding"},
      {"%2Ftmp%2Fa%00b", "invalid path: contains a NUL byte"},
  };
  for (const auto& c : cases) {
    CommandRequest r;
    r.key = "plugin:fs|write_file";
    r.payload = Bytes{'x'};
    // Decoded as the channel does before the service sees it.
    auto headers = decode_transport_headers(c.header ? Headers{{"path", c.header}} : Headers{});
    // Cases that fail at decoding have their text checked there, and the command is not called.
    if (!headers) {
      EXPECT_EQ(headers.error(), c.error);
      continue;
    }
    r.headers = std::move(*headers);
    EXPECT_EQ(error_of(call_command(service, "write_file", std::move(r))), c.error);
  }
  // The read form carries the NUL inside a JSON string. The length 8 keeps the bytes after it.
  EXPECT_EQ(error_of(read("read_file", {{"path", std::string("/tmp/a\0b", 8)}})),
            "invalid path: contains a NUL byte");
  EXPECT_TRUE(checked.empty()) << "bad paths never reach the check";
}

TEST_F(FsServiceTest, RefusedPathsAreNeverTouched) {
  const auto outside = root / "denied" / "secret";
  spit(outside, "secret");
  EXPECT_EQ(error_of(write("write_file", outside, "overwritten")),
            "forbidden path: " + outside.string());
  EXPECT_EQ(slurp(outside), "secret");
  EXPECT_EQ(error_of(read("read_file", {{"path", outside.string()}})),
            "forbidden path: " + outside.string());
  EXPECT_EQ(names_in(root / "denied"), std::set<std::string>{"secret"});
  const auto created = root / "denied" / "new";
  // A create in a refused folder must leave no file; the reply itself is not inspected.
  write("write_text_file", created, "x");
  EXPECT_FALSE(fs::exists(created));
}

TEST_F(FsServiceTest, BadArgumentsGetClearTexts) {
  struct Case {
    const char* command;
    Payload payload;
    const char* error;
  };
  // For read_file, a JSON array and a byte body both fail as not an object, and a baseDir option
  // is refused. write_file needs the bytes as the body, not as JSON.
  const Case cases[] = {
      {"read_file", nlohmann::json::object(), "missing required key path"},
      {"read_file", nlohmann::json{{"path", 7}}, "invalid type for key path: expected a string"},
      {"read_file", nlohmann::json::array(),
       "invalid args for command plugin:fs|read_file: expected a JSON object"},
      {"read_file", Bytes{1, 2},
       "invalid args for command plugin:fs|read_file: expected a JSON object"},
      {"read_file", nlohmann::json{{"path", "/x"}, {"options", {{"baseDir", 6}}}},
       "base folders are not supported"},
      {"write_file", nlohmann::json{{"path", "/x"}},
       "invalid args for command plugin:fs|write_file: expected the file's bytes as the request "
       "body"},
  };
  for (const auto& c : cases) {
    CommandRequest r;
    r.key = std::string("plugin:fs|") + c.command;
    r.payload = c.payload;
    // Every case carries a valid path header, so only the payload shape or options can fail.
    r.headers = {{"path", "/x"}};
    EXPECT_EQ(error_of(call_command(service, c.command, std::move(r))), c.error) << c.command;
  }
  // A missing file reports the open failure with the system's error text.
  EXPECT_EQ(error_of(read("read_file", {{"path", in_allowed("missing").string()}})),
            "failed to open " + in_allowed("missing").string() + ": No such file or directory");
}

TEST_F(FsServiceTest, TheSixCommandsAllRunOnThePool) {
  std::set<std::string> names;
  for (const auto& [name, command] : service) {
    names.insert(name);
    // Every command in the table must be async.
    EXPECT_EQ(command.mode, CommandMode::async) << name;
  }
  EXPECT_EQ(names, (std::set<std::string>{"open", "read_file", "read_text_file", "write",
                                          "write_file", "write_text_file"}));
  EXPECT_EQ(fs_commands({}).count("open"), 0u) << "no resource table, no handles";
}

// Writing through a file handle: open, then write by resource id.
struct FileHandleTest : FsServiceTest {
  // A discarded value omits the options key entirely, which differs from an explicit null. Scopes
  // point at granted so the test can check that open passes them through.
  CommandReply open(const fs::path& path, nlohmann::json options,
                    const std::string& webview = "main") {
    nlohmann::json args = {{"path", path.string()}};
    if (!options.is_discarded()) args["options"] = std::move(options);
    auto request = json_request("plugin:fs|open", std::move(args));
    request.webview_label = webview;
    request.scopes = {&granted};
    return call_command(service, "open", std::move(request));
  }
  // The resource id that open answered, or 0.
  std::uint64_t opened(const fs::path& path, nlohmann::json options) {
    auto reply = open(path, std::move(options));
    const auto* id = std::get_if<nlohmann::json>(&reply.value);
    // Records a failure but still returns 0, so later steps run and fail on their own.
    EXPECT_TRUE(id && id->is_number_unsigned()) << error_of(reply);
    return id && id->is_number_unsigned() ? id->get<std::uint64_t>() : 0;
  }
  // The rid travels as a header and the bytes as the body. webview_label ties the id to one web
  // view.
  CommandReply write_to(const std::string& rid, std::string_view data,
                        const std::string& webview = "main") {
    CommandRequest r;
    r.key = "plugin:fs|write";
    r.payload = Bytes(data.begin(), data.end());
    r.headers = {{"rid", rid}};
    r.webview_label = webview;
    return call_command(service, "write", std::move(r));
  }
  // Counts this process's open descriptors through /proc, used to see each handle take and release
  // one.
  static std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  }
};

TEST_F(FileHandleTest, OptionsDecideWhereTheBytesGo) {
  const auto file = in_allowed("log.txt");
  // A discarded value makes open omit the options key.
  const auto none = nlohmann::json::value_t::discarded;
  struct Case {
    nlohmann::json options;
    const char* before;  // nullptr: no file
    const char* after;   // nullptr: error expected
    std::string error;
  };
  const std::string missing = "failed to open " + file.string() + ": No such file or directory";
  const std::string neither = "invalid open options: write or append must be set";
  // write alone overwrites from the start and keeps the rest of the old content; truncate clears
  // it first; append adds at the end. Without create a missing file fails, createNew refuses an
  // existing file, and setting neither write nor append is an error.
  const Case cases[] = {
      {{{"write", true}}, "old content", "new content", ""},
      {{{"write", true}, {"truncate", true}}, "old content", "new", ""},
      {{{"append", true}}, "old|", "old|new", ""},
      {{{"write", true}, {"append", true}}, "old|", "old|new", ""},
      {{{"write", true}}, nullptr, nullptr, missing},
      {{{"write", true}, {"create", true}}, nullptr, "new", ""},
      {{{"append", true}, {"create", true}}, nullptr, "new", ""},
      {{{"write", true}, {"createNew", true}}, nullptr, "new", ""},
      {{{"write", true}, {"createNew", true}},
       "old",
       nullptr,
       "failed to open " + file.string() + ": File exists"},
      {nlohmann::json(none), "old", nullptr, neither},
      {nullptr, "old", nullptr, neither},
      {nlohmann::json::object(), "old", nullptr, neither},
      {{{"create", true}}, nullptr, nullptr, neither},
      {{{"append", true}, {"truncate", true}},
       "old",
       nullptr,
       "invalid open options: truncate and append exclude each other"},
      {{{"read", true}, {"write", true}},
       "old",
       nullptr,
       "invalid open options: files open for writing only"},
      {{{"write", "yes"}},
       "old",
       nullptr,
       "invalid open options: invalid type for key write: expected a boolean"},
      {5, "old", nullptr, "invalid type for key options: expected an object"},
      {{{"write", true}, {"baseDir", 1}}, "old", nullptr, "base folders are not supported"},
  };
  for (const auto& c : cases) {
    const std::string label = c.options.dump() + " / " + (c.before ? c.before : "(no file)");
    // Each case starts clean, and a failed case must leave the file as it was or still absent.
    fs::remove(file);
    if (c.before) spit(file, c.before);
    auto reply = open(file, c.options);
    if (!c.after) {
      EXPECT_EQ(error_of(reply), c.error) << label;
      if (c.before) {
        EXPECT_EQ(slurp(file), c.before) << label;
      } else {
        EXPECT_FALSE(fs::exists(file)) << label;
      }
      continue;
    }
    ASSERT_FALSE(reply.failed()) << label << ": " << error_of(reply);
    // The reply is the resource id as a JSON number; it is sent back as decimal text in the rid
    // header.
    const auto rid = std::to_string(std::get<nlohmann::json>(reply.value).get<std::uint64_t>());
    // write answers the number of bytes written, 3 for "new".
    EXPECT_EQ(std::get<nlohmann::json>(write_to(rid, "new").value), 3) << label;
    EXPECT_EQ(slurp(file), c.after) << label;
  }
  // Only the last open call is visible here, and it passed the granted record through.
  EXPECT_EQ(last_scopes, std::vector<const ScopeRecord*>{&granted})
      << "open is checked under its grant";
}

TEST_F(FileHandleTest, WritesFollowEachOtherAndCountTheirBytes) {
  const auto file = in_allowed("stream.bin");
  // Each write continues where the previous one ended. An empty write answers 0, and binary bytes
  // pass unchanged.
  const auto rid = std::to_string(opened(file, {{"write", true}, {"create", true}}));
  const std::string binary("\x00\xff\x01", 3);
  EXPECT_EQ(std::get<nlohmann::json>(write_to(rid, "head|").value), 5);
  EXPECT_EQ(std::get<nlohmann::json>(write_to(rid, "").value), 0);
  EXPECT_EQ(std::get<nlohmann::json>(write_to(rid, binary).value), 3);
  EXPECT_EQ(slurp(file), "head|" + binary);
}

TEST_F(FileHandleTest, RefusedPathsAreNeitherOpenedNorCreated) {
  const auto outside = root / "denied" / "new.txt";
  EXPECT_EQ(error_of(open(outside, {{"write", true}, {"create", true}})),
            "forbidden path: " + outside.string());
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(error_of(open(in_allowed(std::string("a\0b", 3)), {{"write", true}})),
            "invalid path: contains a NUL byte");
}

TEST_F(FileHandleTest, ABadResourceIdOrBodyGetsAClearText) {
  const auto rid = opened(in_allowed("a.txt"), {{"write", true}, {"create", true}});
  // rid + 1 was never handed out, so it is a well-formed but unknown id.
  const std::string other = std::to_string(rid + 1);
  const std::string invalid_header = "invalid rid header: expected a resource id";
  struct Case {
    std::optional<std::string> header;  // none: no rid header
    std::string error;
  };
  // Only plain decimal digits parse. Empty text, signs, a leading space, trailing text and a value
  // too large for 64 bits are all malformed.
  const Case cases[] = {
      {std::nullopt, "missing header: rid"},
      {"", invalid_header},
      {"abc", invalid_header},
      {"-1", invalid_header},
      {"+1", invalid_header},
      {" 1", invalid_header},
      {"1x", invalid_header},
      {"99999999999999999999999", invalid_header},
      {other, "resource id " + other + " is invalid"},
  };
  for (const auto& c : cases) {
    CommandRequest r;
    r.key = "plugin:fs|write";
    r.payload = Bytes{'x'};
    if (c.header) r.headers = {{"rid", *c.header}};
    r.webview_label = "main";
    EXPECT_EQ(error_of(call_command(service, "write", std::move(r))), c.error)
        << c.header.value_or("(none)");
  }
  // A JSON body is refused even with a valid rid header.
  CommandRequest as_json = json_request("plugin:fs|write", {{"rid", rid}});
  as_json.headers = {{"rid", std::to_string(rid)}};
  EXPECT_EQ(error_of(call_command(service, "write", std::move(as_json))),
            "invalid args for command plugin:fs|write: expected the bytes as the request body");
  EXPECT_EQ(error_of(write_to(std::to_string(rid), "x", "other")),
            "resource id " + std::to_string(rid) + " is invalid")
      << "a web view reaches only its own resources";
  // None of the refused writes reached the file, which open created empty.
  EXPECT_EQ(slurp(in_allowed("a.txt")), "");
}

TEST_F(FileHandleTest, CloseAndANewPageReleaseTheDescriptors) {
  // close belongs to the resources commands but shares the same table, so it releases handles made
  // by the fs open.
  const CommandTable closer = resources_commands(resources);
  auto close = [&](nlohmann::json args, const std::string& webview = "main") {
    auto request = json_request("plugin:resources|close", std::move(args));
    request.webview_label = webview;
    return call_command(closer, "close", std::move(request));
  };
  const std::size_t before = open_descriptors();
  const auto first = opened(in_allowed("one.txt"), {{"write", true}, {"create", true}});
  const auto second = opened(in_allowed("two.txt"), {{"write", true}, {"create", true}});
  // Each open handle holds one descriptor.
  EXPECT_EQ(open_descriptors(), before + 2);

  // Closing from another web view fails and leaves the handle open, as the count after the real
  // close shows.
  EXPECT_EQ(error_of(close({{"rid", first}}, "other")),
            "resource id " + std::to_string(first) + " is invalid");
  EXPECT_FALSE(close({{"rid", first}}).failed());
  EXPECT_EQ(open_descriptors(), before + 1);
  // A second close of the same id fails, as does a later write to it.
  EXPECT_EQ(error_of(close({{"rid", first}})),
            "resource id " + std::to_string(first) + " is invalid");
  EXPECT_EQ(error_of(write_to(std::to_string(first), "late")),
            "resource id " + std::to_string(first) + " is invalid");
  // -1 is a JSON number but not an unsigned one, so it fails the type check.
  EXPECT_EQ(error_of(close({{"rid", -1}})),
            "invalid type for key rid: expected an unsigned integer");
  EXPECT_EQ(error_of(close(nlohmann::json::object())), "missing required key rid");

  // Forgetting the web view closes its remaining handle, bringing the count back to where it
  // started.
  resources->forget_webview("main");
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(error_of(write_to(std::to_string(second), "late")),
            "resource id " + std::to_string(second) + " is invalid");
}

TEST_F(FileHandleTest, AWriteInFlightKeepsItsFileUntilItEnds) {
  const auto file = in_allowed("held.txt");
  const auto rid = opened(file, {{"write", true}, {"create", true}});
  // held keeps its own reference, so closing the id removes it from the table while the file stays
  // open for this write.
  auto held = resources->get("main", rid);
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(resources->close("main", rid).ok());
  auto* open_file = dynamic_cast<OpenFile*>(held->get());
  ASSERT_NE(open_file, nullptr);
  // write answers a result holding the byte count; both bytes land in the file after the close.
  EXPECT_EQ(*open_file->write(Bytes{'o', 'k'}), 2u);
  EXPECT_EQ(slurp(file), "ok");
}

}  // namespace
}  // namespace corlith
