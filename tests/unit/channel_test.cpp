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

// The channel is built with this 20-character key. `post` attaches it unless told not to.
constexpr const char* kKey = "0123456789abcdefghij";

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Every request comes from the remote page origin, in the "main" window and web view. The key
// header is appended last, so tests that pop or edit `headers.back()` act on the key.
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

// Matches header names exactly, case included, as they were added here.
void drop_header(SchemeRequest& r, std::string_view name) {
  std::erase_if(r.headers, [&](const auto& h) { return h.first == name; });
}

// The caller passes the command key already percent-encoded; only the leading "/" is added here.
SchemeRequest json_post(std::string key, std::string body) {
  return post("/" + key, bytes_of(body), {{"Content-Type", "application/json"}});
}

// One part of a payload of `count` parts as long as this one (unless `total` says otherwise),
// sent as the command at `path` itself.
SchemeRequest part(std::string id, int index, int count, std::string bytes,
                   std::string webview = "main", std::size_t total = 0,
                   std::string path = "/plugin%3Atest%7Cecho") {
  // By default the total is this part's length times the count, so every part has the same length.
  // The content-type header comes first and the transfer id second; tests rely on that order when
  // they edit headers by position.
  if (total == 0) total = bytes.size() * static_cast<std::size_t>(count);
  auto r = post(std::move(path), bytes_of(bytes),
                {{"content-type", "application/octet-stream"},
                 {"corlith-transfer", id},
                 {"corlith-part", std::to_string(index)},
                 {"corlith-parts", std::to_string(count)},
                 {"corlith-total", std::to_string(total)}});
  r.webview_label = std::move(webview);
  return r;
}

// A sink that keeps what lands in it and says what happened to it.
struct RecordingSink : PartSink {
  // Filled with '.' up to the total, so any span nothing was written to shows up in the final
  // text.
  std::string bytes;
  // Offsets in the order the writes arrived.
  std::vector<std::uint64_t> offsets;
  bool discarded = false;
  // When set, every later write fails with this text instead of storing anything.
  std::optional<std::string> refuse_with;
  explicit RecordingSink(std::size_t total) : bytes(total, '.') {}
  Status write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    if (refuse_with) return fail(*refuse_with);
    offsets.push_back(offset);
    bytes.replace(offset, size, reinterpret_cast<const char*>(data), size);
    return {};
  }
  void discard() noexcept override { discarded = true; }
};

// A channel with one service "test" whose "echo" returns what it got, admitting everything.
struct ChannelTest : ::testing::Test {
  QueuedExecutors exec;
  // Every request that reached a handler; an empty list means no command ran.
  std::vector<CommandRequest> seen;
  // The clock handed to the Channel; tests move it forward to age transfers past their lifetime.
  std::chrono::steady_clock::time_point now{};
  std::unique_ptr<Channel> channel;

  // The sinks that "test|sink" opened, with the requests it opened them for.
  std::vector<std::shared_ptr<RecordingSink>> sinks;
  std::vector<CommandRequest> opened_for;
  ScopeRecord granted;  // what admission hands every admitted call
  // Set by a test that tells admissions apart: the n-th one hands the n-th record instead.
  std::vector<ScopeRecord> per_admission;
  // Counts every call to admit, refused ones included, and gives each call its index into
  // `per_admission`.
  std::size_t admissions = 0;

