// The channel's request format: key check, command key, payload kinds, parts, replies.
#include "corlith/ipc/channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel_fixture.hpp"
#include "corlith/base/utf8.hpp"
#include "generated/host_scripts.hpp"

namespace corlith {
namespace {

using nlohmann::json;
using testing::QueuedExecutors;

constexpr const char* kKey = "0123456789abcdefghij";

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

SchemeRequest post(std::string path, Bytes body, Headers headers = {}, bool with_key = true) {
  SchemeRequest r;
  r.method = "POST";
  r.path = std::move(path);
  r.body = std::move(body);
  r.headers = std::move(headers);
  if (with_key) r.headers.emplace_back("Corlith-Invoke-Key", kKey);
  r.origin = "https://tracel.orrendal.com";
  r.window_label = "main";
  r.webview_label = "main";
  return r;
}

void drop_header(SchemeRequest& r, std::string_view name) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
}

SchemeRequest json_post(std::string key, std::string body) {
  return post("/" + key, bytes_of(body), {{"Content-Type", "application/json"}});
}

// One part of a payload of `count` parts as long as this one (unless `total` says otherwise).
SchemeRequest part(std::string id, int index, int count, std::string bytes,
                   std::string webview = "main", std::size_t total = 0) {
  if (total == 0) total = bytes.size() * static_cast<std::size_t>(count);
  auto r = post("/corlith%3Achannel%7Cdata", bytes_of(bytes),
                {{"content-type", "application/octet-stream"},
                 {"corlith-transfer", id},
                 {"corlith-part", std::to_string(index)},
                 {"corlith-parts", std::to_string(count)},
                 {"corlith-total", std::to_string(total)}});
  r.webview_label = std::move(webview);
  return r;
}

SchemeRequest joined_command(std::string id, int count, std::string webview = "main") {
  auto r = post("/plugin%3Atest%7Cecho", {},
                {{"content-type", "application/octet-stream"},
                 {"corlith-transfer", id},
                 {"corlith-parts", std::to_string(count)}});
  r.webview_label = std::move(webview);
  return r;
}

// A channel with one service "test" whose "echo" returns what it got, admitting everything.
struct ChannelTest : ::testing::Test {
  QueuedExecutors exec;
  std::vector<CommandRequest> seen;
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<Channel> channel;

  void SetUp() override {
    CommandTables tables;
    CommandTable test;
    test.emplace("echo", sync_command([this](const CommandRequest& r) {
                   seen.push_back(r);
                   if (const Bytes* raw = r.raw()) return CommandReply::bytes(*raw);
                   return CommandReply::ok(*r.json());
                 }));
    tables["test"] = std::move(test);
    auto admit = [](std::string_view, std::string_view, std::string_view,
                    const PageOrigin&) -> Result<std::vector<Grant>> {
      return std::vector<Grant>{Grant{}};
    };
    channel =
        std::make_unique<Channel>(kKey, std::move(tables), exec.seams(admit),
                                  std::vector<std::string>{"corlith"}, [this] { return now; });
  }

