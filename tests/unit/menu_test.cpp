/*
 * Builds an app on the fake platform, with the deep-link and updater plugins and a managed
 * HandoffState, and optionally creates the first configured window. It then tests accelerator
 * parsing, the app menu's layout, id-to-action lookup, menu event dispatch, the updater's settings
 * and the update check's toasts. Effects are read from the test::Record the fake platform fills:
 * its calls, where scripts run in the main window appear as "evaluate main <script>", the menus it
 * installed, and menu_actions, which plays the window layer activating an item. Toasts arrive
 * through the GLib main context, so wait_for_evaluations pumps it.
 */
#include "corlith/core/menu.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "corlith/core/app.hpp"
#include "corlith/core/window.hpp"
#include "corlith/services/application.hpp"
#include "corlith/services/deep_link.hpp"
#include "corlith/update/updater_service.hpp"
#include "fake_platform.hpp"
#include "socket_dir.hpp"
#include "src/app_context.hpp"
#include "src/app_menu.hpp"
#include "src/handoff_state.hpp"
#include "src/setup_app.hpp"
#include "src/toast.hpp"
#include "src/update_check.hpp"
#include "src/update_version.hpp"

namespace menu_test {

// Keeps the shared record next to the handle, so tests can still read what the fake platform saw
// after building.
struct Built {
  corlith::AppHandle app;
  std::shared_ptr<test::Record> record;
};

// With false no window is created, which the toast tests use to check that nothing is evaluated
// without one.
Built build_with_main_window(bool main_window = true) {
  auto record = std::make_shared<test::Record>();
  auto builder = corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
  // Static, so one socket directory serves every build in the process and lasts for the whole run.
  static test::SocketDir sockets;  // setup listens through the deep-link service
  corlith::add_plugin(
      builder,
      corlith::deep_link_plugin({[] { return std::vector<std::string>{"app"}; }, sockets.path()}));
  corlith::add_plugin(builder, corlith::updater_plugin(tracel::accept_update_version));
  corlith::register_managed_state<tracel::HandoffState>(builder);
  auto app = corlith::build_application(std::move(builder), tracel::build_app_context({}));
  EXPECT_TRUE(app.ok());
  if (main_window) {
    // The window is made from the first entry of the app's configured windows, then built on the
    // fake platform.
    auto made = corlith::webview_window_from_config(*app, corlith::app_config(*app).windows[0]);
    EXPECT_TRUE(made.ok());
    EXPECT_TRUE(corlith::build_webview_window(*app, *made).ok());
  }
  return {*app, record};
}

// Runs the main loop until `count` scripts were evaluated or the time is up.
std::vector<std::string> wait_for_evaluations(
    const test::Record& record, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto evaluations = [&] {
    std::vector<std::string> found;
    for (const std::string& call : record.calls) {
      // rfind with position 0 is a prefix test. 14 is the length of "evaluate main ", so only the
      // script text is kept.
      if (call.rfind("evaluate main ", 0) == 0) found.push_back(call.substr(14));
    }
    return found;
  };
  // Each round drains every ready event of the default context, sleeps 2 ms, and rescans the
  // record. At the deadline it returns whatever it found, even fewer than count, so callers
  // compare the whole list.
  while (evaluations().size() < count && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return evaluations();
}

// Modifiers are read without case. Cmd, CmdOrCtrl and Ctrl all become <Primary>, and Option and
// Alt become <Alt>. Enter becomes Return, a single letter is lower-cased, and only F1 to F24 are
// accepted. Refused texts are: empty, an empty part, a repeated or unknown modifier, a
// multi-letter key, F0, F25, and a key before a modifier.
TEST(Accelerator, Parsing) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: refused
  };
  const Case cases[] = {
      {"Cmd+Shift+L", "<Primary><Shift>l"},
      {"CmdOrCtrl+Q", "<Primary>q"},
      {"ctrl+alt+Delete", "<Primary><Alt>Delete"},
      {"Super+F5", "<Super>F5"},
      {"Shift+Option+3", "<Shift><Alt>3"},
      {"F24", "F24"},
      {"Cmd+Enter", "<Primary>Return"},
      {"", nullptr},
      {"Cmd+", nullptr},
      {"+L", nullptr},
      {"Cmd+Cmd+L", nullptr},
      {"Hyper+L", nullptr},
      {"Cmd+LL", nullptr},
      {"Cmd+F0", nullptr},
      {"Cmd+F25", nullptr},
      {"L+Cmd", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = corlith::parse_accelerator(c.text);
    if (c.name == nullptr) {
      ASSERT_FALSE(parsed.ok());
      // Every refusal's message starts with `invalid accelerator "<text>": `, checked as a prefix,
      // so the reason after it may vary.
      EXPECT_EQ(parsed.error().rfind(std::string("invalid accelerator \"") + c.text + "\": ", 0),
                0u)
          << parsed.error();
    } else {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(corlith::accelerator_name(*parsed), c.name);
    }
  }
  // build_menu_item also fails when its accelerator text does not parse.
  EXPECT_FALSE(corlith::build_menu_item("x", "X", true, "Cmd+Nope").ok());
}

// Predefined entries are compared by their enum value, and own entries as "id label". Every own
// entry must be enabled.
TEST(AppMenu, ThreeSubmenusWithTheOwnItems) {
  auto menu = tracel::build_app_menu();
  ASSERT_TRUE(menu.ok()) << menu.error();
  using corlith::PredefinedKind;
  // Own items as "id label", standard items by kind number.
  auto describe = [](const corlith::Submenu& submenu) {
    std::vector<std::string> out;
    for (const auto& entry : submenu.entries) {
      if (const auto* own = std::get_if<corlith::MenuItem>(&entry)) {
        EXPECT_TRUE(own->enabled);
        out.push_back(own->id + " " + own->label);
      } else {
        out.push_back("kind " + std::to_string(static_cast<int>(
                                    std::get<corlith::PredefinedMenuItem>(entry).kind)));
      }
    }
    return out;
  };
  auto kind = [](PredefinedKind k) { return "kind " + std::to_string(static_cast<int>(k)); };
  // Exactly three submenus are expected: app name, File and Edit, in that order.
  ASSERT_EQ(menu->submenus.size(), 3u);
  EXPECT_EQ(menu->submenus[0].title, "Orrendal Tracel");
  EXPECT_EQ(
      describe(menu->submenus[0]),
      (std::vector<std::string>{kind(PredefinedKind::About), kind(PredefinedKind::Separator),
                                "check_for_updates Check for Updates…",
                                kind(PredefinedKind::Separator), kind(PredefinedKind::Hide),
                                kind(PredefinedKind::Separator), kind(PredefinedKind::Quit)}));
  const auto& about = std::get<corlith::PredefinedMenuItem>(menu->submenus[0].entries[0]).about;
  EXPECT_EQ(about.name, "Orrendal Tracel");
  EXPECT_EQ(about.version, "0.1.0");
  EXPECT_EQ(menu->submenus[1].title, "File");
  EXPECT_EQ(describe(menu->submenus[1]), (std::vector<std::string>{"signin Sign In via Browser…"}));
  const auto& signin = std::get<corlith::MenuItem>(menu->submenus[1].entries[0]);
  EXPECT_EQ(signin.accelerator, (corlith::Accelerator{true, true, false, false, "l"}));
  EXPECT_EQ(menu->submenus[2].title, "Edit");
  EXPECT_EQ(describe(menu->submenus[2]),
            (std::vector<std::string>{kind(PredefinedKind::Undo), kind(PredefinedKind::Redo),
                                      kind(PredefinedKind::Separator), kind(PredefinedKind::Cut),
                                      kind(PredefinedKind::Copy), kind(PredefinedKind::Paste),
                                      kind(PredefinedKind::SelectAll)}));
}

// Ids match only exactly. A change of case, a trailing space, hyphens in place of underscores, or
// the empty id give no action.
TEST(MenuEvents, ExactCaseSensitiveIds) {
  struct Case {
    const char* id;
    std::optional<tracel::MenuAction> action;
  };
  const Case cases[] = {{"check_for_updates", tracel::MenuAction::CheckForUpdates},
                        {"signin", tracel::MenuAction::SignIn},
                        {"Check_for_updates", std::nullopt},
                        {"CHECK_FOR_UPDATES", std::nullopt},
                        {"SignIn", std::nullopt},
                        {"signin ", std::nullopt},
                        {"check-for-updates", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(tracel::menu_action_for(c.id), c.action) << c.id;
}

// Both handlers receive each event, in the order they were registered. set_app_menu returns the
// menu it replaced: nothing the first time, then the empty menu set before.
TEST(MenuEvents, HandlersInRegistrationOrderAndThePreviousMenuBack) {
  Built built = build_with_main_window(false);
  std::vector<std::string> seen;
  corlith::register_menu_event_handler(
      built.app,
      [&](const corlith::AppHandle&, corlith::MenuEvent e) { seen.push_back("first " + e.id); });
  corlith::register_menu_event_handler(
      built.app,
      [&](const corlith::AppHandle&, corlith::MenuEvent e) { seen.push_back("second " + e.id); });
  auto first = corlith::set_app_menu(built.app, corlith::build_menu({}));
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first->has_value());
  auto second = corlith::set_app_menu(built.app, *tracel::build_app_menu());
  ASSERT_TRUE(second.ok());
  ASSERT_TRUE(second->has_value());
  EXPECT_TRUE((*second)->submenus.empty());
  // The window layer reports an own item's id.
  built.record->menu_actions.activate("signin");
  EXPECT_EQ(seen, (std::vector<std::string>{"first signin", "second signin"}));
}

// Setup installs the menu even with the automatic checks off; each "Check for Updates…" runs
// its own detached check, and a staged update stops each at once.
TEST(MenuEvents, CheckForUpdatesSpawnsAnInteractiveCheckEachTime) {
  Built built = build_with_main_window(false);
  // Setting UPDATE_STAGED before setup makes every check stop at once. The environment variable,
  // though empty, turns the automatic checks off, which the single stderr line confirms.
  tracel::UPDATE_STAGED = true;
  setenv("ORRENDAL_TRACEL_DISABLE_UPDATER", "", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(tracel::setup_app(built.app).ok());
  ASSERT_EQ(built.record->menus.size(), 1u);
  EXPECT_EQ(built.record->menus[0].submenus.size(), 3u);
  built.record->menu_actions.activate("check_for_updates");
  built.record->menu_actions.activate("check_for_updates");
  // The differently cased id matches no action, so only two checks run.
  built.record->menu_actions.activate("Check_for_updates");
  // The first wait collects the two toasts. The second asks for three within 100 ms to show that
  // no third arrives.
  wait_for_evaluations(*built.record, 2);
  // Nothing more arrives.
  auto toasts = wait_for_evaluations(*built.record, 3, std::chrono::milliseconds(100));
  const std::string staged =
      tracel::build_toast_script("Update already downloaded. Quit & reopen to apply it.");
  EXPECT_EQ(toasts, (std::vector<std::string>{staged, staged}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[updater] disabled by ORRENDAL_TRACEL_DISABLE_UPDATER\n");
  // Removed so later tests in this process see the updater enabled again.
  unsetenv("ORRENDAL_TRACEL_DISABLE_UPDATER");
}

}  // namespace menu_test

namespace update_service_test {

using menu_test::build_with_main_window;
using menu_test::wait_for_evaluations;

TEST(UpdaterService, SettingsFromTheConfiguration) {
  auto built = build_with_main_window(false);
  // The service takes its endpoints and key from the app's configuration. Its rule is the
  // accept_update_version function pointer passed to updater_plugin.
  const auto& service = corlith::lookup_managed_state<corlith::UpdaterService>(built.app);
  EXPECT_EQ(service.config.endpoints,
            (std::vector<std::string>{"https://releases.orrendal.com/tracel/updater.json"}));
  // Only the key's leading text is compared.
  EXPECT_EQ(service.config.pubkey.rfind("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkg", 0),
            0u);
  EXPECT_EQ(service.rule, &tracel::accept_update_version);

  struct Case {
    const char* settings;
    const char* error;  // nullptr: accepted
  };
  // Null settings are accepted. A wrong type of the whole object or of either field gives the
  // message listed.
  const Case cases[] = {
      {"null", nullptr},
      {R"({"endpoints":["https://a/x.json"],"pubkey":"k"})", nullptr},
      {"[]", "the updater settings must be an object"},
      {R"({"endpoints":"https://a/x.json"})", "`endpoints` must be a list of URLs"},
      {R"({"endpoints":[1]})", "`endpoints` must be a list of URLs"},
      {R"({"pubkey":7})", "`pubkey` must be a text"}};
  for (const Case& c : cases) {
    const auto json = nlohmann::json::parse(c.settings);
    auto config = corlith::updater_config_from_settings(&json);
    EXPECT_EQ(config.ok(), c.error == nullptr) << c.settings;
    // The error is read only when parsing failed, so a case accepted by mistake fails only the
    // ok() check above.
    if (c.error != nullptr && !config.ok()) {
      EXPECT_EQ(config.error(), c.error);
    }
  }
}

// A staged update ends every later check before anything else: the menu's check says so,
// a silent one does nothing.
TEST(RunUpdateCheck, StagedStopsTheNextCheck) {
  auto built = build_with_main_window();
  tracel::UPDATE_STAGED = true;
  testing::internal::CaptureStderr();
  // Of the two calls only one produces a toast, and nothing reaches stderr. Both stop before the
  // updater is built, which here would print its init failure.
  tracel::run_update_check(built.app, false, true);
  tracel::run_update_check(built.app, true, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(wait_for_evaluations(*built.record, 1),
            (std::vector<std::string>{tracel::build_toast_script(
                "Update already downloaded. Quit & reopen to apply it.")}));
  // A check leaves the staged flag set.
  EXPECT_TRUE(tracel::UPDATE_STAGED);
}

// The unit-test executable lies in no application folder, so the updater cannot be built.
TEST(RunUpdateCheck, ToastsReachTheMainWindowAndAreSkippedWithoutOne) {
  const std::string line =
      "[updater] init failed: Failed to determine updater package extract path.\n";
  // The same check runs once with a main window and once without.
  for (bool window : {true, false}) {
    SCOPED_TRACE(window);
    auto built = build_with_main_window(window);
    tracel::UPDATE_STAGED = false;
    testing::internal::CaptureStderr();
    tracel::run_update_check(built.app, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    // With a window two toasts are expected: the one announcing the check and the one reporting
    // the failed init.
    auto toasts = wait_for_evaluations(*built.record, window ? 2 : 0);
    if (window) {
      EXPECT_EQ(toasts, (std::vector<std::string>{
                            tracel::build_toast_script("Checking for updates…"),
                            tracel::build_toast_script("Couldn't initialise the updater.")}));
    } else {
      EXPECT_TRUE(toasts.empty());
      // Without a window the fake platform recorded no call at all.
      EXPECT_TRUE(built.record->calls.empty());
    }
    // A failed init leaves UPDATE_STAGED false.
    EXPECT_FALSE(tracel::UPDATE_STAGED);
  }
}

}  // namespace update_service_test