  // "echo" answers raw bytes with raw bytes and JSON with the same JSON. "sink" answers with the
  // text its RecordingSink gathered, or fails if the request has no such sink. Its open_sink
  // records each request, refuses with the text of a "refuse" header, and otherwise makes a sink
  // the size of the total.
  void SetUp() override {
    CommandTables tables;
    CommandTable test;
    test.emplace("echo", sync_command([this](const CommandRequest& r) {
                   seen.push_back(r);
                   if (const Bytes* raw = r.raw()) return CommandReply::bytes(*raw);
                   return CommandReply::ok(*r.json());
                 }));
    Command sink = sync_command([this](const CommandRequest& r) -> Result<CommandReply> {
      seen.push_back(r);
      auto* got = dynamic_cast<RecordingSink*>(r.sunk());
      if (!got) return fail("no sink");
      return CommandReply::ok(got->bytes);
    });
    sink.open_sink = [this](const CommandRequest& r,
                            std::uint64_t total) -> Result<std::shared_ptr<PartSink>> {
      opened_for.push_back(r);
      if (const std::string* refuse = find_header(r.headers, "refuse")) return fail(*refuse);
      sinks.push_back(std::make_shared<RecordingSink>(total));
      return std::shared_ptr<PartSink>(sinks.back());
    };
    test.emplace("sink", std::move(sink));
    tables["test"] = std::move(test);
    // "plugin:test|secret" is refused; every other command is admitted with one scope record.
    auto admit = [this](std::string_view key, std::string_view, std::string_view,
                        const PageOrigin&) -> Result<std::vector<Grant>> {
      // The index is taken before the refusal check, so per_admission[n] stays lined up with the
      // n-th call even when some calls are refused.
      const std::size_t n = admissions++;
      if (key == "plugin:test|secret") return fail(not_allowed_text(key));
      return std::vector<Grant>{Grant{n < per_admission.size() ? &per_admission[n] : &granted}};
    };
    // "corlith" is the one local scheme, and the clock lambda lets tests control time for transfer
    // expiry.
    channel =
        std::make_unique<Channel>(kKey, std::move(tables), exec.seams(admit),
                                  std::vector<std::string>{"corlith"}, [this] { return now; });
  }

  // Expects exactly one response per request once all queued work has run. If none came, it
  // returns an empty response so the test goes on to report the failures.
  SchemeResponse send(SchemeRequest request) {
    std::vector<SchemeResponse> responses;
    channel->handle(std::move(request),
                    [&](SchemeResponse r) { responses.push_back(std::move(r)); });
    exec.run_all();
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? SchemeResponse{} : std::move(responses.front());
  }

  // A part as the window layer hands it on: its head planned, its body read into the place.
  SchemeRequest planned_and_read(SchemeRequest request) {
    Bytes body = std::move(request.body);
    request.body.clear();
    BodyPlan plan = channel->plan_body(request);
    EXPECT_TRUE(plan.part);
    if (plan.part) testing::read_into_place(request, std::move(*plan.part), text_of(body));
    return request;
  }
};

// A missing key, a key differing in the case of one character, a prefix of the key and an empty
// key each get 403. The reply still carries the allow-origin header so the page can read the
// error.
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
  // Removes the key, because `post` appended it after the part headers.
  data.headers.pop_back();
  EXPECT_EQ(send(std::move(data)).status, 403);
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

// The handler sees the decoded key "plugin:test|echo", sees no key header, and sees the origin
// parsed as a remote URL with a trailing slash.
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

// A NUL byte and bytes that are not valid UTF-8 must come back unchanged, with an octet-stream
// content type.
TEST_F(ChannelTest, RawBodyArrivesByteForByteAndComesBackRaw) {
  const Bytes body{0x00, 0xff, 0xfe, 0x80, 0x0a};
  auto response =
      send(post("/plugin%3Atest%7Cecho", body, {{"Content-Type", "application/octet-stream"}}));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/octet-stream");
  EXPECT_EQ(response.body, body);
}

// Each case must answer 400 with a message that starts with the listed text (rfind at 0 checks the
// start). "%7" is a cut-off escape, and "%FF" decodes to a byte that is not valid UTF-8.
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

// Parts 2, 0 and 3 are only accepted. Part 1 completes the transfer and runs the command once,
// with the bodies joined by index: "a|b|c|d|". The transfer is then gone.
TEST_F(ChannelTest, PartsAreJoinedInIndexOrderAndTheLastOneRunsTheCommand) {
  for (int index : {2, 0, 3}) {
    // Part n carries its letter and a bar; for example, index 2 sends "c|".
    auto response =
        send(part("abc", index, 4, std::string(1, static_cast<char>('a' + index)) + "|"));
    ASSERT_EQ(response.status, kPartAcceptedStatus) << text_of(response.body);
  }
  EXPECT_TRUE(seen.empty());
  auto response = send(part("abc", 1, 4, "b|"));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(text_of(response.body), "a|b|c|d|");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].scopes, std::vector<const ScopeRecord*>{&granted}) << "admitted as the command";
  EXPECT_EQ(channel->parts().transfers(), 0u);
}