  SchemeResponse send(SchemeRequest request) {
    std::vector<SchemeResponse> responses;
    channel->handle(std::move(request),
                    [&](SchemeResponse r) { responses.push_back(std::move(r)); });
    exec.run_all();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? SchemeResponse{} : std::move(responses.front());
  }
};

TEST_F(ChannelTest, KeyIsCheckedBeforeAnythingElse) {
  struct Case {
    const char* name;
    Headers headers;
  };
  const Case cases[] = {
      {"missing", {{"content-type", "application/json"}}},
      {"wrong", {{"corlith-invoke-key", "0123456789abcdefghiJ"}}},
      {"prefix", {{"corlith-invoke-key", "0123456789"}}},
      {"empty", {{"corlith-invoke-key", ""}}},
  };
  for (const auto& c : cases) {
    auto r = post("/plugin%3Atest%7Cecho", bytes_of("{}"), c.headers, false);
    auto response = send(std::move(r));
    EXPECT_EQ(response.status, 403) << c.name;
    EXPECT_NE(find_header(response.headers, "access-control-allow-origin"), nullptr) << c.name;
    EXPECT_EQ(text_of(response.body), "invalid invoke key") << c.name;
  }
  EXPECT_TRUE(seen.empty()) << "no command may run without the key";
  // The data command is key-checked too, and keeps nothing.
  auto data = part("t1", 0, 1, "x");
  data.headers.pop_back();
  EXPECT_EQ(send(std::move(data)).status, 403);
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

TEST_F(ChannelTest, JsonPayloadReachesTheCommandWithoutTheKeyHeader) {
  auto response = send(json_post("plugin%3Atest%7Cecho", R"({"path":"/tmp/ü"})"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json");
  // Without these two headers the page's fetch could not read the answer.
  EXPECT_EQ(response.headers,
            (Headers{{"Content-Type", "application/json"},
                     {"Access-Control-Allow-Origin", "https://tracel.orrendal.com"}}));
  EXPECT_EQ(json::parse(text_of(response.body)), json({{"path", "/tmp/ü"}}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key, "plugin:test|echo");
  EXPECT_EQ(find_header(seen[0].headers, kInvokeKeyHeader), nullptr);
  EXPECT_FALSE(seen[0].origin.local);
  ASSERT_TRUE(seen[0].origin.url);
  EXPECT_EQ(seen[0].origin.url->href(), "https://tracel.orrendal.com/");
}

TEST_F(ChannelTest, RawBodyArrivesByteForByteAndComesBackRaw) {
  const Bytes body{0x00, 0xff, 0xfe, 0x80, 0x0a};
  auto response =
      send(post("/plugin%3Atest%7Cecho", body, {{"Content-Type", "application/octet-stream"}}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/octet-stream");
  EXPECT_EQ(response.body, body);
}

TEST_F(ChannelTest, BadRequestsGetAClearErrorAndRunNothing) {
  struct Case {
    const char* name;
    SchemeRequest request;
    const char* error_start;
  };
  auto get = json_post("plugin%3Atest%7Cecho", "{}");
  get.method = "GET";
  const Case cases[] = {
      {"malformed json", json_post("plugin%3Atest%7Cecho", R"({"path":)"), "invalid JSON payload"},
      {"invalid utf-8 in json", json_post("plugin%3Atest%7Cecho", "{\"p\":\"\xff\"}"),
       "invalid JSON payload"},
      {"invalid utf-8 in key", json_post("plugin%3Atest%7C%FF", "{}"),
       "invalid command name: not valid UTF-8"},
      {"broken escape in key", json_post("plugin%3Atest%7", "{}"),
       "invalid command name: invalid percent-encoding"},
      {"empty key", json_post("", "{}"), "invalid command name: empty"},
      {"text body", post("/plugin%3Atest%7Cecho", bytes_of("hi"), {{"content-type", "text/plain"}}),
       "unsupported content type: text/plain"},
      {"not a post", std::move(get), "method not allowed: GET"},
  };
  for (const auto& c : cases) {
    auto response = send(c.request);
    EXPECT_EQ(response.status, 400) << c.name;
    EXPECT_EQ(text_of(response.body).rfind(c.error_start, 0), 0u)
        << c.name << ": " << text_of(response.body);
  }
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelTest, EmptyJsonBodyIsAnEmptyObject) {
  auto response = send(json_post("plugin%3Atest%7Cecho", ""));
  EXPECT_EQ(json::parse(text_of(response.body)), json::object());
}

TEST_F(ChannelTest, PartsAreJoinedInIndexOrderWhateverOrderTheyArrive) {
  for (int index : {2, 0, 3, 1}) {
    auto response =
        send(part("abc", index, 4, std::string(1, static_cast<char>('a' + index)) + "|"));
    ASSERT_EQ(response.status, 200) << text_of(response.body);
  }
  auto response = send(joined_command("abc", 4));
  EXPECT_EQ(text_of(response.body), "a|b|c|d|");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

TEST_F(ChannelTest, AMissingPartFailsTheCallAndRunsNothing) {
  send(part("abc", 0, 3, "a"));
  send(part("abc", 2, 3, "c"));
  auto response = send(joined_command("abc", 3));
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(text_of(response.body), "missing channel data part");
  EXPECT_TRUE(seen.empty());
  // The transfer is gone: a late part cannot complete it.
  send(part("abc", 1, 3, "b"));
  EXPECT_EQ(send(joined_command("abc", 3)).status, 400);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelTest, PartsOfOneWebViewCannotBeClaimedByAnother) {
  send(part("abc", 0, 1, "secret", "other"));
  EXPECT_EQ(send(joined_command("abc", 1, "main")).status, 400);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelTest, ContradictingPartsDropTheTransfer) {
  send(part("abc", 0, 2, "a"));
  auto clash = send(part("abc", 1, 3, "b"));  // another count
  EXPECT_EQ(clash.status, 400);
  send(part("abc", 1, 2, "b"));
  EXPECT_EQ(send(joined_command("abc", 2)).status, 400);

  send(part("dup", 0, 2, "a"));
  EXPECT_EQ(send(part("dup", 0, 2, "a")).status, 400);  // the same index twice
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

TEST_F(ChannelTest, BadPartHeadersAreRefused) {
  struct Case {
    const char* name;
    SchemeRequest request;
  };
  auto no_id = part("abc", 0, 1, "a");
  no_id.headers.erase(no_id.headers.begin() + 1);
  auto as_json = part("abc", 0, 1, "{}");
  as_json.headers.front().second = "application/json";
  auto no_total = part("abc", 0, 1, "a");
  drop_header(no_total, "corlith-total");
  const Case cases[] = {
      {"no total", std::move(no_total)},
      {"a total too small for every part to hold a byte", part("abc", 0, 2, "a", "main", 1)},
      {"a total past the largest payload",
       part("abc", 0, 1, "a", "main", PartStore::kMaxTotal + 1)},
      {"index past count", part("abc", 2, 2, "a")},
      {"zero parts", part("abc", 0, 0, "a")},
      {"id with a slash", part("a/b", 0, 1, "a")},
      {"no id", std::move(no_id)},
      {"json part", std::move(as_json)},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.request).status, 400) << c.name;
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

TEST_F(ChannelTest, APartOfAnotherLengthThanItsSpanDropsTheTransfer) {
  // Three parts of 10 bytes: spans of 4, 4 and 2.
  EXPECT_EQ(send(part("abc", 2, 3, "xyz", "main", 10)).status, 400);
  EXPECT_EQ(channel->parts().transfers(), 0u);
  send(part("abc", 0, 3, "abcd", "main", 10));
  send(part("abc", 1, 3, "efgh", "main", 10));
  send(part("abc", 2, 3, "ij", "main", 10));
  EXPECT_EQ(text_of(send(joined_command("abc", 3)).body), "abcdefghij");
}

TEST_F(ChannelTest, AHeadThatFailsIsRefusedBeforeItsBodyIsRead) {
  auto keyless = json_post("plugin%3Atest%7Cecho", "{}");
  drop_header(keyless, "Corlith-Invoke-Key");
  auto wrong_key = json_post("plugin%3Atest%7Cecho", "{}");
  wrong_key.headers.back().second = "01234567890123456789";
  auto put = json_post("plugin%3Atest%7Cecho", "{}");
  put.method = "PUT";
  send(part("abc", 0, 2, "a"));
  struct Case {
    const char* name;
    SchemeRequest head;
    int status;
    std::string text;
  } cases[] = {
      {"no key", std::move(keyless), 403, "invalid invoke key"},
      {"a wrong key", std::move(wrong_key), 403, "invalid invoke key"},
      {"another method", std::move(put), 400, "method not allowed: PUT"},
      {"a bad command name", json_post("plugin%3Atest%7", "{}"), 400,
       "invalid command name: invalid percent-encoding"},
      {"an empty command name", json_post("", "{}"), 400, "invalid command name: empty"},
      {"bad part headers", part("abc", 2, 2, "a"), 400, "invalid channel data part index"},
      {"a part that contradicts its transfer", part("abc", 1, 3, "b"), 400,
       "inconsistent channel data part"},
  };
  for (const auto& c : cases) {
    BodyPlan plan = channel->plan_body(c.head);
    ASSERT_TRUE(plan.refusal) << c.name;
    EXPECT_FALSE(plan.place) << c.name;
    EXPECT_EQ(plan.refusal->status, c.status) << c.name;
    EXPECT_EQ(text_of(plan.refusal->body), c.text) << c.name;
    EXPECT_NE(std::ranges::find(plan.refusal->headers,
                                std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                    "https://tracel.orrendal.com"}),
              plan.refusal->headers.end())
        << c.name;
  }
  // The contradicting part dropped its transfer; nothing starts one anew.
  EXPECT_EQ(channel->parts().transfers(), 0u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelTest, APartReadIntoItsPlaceIsJoinedWithoutItsBody) {
  auto head = part("abc", 1, 2, "", "main", 6);
  auto command = channel->plan_body(json_post("plugin%3Atest%7Cecho", "{}"));
  EXPECT_FALSE(command.refusal || command.place);
  EXPECT_EQ(channel->parts().transfers(), 0u);

  auto place = channel->plan_body(head).place;
  ASSERT_TRUE(place);
  EXPECT_EQ(place->offset, 3u);
  ASSERT_EQ(place->length, 3u);
  std::memcpy(place->data(), "def", 3);
  head.placed = 3;
  EXPECT_EQ(send(head).status, 200);
  send(part("abc", 0, 2, "abc"));
  EXPECT_EQ(text_of(send(joined_command("abc", 2)).body), "abcdef");

  // A body that ran past its place (the reader stops one byte beyond) is refused.
  auto again = part("xyz", 0, 1, "", "main", 4);
  ASSERT_TRUE(channel->plan_body(again).place);
  again.placed = 5;
  EXPECT_EQ(send(again).status, 400);
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

TEST_F(ChannelTest, StalePartsAreDropped) {
  send(part("old", 0, 2, "a"));
  now += PartStore::kLifetime + std::chrono::seconds(1);
  send(part("new", 0, 1, "b"));
  EXPECT_EQ(channel->parts().transfers(), 1u);
  send(part("old", 1, 2, "b"));
  EXPECT_EQ(send(joined_command("old", 2)).status, 400);
}

TEST_F(ChannelTest, ForgottenWebViewLosesItsParts) {
  send(part("abc", 0, 2, "a"));
  channel->forget_webview("main");
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

TEST(ChannelSeams, AThrowingSeamStillGetsExactlyOneResponse) {
  QueuedExecutors exec;
  CommandTables tables;
  tables["test"] = {};
  auto seams = exec.seams([](std::string_view key, std::string_view, std::string_view,
                             const PageOrigin&) -> Result<std::vector<Grant>> {
    if (key == "plugin:test|x") throw std::runtime_error("table unavailable");
    return std::vector<Grant>{Grant{}};
  });
  Channel channel(kKey, std::move(tables), seams);
  std::vector<SchemeResponse> responses;
  channel.handle(json_post("plugin%3Atest%7Cx", "{}"),
                 [&](SchemeResponse r) { responses.push_back(std::move(r)); });
  exec.run_all();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].status, 500);
  EXPECT_EQ(text_of(responses[0].body), "channel failure: table unavailable");
}

TEST(PageOrigin, LocalSchemesAndRemoteUrls) {
  const std::vector<std::string> local{"corlith"};
  struct Case {
    const char* header;
    bool local;
    const char* url;  // nullptr: no URL
  };
  const Case cases[] = {
      {"corlith://localhost", true, nullptr},
      {"https://orrendal.com", false, "https://orrendal.com/"},
      {"https://tracel.orrendal.com:8443", false, "https://tracel.orrendal.com:8443/"},
      // A scheme that merely starts like a local one stays remote; an opaque origin has no URL.
      {"corlithx://localhost", false, "corlithx://localhost/"},
      {"null", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    auto origin = page_origin(c.header, local);
    EXPECT_EQ(origin.local, c.local) << c.header;
    EXPECT_EQ(origin.url ? origin.url->href() : std::string("(none)"), c.url ? c.url : "(none)")
        << c.header;
  }
}

TEST(Replies, ErrorsAreTextAndJsonNeverThrowsOnBadUtf8) {
  auto error = to_response(CommandReply::error("forbidden path: /etc/passwd"));
  EXPECT_EQ(error.status, 400);
  EXPECT_EQ(error.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(text_of(error.body), "forbidden path: /etc/passwd");

  auto null_reply = to_response(CommandReply::ok());
  EXPECT_EQ(text_of(null_reply.body), "null");
  auto odd = to_response(CommandReply::ok(std::string("a\xff")));
  EXPECT_EQ(odd.status, 200);
  EXPECT_TRUE(utf8_is_valid(text_of(odd.body)));
}

TEST(InternalsScript, EmbeddedScriptSpeaksTheChannelsFormat) {
  const std::string script = render_internals_script(HOST_INTERNALS_SCRIPT, kKey);
  EXPECT_NE(script.find(std::string("const KEY = \"") + kKey + "\";"), std::string::npos);
  EXPECT_EQ(script.find("__CORLITH_INVOKE_KEY__"), std::string::npos);
  for (std::string_view name :
       {kInvokeKeyHeader, kTransferHeader, kPartHeader, kPartsHeader, kChannelDataCommand}) {
    EXPECT_NE(script.find("'" + std::string(name) + "'"), std::string::npos) << name;
  }
  EXPECT_NE(script.find("'" + std::string(kIpcScheme) + "://localhost/'"), std::string::npos);
}

TEST(InternalsScript, KeyIsWrittenAsAStringLiteral) {
  const std::string script = "const KEY = __CORLITH_INVOKE_KEY__; // __CORLITH_INVOKE_KEY__";
  EXPECT_EQ(render_internals_script(script, "ab\"c"), "const KEY = \"ab\\\"c\"; // \"ab\\\"c\"");
}

}  // namespace
}  // namespace corlith
