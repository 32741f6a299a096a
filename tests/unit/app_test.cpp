/*
 * Tests building an application against a fake platform that records everything asked of it: start
 * order of services, cleanup after a failed build, when the inspector is requested, which
 * configured windows the host creates, shared handles and managed state. Further tests run
 * setup_app to check the main window, the order of its init scripts and the environment switches,
 * then the main-window lookup and the second-instance handler. Most tests go through build(),
 * which adds a test deep-link service and an updater unless the caller supplies them, adds one
 * host page script and HandoffState, and returns the app together with the fake's record.
 */
#include "corlith/core/app.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "corlith/core/app_internal.hpp"
#include "corlith/core/task_pool.hpp"
#include "corlith/core/window.hpp"
#include "corlith/services/application.hpp"
#include "corlith/services/deep_link.hpp"
#include "corlith/update/updater_service.hpp"
#include "fake_platform.hpp"
#include "generated/host_scripts.hpp"
#include "generated/page_scripts.hpp"
#include "socket_dir.hpp"
#include "src/app_context.hpp"
#include "src/handoff_state.hpp"
#include "src/main_window.hpp"
#include "src/second_instance.hpp"
#include "src/setup_app.hpp"
#include "src/update_check.hpp"
#include "src/update_version.hpp"

namespace app_test {

// A type never registered as managed state, used only to trigger the fatal lookup.
struct Missing {};

// record is shared with the fake platform, so a test reads what the platform was asked for after
// the build.
struct Built {
  corlith::AppHandle app;
  std::shared_ptr<test::Record> record;
};

// The setup step listens through the deep-link service, which the tests give a socket folder
// of their own and no launch URLs.
corlith::Service test_deep_link() {
  // Static, so one socket folder serves every app built in this test binary and outlives each of
  // them.
  static test::SocketDir sockets;
  return corlith::deep_link_plugin(
      {[] { return std::vector<std::string>{"app"}; }, sockets.path()});
}

Built build(std::vector<corlith::Service> services = {},
            corlith::AppContext context = tracel::build_app_context({})) {
  // Setup starts update checks; with an update staged they do nothing at all.
  tracel::UPDATE_STAGED = true;
  auto record = std::make_shared<test::Record>();
  corlith::AppBuilder builder =
      corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
  // The test deep-link service is added only when the caller gave none with that name, so a test
  // can supply its own.
  if (std::none_of(services.begin(), services.end(),
                   [](const corlith::Service& service) { return service.name == "deep-link"; })) {
    services.push_back(test_deep_link());
  }
  bool has_updater = false;
  for (auto& service : services) {
    has_updater = has_updater || service.name == "updater";
    corlith::add_plugin(builder, std::move(service));
  }
  // The default updater goes after the caller's services, so it starts after them.
  if (!has_updater)
    corlith::add_plugin(builder, corlith::updater_plugin(tracel::accept_update_version));
  // This marker is the script the setup tests later expect right after the host's four channel
  // scripts.
  corlith::add_host_page_script(builder, "/* host */");
  corlith::register_managed_state<tracel::HandoffState>(builder);
  auto app = corlith::build_application(std::move(builder), std::move(context));
  EXPECT_TRUE(app.ok());
  // On failure the EXPECT above has already reported it and the handle is null.
  return {app.ok() ? *app : nullptr, record};
}

// A service that notes its start in `log`, and fails when asked to.
corlith::Service noting(std::string name, std::vector<std::string>& log, bool fails = false) {
  // log is captured by reference and written while build_application runs the start hooks, so it
  // must outlive that call.
  return corlith::Service{name,
                          [name, &log, fails](const corlith::AppHandle&) -> corlith::Status {
                            log.push_back(name);
                            if (fails) return corlith::fail("no " + name);
                            return {};
                          },
                          {}};
}

TEST(App, ServicesInRegistrationOrderThenTheCoreServices) {
  std::vector<std::string> log;
  Built built =
      build({noting("single-instance", log), noting("deep-link", log), noting("updater", log)});
  // Start hooks run in registration order, and service_names then lists the core services after
  // them.
  EXPECT_EQ(log, (std::vector<std::string>{"single-instance", "deep-link", "updater"}));
  EXPECT_EQ(corlith::service_names(built.app),
            (std::vector<std::string>{"single-instance", "deep-link", "updater", "core:path",
                                      "core:event", "core:window", "core:webview", "core:app",
                                      "core:resources", "core:image", "core:menu"}));
}

// The window layer starts after every service, so a second launch that ends in its guard
// needs no display. A failed build runs the services' exit hooks (their socket files go).
TEST(App, AFailingServiceOrWindowLayerStopsTheBuildAndRunsTheExitHooks) {
  struct Case {
    bool service_b_fails;
    std::string error;
    std::vector<std::string> log;
  };
  // When b fails, c never starts and the window layer is not reached; in both cases only a has an
  // exit hook, so "a exits" is the last line.
  const Case cases[] = {
      {true, "failed to initialise service b: no b", {"a", "b", "a exits"}},
      {false, "cannot open display", {"a", "b", "c", "window layer", "a exits"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> log;
    auto record = std::make_shared<test::Record>();
    // The fake calls this in place of platform init; returning a failure gives the "cannot open
    // display" case.
    record->init = [&log] {
      log.push_back("window layer");
      return corlith::fail("cannot open display");
    };
    auto builder = corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
    corlith::Service a = noting("a", log);
    a.on_exit = [&log](const corlith::AppHandle&) { log.push_back("a exits"); };
    corlith::add_plugin(builder, std::move(a));
    corlith::add_plugin(builder, noting("b", log, c.service_b_fails));
    corlith::add_plugin(builder, noting("c", log));
    auto app = corlith::build_application(std::move(builder), tracel::build_app_context({}));
    ASSERT_FALSE(app.ok());
    EXPECT_EQ(app.error(), c.error);
    EXPECT_EQ(log, c.log);
  }
}

// The engine opens its inspector with its web context, which the platform makes at init.
TEST(App, TheRemoteInspectorIsAskedForBeforeThePlatformStarts) {
  for (const bool inspected : {false, true}) {
    auto record = std::make_shared<test::Record>();
    auto builder = corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
    if (inspected) corlith::open_remote_inspector(builder, 9222);
    auto app = corlith::build_application(std::move(builder), tracel::build_app_context({}));
    ASSERT_TRUE(app.ok());
    // With an inspector requested, its port step is recorded before init, the order the engine
    // needs.
    const std::vector<std::string> expected =
        inspected ? std::vector<std::string>{"inspector 9222", "init"}
                  : std::vector<std::string>{"init"};
    EXPECT_EQ(record->platform_steps, expected);
  }
}

TEST(App, HostCreatesOnlyTheWindowsMarkedCreate) {
  Built as_configured = build();
  // The default config leaves "main" unmarked, so the host builds nothing; setting create on
  // windows[0] makes it build exactly that window.
  ASSERT_TRUE(corlith::create_configured_windows(as_configured.app).ok());
  EXPECT_TRUE(as_configured.record->built.empty());  // "main" is left to the setup step

  corlith::AppContext context = tracel::build_app_context({});
  context.config.windows[0].create = true;
  Built created = build({}, std::move(context));
  ASSERT_TRUE(corlith::create_configured_windows(created.app).ok());
  ASSERT_EQ(created.record->built.size(), 1u);
  EXPECT_EQ(created.record->built[0].config.label, "main");
}

TEST(App, HandleClonesShareOneApplication) {
  Built built = build();
  // Copying a handle shares the application, so state and config lookups return the same addresses
  // through either copy.
  corlith::AppHandle clone = built.app;
  EXPECT_EQ(&corlith::lookup_managed_state<tracel::HandoffState>(clone),
            &corlith::lookup_managed_state<tracel::HandoffState>(built.app));
  EXPECT_EQ(&corlith::app_config(clone), &corlith::app_config(built.app));
}

TEST(AppDeathTest, LookingUpUnmanagedStateIsFatal) {
  // The threadsafe style starts the death test in a fresh child process; the regex requires the
  // message to name the missing type.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Built built = build();
  EXPECT_DEATH(corlith::lookup_managed_state<Missing>(built.app),
               "state\\(\\) called before manage\\(\\) for app_test::Missing");
}

TEST(SetupApp, BuildsTheMainWindowWithThePageScriptsInOrder) {
  // Both switches are cleared so setup takes its default path: no browser arguments, updater on.
  unsetenv("ORRENDAL_TRACEL_REMOTE_DEBUG_PORT");
  unsetenv("ORRENDAL_TRACEL_DISABLE_UPDATER");
  Built built = build();
  EXPECT_FALSE(tracel::get_main_window(built.app).has_value());
  ASSERT_TRUE(tracel::setup_app(built.app).ok());

  ASSERT_EQ(built.record->built.size(), 1u);
  const corlith::WebviewWindowBuilder& made = built.record->built[0];
  EXPECT_EQ(made.config.label, "main");
  EXPECT_EQ(made.config.url.href(), "https://tracel.orrendal.com/");
  EXPECT_EQ(made.config.width, 1440);
  EXPECT_FALSE(made.config.additional_browser_args.has_value());
  // The host's own four come first: the channel's object with this launch's key, then the
  // opener, dialog and drag-region scripts.
  ASSERT_EQ(made.init_scripts.size(), 8u);
  // The first script is the host internals template rendered with this launch's invoke key, which
  // is 20 characters long.
  EXPECT_EQ(
      made.init_scripts[0].source,
      corlith::render_internals_script(corlith::HOST_INTERNALS_SCRIPT, built.app->invoke_key));
  EXPECT_EQ(built.app->invoke_key.size(), 20u);
  EXPECT_EQ(made.init_scripts[1].source, corlith::HOST_OPENER_SCRIPT);
  EXPECT_EQ(made.init_scripts[2].source, corlith::HOST_DIALOG_SCRIPT);
  EXPECT_EQ(made.init_scripts[3].source, corlith::HOST_DRAG_REGION_SCRIPT);
  EXPECT_EQ(made.init_scripts[4].source, "/* host */");
  EXPECT_EQ(made.init_scripts[5].source, tracel::BRIDGE_SCRIPT);
  EXPECT_EQ(made.init_scripts[6].source, tracel::CHROME_SCRIPT);
  EXPECT_EQ(made.init_scripts[7].source, tracel::FRESHNESS_SCRIPT);
  // Every init script is limited to the main frame.
  for (const auto& script : made.init_scripts) EXPECT_TRUE(script.main_frame_only);

  auto main = tracel::get_main_window(built.app);
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->window->label(), "main");
  EXPECT_EQ(main->webview->label(), "main");
}

TEST(SetupApp, HostScriptsThenServiceScriptsThenTheShells) {
  corlith::Service opener{"opener"};
  opener.page_scripts = {"/* opener */"};
  corlith::Service dialog{"dialog"};
  dialog.page_scripts = {"/* dialog */"};
  Built built = build({std::move(opener), std::move(dialog)});
  ASSERT_TRUE(tracel::setup_app(built.app).ok());
  std::vector<std::string> sources;
  for (const auto& script : built.record->built.at(0).init_scripts)
    sources.push_back(script.source);
  // Dropping the host's four channel scripts leaves the builder's host script, then service
  // scripts in registration order, then the three shell scripts.
  sources.erase(sources.begin(), sources.begin() + 4);  // the host's channel scripts
  EXPECT_EQ(sources,
            (std::vector<std::string>{
                "/* host */", "/* opener */", "/* dialog */", std::string(tracel::BRIDGE_SCRIPT),
                std::string(tracel::CHROME_SCRIPT), std::string(tracel::FRESHNESS_SCRIPT)}));
}

TEST(SetupApp, EnvironmentSwitches) {
  struct Case {
    const char* port;  // nullptr: unset
    std::optional<std::string> args;
  };
  const std::string prefix =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --remote-debugging-port=";
  // Surrounding spaces are ignored, so " 9222 " yields the debugging arguments; port 0, 65536 (out
  // of range) and a byte that is not a digit all yield none.
  const Case cases[] = {{nullptr, std::nullopt},
                        {" 9222 ", prefix + "9222"},
                        {"0", std::nullopt},
                        {"65536", std::nullopt},
                        {"\xff", std::nullopt}};
  for (const Case& c : cases) {
    if (c.port) {
      setenv("ORRENDAL_TRACEL_REMOTE_DEBUG_PORT", c.port, 1);
    } else {
      unsetenv("ORRENDAL_TRACEL_REMOTE_DEBUG_PORT");
    }
    // The updater variable is set in every case, and the expected stderr shows setup reports the
    // updater disabled each time.
    setenv("ORRENDAL_TRACEL_DISABLE_UPDATER", "", 1);
    Built built = build();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(tracel::setup_app(built.app).ok());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[updater] disabled by ORRENDAL_TRACEL_DISABLE_UPDATER\n");
    ASSERT_EQ(built.record->built.size(), 1u);
    EXPECT_EQ(built.record->built[0].config.additional_browser_args, c.args)
        << (c.port ? c.port : "(unset)");
    auto main = tracel::get_main_window(built.app);
    ASSERT_TRUE(main.has_value());
    // The built web view reports the same arguments as its config.
    EXPECT_EQ(main->webview->additional_browser_args(), c.args);
  }
  unsetenv("ORRENDAL_TRACEL_REMOTE_DEBUG_PORT");
  unsetenv("ORRENDAL_TRACEL_DISABLE_UPDATER");
  // With neither variable set, setup prints nothing.
  Built quiet = build();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(tracel::setup_app(quiet.app).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SetupAppDeathTest, NoWindowLabelledMainIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  corlith::AppContext context = tracel::build_app_context({});
  // Labels are case-sensitive, so "Main" leaves no window named "main" and setup dies with this
  // message before building any window.
  context.config.windows[0].label = "Main";
  Built built = build({}, std::move(context));
  EXPECT_DEATH((void)tracel::setup_app(built.app),
               "^corlith.conf.json must define a 'main' window\n$");
  EXPECT_TRUE(built.record->built.empty());
}

TEST(MainWindow, GoneOnceTheWindowIsDestroyed) {
  Built built = build();
  ASSERT_TRUE(tracel::setup_app(built.app).ok());
  ASSERT_TRUE(tracel::get_main_window(built.app).has_value());
  // destroy[0] is the fake's destroy callback for the first window built; after it runs the lookup
  // finds no main window.
  built.record->destroy[0]();
  EXPECT_FALSE(tracel::get_main_window(built.app).has_value());
}

// The lookup needs a window labelled "main" that holds exactly one web view, and that web view
// must also be labelled "main".
TEST(MainWindow, OnlyAWindowHoldingExactlyItsOwnWebview) {
  corlith::WindowConfig entry = tracel::build_app_context({}).config.windows[0];
  {
    // A web view labelled "main" inside a window labelled "other".
    Built built = build();
    // The fake gives the next web view this label, so a window "other" ends up holding a web view
    // "main".
    built.record->next_webview_label = "main";
    entry.label = "other";
    ASSERT_TRUE(corlith::build_webview_window(
                    built.app, *corlith::webview_window_from_config(built.app, entry))
                    .ok());
    EXPECT_FALSE(tracel::get_main_window(built.app).has_value());
  }
  {
    // The window "main" holds a second web view.
    Built built = build();
    ASSERT_TRUE(tracel::setup_app(built.app).ok());
    built.record->next_webview_label = "extra";
    // The fake places the next web view in window "main", giving that window two web views.
    built.record->next_webview_window = "main";
    entry.label = "second";
    ASSERT_TRUE(corlith::build_webview_window(
                    built.app, *corlith::webview_window_from_config(built.app, entry))
                    .ok());
    EXPECT_EQ(corlith::webviews_of_window(built.app, "main").size(), 2u);
    EXPECT_FALSE(tracel::get_main_window(built.app).has_value());
  }
}

TEST(MainWindow, SecondLabelIsRefused) {
  Built built = build();
  ASSERT_TRUE(tracel::setup_app(built.app).ok());
  auto again = corlith::build_webview_window(
      built.app, *corlith::webview_window_from_config(
                     built.app, tracel::build_app_context({}).config.windows[0]));
  ASSERT_FALSE(again.ok());
  // Labels are unique across the app, so building the "main" entry a second time is refused with
  // this text.
  EXPECT_EQ(again.error(), "a window with label `main` already exists");
}

TEST(SecondInstance, ShowsThenFocusesTheMainWindowFromAWorker) {
  Built built = build();
  // Before setup there is no main window, so the handler returns without asking the platform for
  // anything.
  tracel::handle_second_instance(built.app, {"app"}, "/");  // no window yet: nothing happens
  EXPECT_TRUE(built.record->calls.empty());
  ASSERT_TRUE(tracel::setup_app(built.app).ok());
  std::atomic<bool> returned{false};
  // The handler runs on a worker; its show and focus calls are queued for the main loop, so the
  // test pumps the default main context until both are recorded and the worker has returned, for
  // at most 10 seconds.
  corlith::spawn_async_task([&] {
    tracel::handle_second_instance(built.app, {"app", "orrendal-tracel://login?token=t"}, "/home");
    returned = true;
  });
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  // The worker may finish only after the main loop has run what it queued.
  while ((built.record->calls.size() < 2 || !returned) && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
  EXPECT_TRUE(returned);
  EXPECT_EQ(built.record->calls, (std::vector<std::string>{"show main", "focus main"}));
}

}  // namespace app_test