// Transfers are keyed by web view as well as by id, so the same id from "other" makes a second
// transfer rather than completing the first.
TEST_F(ChannelTest, IncompleteOrForeignPartsRunNothing) {
  EXPECT_EQ(send(part("abc", 0, 3, "a")).status, kPartAcceptedStatus);
  EXPECT_EQ(send(part("abc", 2, 3, "c")).status, kPartAcceptedStatus);
  // The same id from another web view is a transfer of its own, which completes nothing here.
  EXPECT_EQ(send(part("abc", 1, 3, "b", "other")).status, kPartAcceptedStatus);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(channel->parts().transfers(), 2u);
}

// After part 0 of 2 opens a sink, each clash (count, total, repeated index, command, header or
// origin) must answer 400, discard the sink and drop the transfer. A late part of that id then
// gets "inconsistent channel data part" without opening a new sink.
TEST_F(ChannelTest, ContradictingPartsDropTheTransferAndItsLatePartsStartNothing) {
  auto as_secret = part("abc", 1, 2, "b", "main", 0, "/plugin%3Atest%7Csecret");
  auto sink_part = [](int index, int count, std::size_t total = 0) {
    return part("abc", index, count, "x", "main", total, "/plugin%3Atest%7Csink");
  };
  auto other_path = sink_part(1, 2);
  other_path.headers.emplace_back("path", "%2Fother");
  auto from_iframe = sink_part(1, 2);
  from_iframe.origin = "https://evil.example";
  struct Case {
    const char* name;
    SchemeRequest clash;
  } cases[] = {
      {"another count", sink_part(1, 3)},        {"another size", sink_part(1, 2, 3)},
      {"the same index twice", sink_part(0, 2)}, {"another command", part("abc", 1, 2, "x")},
      {"another header", std::move(other_path)}, {"another origin", std::move(from_iframe)},
  };
  for (auto& c : cases) {
    ASSERT_EQ(send(sink_part(0, 2)).status, kPartAcceptedStatus) << c.name;
    // The first part opened the sink; the clash discards it.
    auto clash = send(std::move(c.clash));
    EXPECT_EQ(clash.status, 400) << c.name;
    ASSERT_FALSE(sinks.empty());
    EXPECT_TRUE(sinks.back()->discarded) << c.name;
    EXPECT_EQ(channel->parts().transfers(), 0u) << c.name;
    // A late part of the dropped transfer opens nothing anew.
    const std::size_t opened = sinks.size();
    EXPECT_EQ(text_of(send(sink_part(1, 2)).body), "inconsistent channel data part") << c.name;
    EXPECT_EQ(sinks.size(), opened) << c.name;
    // Each case gets a fresh Channel. `sinks`, `seen` and `opened_for` are not cleared by SetUp,
    // which is why the checks use `sinks.back()` and the count taken before the late part.
    channel = nullptr;
    SetUp();
  }
  // A part of a command that is not admitted is refused as that command.
  EXPECT_EQ(text_of(send(std::move(as_secret)).body),
            "Command plugin:test|secret not allowed by ACL");
  EXPECT_TRUE(seen.empty());
}

// Each malformed head answers 400 and stores no transfer. A total of 1 over 2 parts cannot give
// every part a byte, and kMaxTotal + 1 is just past the limit.
TEST_F(ChannelTest, BadPartHeadersAreRefused) {
  struct Case {
    const char* name;
    SchemeRequest request;
  };
  auto no_id = part("abc", 0, 1, "a");
  // Erases the transfer id, which `part` puts second.
  no_id.headers.erase(no_id.headers.begin() + 1);
  auto as_json = part("abc", 0, 1, "{}");
  // Turns the first header, the content type, into JSON.
  as_json.headers.front().second = "application/json";
  auto no_total = part("abc", 0, 1, "a");
  drop_header(no_total, "corlith-total");
  auto no_index = part("abc", 0, 1, "a");
  drop_header(no_index, "corlith-part");
  const Case cases[] = {
      {"no total", std::move(no_total)},
      {"a total too small for every part to hold a byte", part("abc", 0, 2, "a", "main", 1)},
      {"a total past the largest payload",
       part("abc", 0, 1, "a", "main", PartStore::kMaxTotal + 1)},
      {"index past count", part("abc", 2, 2, "a")},
      {"zero parts", part("abc", 0, 0, "a")},
      {"id with a slash", part("a/b", 0, 1, "a")},
      {"no id", std::move(no_id)},
      {"no index", std::move(no_index)},
      {"json part", std::move(as_json)},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.request).status, 400) << c.name;
  EXPECT_EQ(channel->parts().transfers(), 0u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelTest, APartOfAnotherLengthThanItsSpanDropsTheTransfer) {
  // Three parts of 10 bytes: spans of 4, 4 and 2.
  EXPECT_EQ(send(part("abc", 2, 3, "xyz", "main", 10)).status, 400);
  EXPECT_EQ(channel->parts().transfers(), 0u);
  send(part("new", 0, 3, "abcd", "main", 10));
  send(part("new", 1, 3, "efgh", "main", 10));
  EXPECT_EQ(text_of(send(part("new", 2, 3, "ij", "main", 10)).body), "abcdefghij");
}

