// Dispatch: admission first, then service and command; exactly one reply; sync and async.
#include "corlith/ipc/dispatch.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "channel_fixture.hpp"

namespace corlith {
namespace {

using testing::error_of;
using testing::QueuedExecutors;

// One recorded call to the admission seam, holding the arguments dispatch passed it.
struct AdmissionCall {
  std::string key, window, webview;
  PageOrigin origin;
};

// Fixture with one service, "svc", whose commands each act out one way a handler can behave. It
// also records admission calls, replies and where each handler ran.
struct DispatchTest : ::testing::Test {
  QueuedExecutors exec;
  CommandTables tables;
  std::vector<AdmissionCall> asked;
  std::vector<CommandReply> replies;
  // on_pool is true only while the wrapped pool queue runs a task, so the suffix tells which
  // executor ran the handler.
  std::vector<std::string> ran;  // "name@pool" or "name@main"
  bool on_pool = false;
  // A Reply copy that a handler can keep past its return; it starts with no key and null
  // callbacks.
  Reply stashed{"", nullptr, nullptr};
  // Used only for their addresses: quick maps each scope pointer back to 4 or 5 by comparing it
  // with these.
  ScopeRecord four, five;  // the records admission hands on

  void SetUp() override {
    CommandTable svc;
    // Sync command that reports the scopes it received as 4 or 5, so a test can see which grants
    // reached it and in what order.
    svc.emplace("quick", sync_command([this](const CommandRequest& r) {
                  ran.push_back(on_pool ? "quick@pool" : "quick@main");
                  nlohmann::json ids = nlohmann::json::array();
                  for (const ScopeRecord* scope : r.scopes) ids.push_back(scope == &four ? 4 : 5);
                  return CommandReply::ok(ids);
                }));
    svc.emplace("slow", async_command([this](const CommandRequest&) {
                  ran.push_back(on_pool ? "slow@pool" : "slow@main");
                  return CommandReply::ok("done");
                }));
    // Throws a std::exception; dispatch puts its message into the reply's failure text.
    svc.emplace("throws", async_command([](const CommandRequest&) -> CommandReply {
                  throw std::runtime_error("disk on fire");
                }));
    svc.emplace("fails", async_command([](const CommandRequest&) -> Result<CommandReply> {
                  return fail("no such file");
                }));
    svc.emplace("defers_failing",
                deferred_command([](const CommandRequest&, const Reply&) -> Status {
                  return fail("invalid type for key options");
                }));
    svc.emplace("defers_answered",
                deferred_command([](const CommandRequest&, const Reply& reply) -> Status {
                  reply.send(CommandReply::ok(3));
                  return fail("too late");
                }));
    // Throws a value that is not a std::exception, which gives a failure text with no message.
    svc.emplace("throws_other", Command{CommandMode::sync, [](CommandRequest, Reply) { throw 7; }});
    // Returns without sending or keeping the Reply, so dispatch must answer "did not reply"
    // itself.
    svc.emplace("forgets", Command{CommandMode::async, [](CommandRequest, Reply) {}});
    // Sends twice; only the first send is delivered, as the value 1 checked below shows.
    svc.emplace("twice", Command{CommandMode::sync, [](CommandRequest, Reply reply) {
                                   reply.send(CommandReply::ok(1));
                                   reply.send(CommandReply::ok(2));
                                 }});
    // Stores a copy of the Reply in the fixture, so the test decides when, or whether, it is
    // answered.
    svc.emplace("later", Command{CommandMode::sync,
                                 [this](CommandRequest, Reply reply) { stashed = reply; }});
    tables["svc"] = std::move(svc);
  }

  // Admission records each call. It refuses the refused key, grants nothing for the empty key, and
  // gives every other key four grants, one of them empty and one a repeat.
  DispatchSeams seams() {
    auto s =
        exec.seams([this](std::string_view key, std::string_view window, std::string_view webview,
                          const PageOrigin& origin) -> Result<std::vector<Grant>> {
          asked.push_back({std::string(key), std::string(window), std::string(webview), origin});
          if (key == "plugin:svc|refused") return fail(not_allowed_text(key));
          if (key == "plugin:svc|empty") return std::vector<Grant>{};
          // Grant{} carries no scope and &four appears twice. quick still sees [4, 5], so empty
          // grants are skipped and repeats dropped, keeping first-seen order.
          return std::vector<Grant>{Grant{&four}, Grant{}, Grant{&five}, Grant{&four}};
        });
    // Mark what runs from the pool queue.
    auto pool = s.run_on_pool;
    // Wraps the pool executor so on_pool is true exactly while one of its tasks runs.
    s.run_on_pool = [this, pool](std::function<void()> f) {
      pool([this, f = std::move(f)] {
        on_pool = true;
        f();
        on_pool = false;
      });
    };
    return s;
  }

  // Builds a request from main to main with a remote page origin, plus a Reply that appends each
  // answer to replies.
  void dispatch(std::string key) {
    CommandRequest request;
    request.key = std::move(key);
    request.window_label = "main";
    request.webview_label = "main";
    request.origin = PageOrigin::remote(*parse_url("https://orrendal.com/"));
    auto s = seams();
    // The Reply is handed run_on_main, so answers land in replies only when the main queue is
    // drained.
    Reply reply(request.key, s.run_on_main,
                [this](CommandReply r) { replies.push_back(std::move(r)); });
    dispatch_page_command(tables, s, std::move(request), std::move(reply));
  }

