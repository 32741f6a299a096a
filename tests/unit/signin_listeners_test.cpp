/*
 * Builds an app over FakePlatform with the deep-link plugin and HandoffState registered, then
 * checks the two sign-in listeners. A trigger event runs the opener program on a desktop-login
 * address and stores a new pending state. A login deep link whose state matches navigates the main
 * window once and clears that state. The Record collects the fake platform's calls, so navigation
 * shows up there.
 */
#include "src/signin_listeners.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "corlith/core/app_events.hpp"
#include "corlith/core/window.hpp"
#include "corlith/services/application.hpp"
#include "corlith/services/deep_link.hpp"
#include "fake_platform.hpp"
#include "socket_dir.hpp"
#include "src/app_context.hpp"
#include "src/handoff_state.hpp"
#include "src/signin.hpp"

namespace {

struct Built {
  corlith::AppHandle app;
  std::shared_ptr<test::Record> record;
};

// Returns a null handle when building fails, after recording the failure.
Built build(const test::SocketDir& sockets) {
  auto record = std::make_shared<test::Record>();
  auto builder = corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
  corlith::add_plugin(
      builder,
      corlith::deep_link_plugin({[] { return std::vector<std::string>{"app"}; }, sockets.path()}));
  corlith::register_managed_state<tracel::HandoffState>(builder);
  auto app = corlith::build_application(std::move(builder), tracel::build_app_context({}));
  EXPECT_TRUE(app.ok());
  return {app.ok() ? *app : nullptr, record};
}

// Reads the pending state under its lock; empty text when none is pending.
std::string pending_state(const corlith::AppHandle& app) {
  tracel::HandoffState& handoff = corlith::lookup_managed_state<tracel::HandoffState>(app);
  std::lock_guard hold(handoff.pending_state.lock);
  return handoff.pending_state.value.value_or("");
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SigninListeners, TriggerWithAnyPayloadStartsASignin) {
  test::SocketDir dir;
  Built built = build(dir);
  // A stand-in opener that notes the address it was given.
  const std::string opener = dir.path() + "/opener";
  const std::string opened = dir.path() + "/opened";
  {
    // The script appends its first argument as a line to the opened file, so each open adds one
    // line.
    std::ofstream script(opener);
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
  }
  ASSERT_EQ(::chmod(opener.c_str(), 0700), 0);
  tracel::listen_for_signin_trigger(built.app, opener);

  // A null, a string and an object payload must each start a sign-in.
  const nlohmann::json payloads[] = {nullptr, "signin", {{"from", "chip"}}};
  std::size_t count = 0;
  for (const nlohmann::json& payload : payloads) {
    corlith::emit_event(built.app, "ot:trigger-signin", payload);
    auto lines = lines_of(opened);
    ASSERT_EQ(lines.size(), ++count) << payload.dump();
    const std::string state = pending_state(built.app);
    // 36 characters is the hyphenated UUID form of the state.
    EXPECT_EQ(state.size(), 36u);
    EXPECT_TRUE(lines.back().starts_with("https://orrendal.com/desktop-login?state=" + state +
                                         "&code_challenge="))
        << lines.back();
  }
  // Another event name starts nothing.
  corlith::emit_event(built.app, "ot:trigger-signout", nullptr);
  EXPECT_EQ(lines_of(opened).size(), count);
}

TEST(SigninListeners, LoginDeepLinkNavigatesTheMainWindowOnce) {
  test::SocketDir dir;
  Built built = build(dir);
  // A main window built from the first configured window gives the deep link a window to navigate.
  const corlith::WindowConfig entry = tracel::build_app_context({}).config.windows[0];
  ASSERT_TRUE(corlith::build_webview_window(built.app,
                                            *corlith::webview_window_from_config(built.app, entry))
                  .ok());
  tracel::listen_for_login_deep_link(built.app);

  std::string opened;
  tracel::start_signin(corlith::lookup_managed_state<tracel::HandoffState>(built.app),
                       [&](const std::string& url) -> corlith::Status {
                         opened = url;
                         return {};
                       });
  const std::string state = pending_state(built.app);
  std::string verifier;
  {
    tracel::HandoffState& handoff = corlith::lookup_managed_state<tracel::HandoffState>(built.app);
    std::lock_guard hold(handoff.pending_verifier.lock);
    verifier = handoff.pending_verifier.value.value_or("");
  }
  const nlohmann::json link =
      nlohmann::json::array({"orrendal-tracel://login?token=T+1&state=" + state});
  // The same link is sent twice: the first consumes the pending state, so the second finds no
  // match and navigates nothing.
  corlith::emit_event(built.app, corlith::DEEP_LINK_EVENT, link);
  corlith::emit_event(built.app, corlith::DEEP_LINK_EVENT, link);
  // The token T+1 arrives as "T 1", since + in a query means a space, and is sent on as T%201; the
  // return address is percent-encoded whole.
  EXPECT_EQ(built.record->calls,
            std::vector<std::string>{
                "navigate main https://orrendal.com/api/auth/desktop-install?token=T%201&return="
                "https%3A%2F%2Ftracel.orrendal.com%2F&code_verifier=" +
                verifier});
  EXPECT_EQ(pending_state(built.app), "");
}

}  // namespace