// plan_body must refuse each of these heads before any body is read, with the same status and text
// a full request would get and with the allow-origin header. The order covered is key, method,
// command name, part headers, consistency with an existing transfer, admission, known command,
// path header and the command's own sink refusal.
TEST_F(ChannelTest, AHeadThatFailsIsRefusedBeforeItsBodyIsRead) {
  auto keyless = json_post("plugin%3Atest%7Cecho", "{}");
  drop_header(keyless, "Corlith-Invoke-Key");
  auto wrong_key = json_post("plugin%3Atest%7Cecho", "{}");
  wrong_key.headers.back().second = "01234567890123456789";
  auto put = json_post("plugin%3Atest%7Cecho", "{}");
  put.method = "PUT";
  auto bad_path = part("p", 0, 2, "a", "main", 0, "/plugin%3Atest%7Csink");
  bad_path.headers.emplace_back("path", "%zz");
  auto refused_open = part("r", 0, 2, "a", "main", 0, "/plugin%3Atest%7Csink");
  refused_open.headers.emplace_back("refuse", "forbidden path: /etc/x");
  // Starts transfer "abc" as 2 parts, so the later head with 3 parts contradicts it.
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
      {"a part of a command not admitted",
       part("s", 0, 2, "a", "main", 0, "/plugin%3Atest%7Csecret"), 400,
       "Command plugin:test|secret not allowed by ACL"},
      {"a part of an unknown command", part("u", 0, 2, "a", "main", 0, "/plugin%3Atest%7Cnone"),
       400, "Command none not found"},
      {"a part with a bad path header", std::move(bad_path), 400,
       "invalid path header: invalid percent-encoding"},
      {"a part whose sink the command refuses", std::move(refused_open), 400,
       "forbidden path: /etc/x"},
  };
  for (const auto& c : cases) {
    BodyPlan plan = channel->plan_body(c.head);
    ASSERT_TRUE(plan.refusal) << c.name;
    EXPECT_FALSE(plan.part) << c.name;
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
  // Only the admitted command with a good head got to open a sink, and it kept nothing.
  ASSERT_EQ(opened_for.size(), 1u);
  // The head with the bad path header never reached open_sink, because its header failed to decode
  // first. The refused one opened nothing, so no sink exists.
  EXPECT_EQ(find_header(opened_for[0].headers, "refuse") != nullptr, true);
  EXPECT_TRUE(sinks.empty());
}