  // Dispatches `key`, runs everything queued and checks the one reply's error text (empty:
  // a value).
  void expect_one_reply(const char* key, const char* error) {
    // Only replies is cleared, so each key is checked alone while ran and asked keep accumulating.
    replies.clear();
    dispatch(key);
    exec.run_all();
    ASSERT_EQ(replies.size(), 1u) << key;
    EXPECT_EQ(error_of(replies[0]), error) << key;
  }
};

// An ACL refusal names the full key, a missing service names only the plugin part, and a missing
// command names only the command.
TEST_F(DispatchTest, RefusalsAndMissingServicesOrCommandsAnswerWithTheirTexts) {
  struct Case {
    const char* key;
    const char* error;
  };
  // An admission that returns no grants is refused with the same text as an explicit refusal.
  const Case cases[] = {
      {"plugin:svc|refused", "Command plugin:svc|refused not allowed by ACL"},
      {"plugin:svc|empty", "Command plugin:svc|empty not allowed by ACL"},
      {"plugin:tray|new", "plugin tray not found"},
      {"plugin:svc|nothing", "Command nothing not found"},
  };
  for (const auto& c : cases) expect_one_reply(c.key, c.error);
  EXPECT_TRUE(ran.empty());
  // Admission was consulted with the full key, both labels and the page origin, as passed by
  // dispatch.
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0].key, "plugin:svc|refused");
  EXPECT_EQ(asked[0].window, "main");
  EXPECT_EQ(asked[0].webview, "main");
  ASSERT_TRUE(asked[0].origin.url);
  EXPECT_EQ(asked[0].origin.url->href(), "https://orrendal.com/");
}

TEST_F(DispatchTest, AdmittedCallCarriesTheGrantsScopeIds) {
  dispatch("plugin:svc|quick");
  exec.run_all();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(std::get<nlohmann::json>(replies[0].value), nlohmann::json({4, 5}));
}

// quick is sync, so it runs during dispatch on the calling thread, but its reply is queued on
// main. slow is queued on the pool, and its reply is queued on main after that.
TEST_F(DispatchTest, SyncRunsAtOnceAndAsyncOnThePoolAnsweringOnMain) {
  dispatch("plugin:svc|quick");
  EXPECT_EQ(ran, std::vector<std::string>{"quick@main"});
  EXPECT_TRUE(replies.empty()) << "answers reach the page through the main loop";
  exec.drain(exec.main);
  EXPECT_EQ(replies.size(), 1u);

  dispatch("plugin:svc|slow");
  EXPECT_EQ(ran.size(), 1u) << "an async command does not run on the dispatching thread";
  exec.drain(exec.pool);
  EXPECT_EQ(ran.back(), "slow@pool");
  EXPECT_EQ(replies.size(), 1u) << "the answer waits for the main loop";
  exec.drain(exec.main);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(std::get<nlohmann::json>(replies[1].value), "done");
}

// Whatever the handler does (throw, forget, fail, send late or send twice), exactly one reply
// comes out.
TEST_F(DispatchTest, ExactlyOneReplyWhateverTheHandlerDoes) {
  struct Case {
    const char* key;
    const char* error;  // empty: a value
  };
  const Case cases[] = {
      {"plugin:svc|throws", "Command plugin:svc|throws failed: disk on fire"},
      {"plugin:svc|throws_other", "Command plugin:svc|throws_other failed"},
      {"plugin:svc|forgets", "Command plugin:svc|forgets did not reply"},
      {"plugin:svc|fails", "no such file"},
      {"plugin:svc|defers_failing", "invalid type for key options"},
      {"plugin:svc|defers_answered", ""},
      {"plugin:svc|twice", ""},
  };
  for (const auto& c : cases) expect_one_reply(c.key, c.error);
  // replies holds only the last key's answer, "twice", since each case clears it first; the value
  // 1 shows the first send wins.
  EXPECT_EQ(std::get<nlohmann::json>(replies[0].value), 1);
}

// A stored Reply answers whenever send is called. If every copy is destroyed unanswered, dispatch
// sends the "did not reply" failure instead.
TEST_F(DispatchTest, AReplyKeptByTheHandlerAnswersWhenItIsSentOrDropped) {
  dispatch("plugin:svc|later");
  exec.run_all();
  EXPECT_TRUE(replies.empty());
  stashed.send(CommandReply::ok("picked"));
  exec.run_all();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(std::get<nlohmann::json>(replies[0].value), "picked");

  dispatch("plugin:svc|later");
  exec.run_all();
  // Overwriting the stored copy drops the last Reply of this call, which triggers the fallback
  // failure once the queues run.
  stashed = Reply{"", nullptr, nullptr};  // the last copy goes unanswered
  exec.run_all();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(error_of(replies[1]), "Command plugin:svc|later did not reply");
}

}  // namespace
}  // namespace corlith