// Part 1 of 2 with a total of 6 gets offset 3 and length 3. Its sink is opened at planning time
// for the admitted command, with the path header already decoded. The test writes "def" into the
// place itself; part 0 then brings "abc" in its request. Writes land at 3 and then 0, and the
// completed command reads "abcdef" from one sink opened once.
TEST_F(ChannelTest, PartsGoToTheCommandsOwnSinkAtTheirOffsetsAndItRunsOnTheSink) {
  auto first = part("abc", 1, 2, "", "main", 6, "/plugin%3Atest%7Csink");
  first.headers.emplace_back("path", "%2Fhome%2Fu%2Fa%20b.txt");
  auto plan = channel->plan_body(first);
  ASSERT_TRUE(plan.part);
  const PartPlace* place = &plan.part->place;
  ASSERT_EQ(sinks.size(), 1u);
  EXPECT_EQ(place->sink.get(), sinks[0].get());
  EXPECT_EQ(place->offset, 3u);
  ASSERT_EQ(place->length, 3u);
  // The sink was opened for the admitted command, its transport headers decoded.
  ASSERT_EQ(opened_for.size(), 1u);
  EXPECT_EQ(opened_for[0].key, "plugin:test|sink");
  EXPECT_EQ(opened_for[0].scopes, std::vector<const ScopeRecord*>{&granted});
  EXPECT_EQ(*find_header(opened_for[0].headers, "path"), "/home/u/a b.txt");
  ASSERT_TRUE(place->sink->write_at(place->offset, bytes_of("def").data(), 3));
  plan.part->filled = 3;
  first.part = std::move(plan.part);
  EXPECT_EQ(send(first).status, kPartAcceptedStatus);

  auto second = part("abc", 0, 2, "abc", "main", 6, "/plugin%3Atest%7Csink");
  second.headers.emplace_back("path", "%2Fhome%2Fu%2Fa%20b.txt");
  auto done = send(second);
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(json::parse(text_of(done.body)), "abcdef");
  EXPECT_EQ(sinks[0]->offsets, (std::vector<std::uint64_t>{3, 0}));
  EXPECT_FALSE(sinks[0]->discarded);
  EXPECT_EQ(opened_for.size(), 1u) << "one sink per transfer";
}

TEST_F(ChannelTest, APartThatRanPastOrFailedInItsPlaceDropsTheTransfer) {
  // A body that ran past its place (the reader stops one byte beyond).
  auto over = part("over", 0, 2, "", "main", 8, "/plugin%3Atest%7Csink");
  // A total of 8 over 2 parts gives a span of 4. A filled count of 5 is the one byte past the span
  // that the reader takes when the body is too long.
  over.part = channel->plan_body(over).part;
  ASSERT_TRUE(over.part);
  over.part->filled = 5;
  EXPECT_EQ(text_of(send(over).body), "inconsistent channel data part");
  EXPECT_TRUE(sinks.back()->discarded);

  // A write into the place that failed: its text is the answer.
  auto failed = part("full", 0, 2, "", "main", 8, "/plugin%3Atest%7Csink");
  failed.part = channel->plan_body(failed).part;
  ASSERT_TRUE(failed.part);
  failed.part->filled = 1;
  // When the write into the place failed, the part's error text becomes the reply as it stands.
  failed.part->error = "failed to write /a: No space left on device";
  EXPECT_EQ(text_of(send(failed).body), "failed to write /a: No space left on device");
  EXPECT_TRUE(sinks.back()->discarded);

  // A body sent with the request whose write fails, the same.
  send(part("sent", 0, 2, "ab", "main", 0, "/plugin%3Atest%7Csink"));
  // The sink now refuses writes, so the second part's bytes fail to land and that failure text is
  // the reply.
  sinks.back()->refuse_with = "failed to write /b: Input/output error";
  EXPECT_EQ(text_of(send(part("sent", 1, 2, "cd", "main", 0, "/plugin%3Atest%7Csink")).body),
            "failed to write /b: Input/output error");
  EXPECT_TRUE(sinks.back()->discarded);
  EXPECT_EQ(channel->parts().transfers(), 0u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ChannelTest, APartReadIntoTheBufferOfACommandWithoutASinkIsJoined) {
  // An ordinary JSON request gets neither a refusal nor a place, and nothing is stored.
  auto command = channel->plan_body(json_post("plugin%3Atest%7Cecho", "{}"));
  EXPECT_FALSE(command.refusal || command.part);
  EXPECT_EQ(channel->parts().transfers(), 0u);

  // "echo" has no open_sink, yet its part still gets a place to be read into. That part joins with
  // a later part whose bytes come in the request.
  EXPECT_EQ(send(planned_and_read(part("abc", 1, 2, "def"))).status, kPartAcceptedStatus);
  EXPECT_EQ(text_of(send(part("abc", 0, 2, "abc")).body), "abcdef");
}

// Each part is admitted once, three admissions in all. The sink is opened under the first part's
// record, and the command runs under the record of the completing part (index 0, sent last), with
// that part's headers.
TEST_F(ChannelTest, EachPartIsAdmittedOnceAndTheLastRunsItsCommandOnItsOwnAdmission) {
  per_admission.resize(3);
  // Read into its place by the window layer, or with its bytes in the request.
  for (bool placed : {true, false}) {
    SCOPED_TRACE(placed ? "read into its place" : "bytes in the request");
    admissions = 0;
    seen.clear();
    for (int index : {1, 2, 0}) {
      // "abc"[index] picks the one byte that belongs at that index.
      auto r = part(placed ? "placed" : "sent", index, 3, std::string(1, "abc"[index]), "main", 0,
                    "/plugin%3Atest%7Csink");
      send(placed ? planned_and_read(std::move(r)) : std::move(r));
    }
    EXPECT_EQ(admissions, 3u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].scopes, std::vector<const ScopeRecord*>{&per_admission[2]});
    EXPECT_EQ(*find_header(seen[0].headers, kPartHeader), "0") << "the completing part's head";
    EXPECT_EQ(opened_for.back().scopes, std::vector<const ScopeRecord*>{&per_admission[0]});
    EXPECT_EQ(dynamic_cast<RecordingSink*>(seen[0].sunk())->bytes, "abc");
  }
}

TEST_F(ChannelTest, StaleAndForgottenTransfersAreDiscarded) {
  send(part("old", 0, 2, "a", "main", 0, "/plugin%3Atest%7Csink"));
  // Moving the clock one second past the lifetime makes the next request sweep the old transfer
  // and discard its sink, leaving only "new".
  now += PartStore::kLifetime + std::chrono::seconds(1);
  send(part("new", 0, 2, "b", "main", 0, "/plugin%3Atest%7Csink"));
  EXPECT_TRUE(sinks[0]->discarded);
  EXPECT_EQ(channel->parts().transfers(), 1u);
  // A late part of the expired id is refused instead of starting a new transfer.
  EXPECT_EQ(send(part("old", 1, 2, "b")).status, 400);

  // Forgetting the web view discards its remaining transfers and their sinks, and a late part of
  // one of them opens nothing.
  channel->forget_webview("main");
  EXPECT_TRUE(sinks[1]->discarded);
  EXPECT_EQ(channel->parts().transfers(), 0u);
  // A part of the old page that comes late opens nothing.
  EXPECT_EQ(send(part("new", 1, 2, "b", "main", 0, "/plugin%3Atest%7Csink")).status, 400);
  EXPECT_EQ(sinks.size(), 2u);
  EXPECT_TRUE(seen.empty());
}

// An exception thrown by admission still yields exactly one response: a 500 whose text is "channel
// failure: " followed by the exception's message.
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
    // A scheme in the local list makes the origin local with no URL. Remote origins are parsed
    // into a URL with a trailing slash and their port kept. "null" and the empty header give no
    // URL.
    auto origin = page_origin(c.header, local);
    EXPECT_EQ(origin.local, c.local) << c.header;
    EXPECT_EQ(origin.url ? origin.url->href() : std::string("(none)"), c.url ? c.url : "(none)")
        << c.header;
  }
}

// An error reply is a 400 in UTF-8 plain text. `ok()` with no value serialises as "null". A string
// with an invalid byte still serialises to valid UTF-8 with status 200 rather than throwing.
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
  // The rendered script must hold the key as a string constant, keep no placeholder, and quote
  // each channel header name and the IPC scheme's localhost URL in single quotes.
  const std::string script = render_internals_script(HOST_INTERNALS_SCRIPT, kKey);
  EXPECT_NE(script.find(std::string("const KEY = \"") + kKey + "\";"), std::string::npos);
  EXPECT_EQ(script.find("__CORLITH_INVOKE_KEY__"), std::string::npos);
  for (std::string_view name : {kInvokeKeyHeader, kTransferHeader, kPartHeader, kPartsHeader}) {
    EXPECT_NE(script.find("'" + std::string(name) + "'"), std::string::npos) << name;
  }
  EXPECT_NE(script.find("'" + std::string(kIpcScheme) + "://localhost/'"), std::string::npos);
}

TEST(InternalsScript, KeyIsWrittenAsAStringLiteral) {
  const std::string script = "const KEY = __CORLITH_INVOKE_KEY__; // __CORLITH_INVOKE_KEY__";
  // Every placeholder is replaced, even one inside a comment. The key is written as an escaped
  // string literal, so `ab"c` becomes `"ab\"c"` and cannot end the literal early.
  EXPECT_EQ(render_internals_script(script, "ab\"c"), "const KEY = \"ab\\\"c\"; // \"ab\\\"c\"");
}

}  // namespace
}  // namespace corlith
