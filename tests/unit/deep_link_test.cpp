/*
 * Tests the deep link plugin. The plugin picks URLs of the declared schemes from launch arguments
 * and frames deliveries as NUL-terminated strings over a Unix socket. It keeps the last delivery
 * as state and emits each delivery as one event from the GLib main loop. It also refuses sockets
 * in folders others may enter and lets a second launch hand its URLs to the running instance
 * before exiting. Each app is built on a FakePlatform with its own SocketDir. Events arrive only
 * from the default main context, so the tests pump it with the helpers below.
 */
#include "corlith/services/deep_link.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "corlith/core/app_events.hpp"
#include "corlith/core/deep_link_delivery.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/core/single_instance.hpp"
#include "corlith/services/application.hpp"
#include "corlith/services/deep_link_current.hpp"
#include "fake_platform.hpp"
#include "socket_dir.hpp"
#include "src/app_context.hpp"

namespace {

using Strings = std::vector<std::string>;
using namespace std::string_literals;

const Strings kSchemes = {"orrendal-tracel"};

// Runs the main context until the condition holds or ten seconds have passed.
bool pump_until(const std::function<bool()>& done) {
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    // With FALSE, an iteration that finds nothing ready returns at once. The 2 ms sleep keeps the
    // wait from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// Pumps for a fixed 200 ms, so events that should not come have a chance to arrive before the test
// asserts they did not.
void pump_briefly() {
  gint64 until = g_get_monotonic_time() + 200 * 1000;
  while (g_get_monotonic_time() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
}

// Collects event payloads from a listener that could be called on any thread. The mutex guards the
// vector, and off_main_thread records whether any call came off the main thread.
struct Events {
  std::mutex lock;
  std::vector<std::string> payloads;
  bool off_main_thread = false;

  // The lambda captures this, so the Events object must outlive every call of the listener.
  corlith::NativeListener listener() {
    return [this](const corlith::Event& event) {
      std::lock_guard hold(lock);
      if (!corlith::is_main_thread()) off_main_thread = true;
      payloads.push_back(event.payload);
    };
  }
  std::size_t size() {
    std::lock_guard hold(lock);
    return payloads.size();
  }
};

// Adds the process id to the identifier, so the single-instance guard socket of this run does not
// collide with other runs.
corlith::AppContext context_with_own_identifier() {
  corlith::AppContext context = tracel::build_app_context({});
  context.config.identifier = "test.corlith-dl-" + std::to_string(::getpid());
  return context;
}

// Registers each service as a plugin before building. A failed build fails the expectation and
// returns nullptr.
corlith::AppHandle build_with(std::vector<corlith::Service> services,
                              corlith::AppContext context = tracel::build_app_context({})) {
  auto builder = corlith::create_app_builder(
      std::make_unique<test::FakePlatform>(std::make_shared<test::Record>()));
  for (auto& service : services) corlith::add_plugin(builder, std::move(service));
  auto app = corlith::build_application(std::move(builder), std::move(context));
  EXPECT_TRUE(app.ok());
  return app.ok() ? *app : nullptr;
}

corlith::DeepLinkOptions launched_with(Strings args, const test::SocketDir& dir) {
  // The argument provider returns its own copy of args on every call. The socket folder is the
  // temporary dir.
  return {[args] { return args; }, dir.path()};
}

TEST(DeepLinkUrls, OnlyUrlsOfTheDeclaredSchemes) {
  struct Case {
    Strings args;
    Strings urls;
  };
  const Case cases[] = {
      {{"orrendal-tracel://login?token=t&state=s"}, {"orrendal-tracel://login?token=t&state=s"}},
      {{"ORRENDAL-Tracel://login?x=1"}, {"orrendal-tracel://login?x=1"}},  // scheme case
      {{"--flag", "https://orrendal.com/", "orrendal-tracelx://a", "orrendal-tracel",
        "/path/orrendal-tracel://a", ""},
       {}},
      {{"orrendal-tracel://a", "-v", "orrendal-tracel:b", "orrendal-tracel://c"},
       {"orrendal-tracel://a", "orrendal-tracel:b", "orrendal-tracel://c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(corlith::deep_link_urls(c.args, kSchemes), c.urls);
  EXPECT_EQ(corlith::deep_link_urls(Strings{"orrendal-tracel://a"}, Strings{"ORRENDAL-TRACEL"}),
            Strings{"orrendal-tracel://a"});
  EXPECT_EQ(corlith::deep_link_schemes(tracel::build_app_context({}).config), kSchemes);
}

TEST(DeepLinkDelivery, FramingRoundTripAndMalformedBytes) {
  const Strings urls = {"orrendal-tracel://login?a=1", "orrendal-tracel://b"};
  std::string bytes = corlith::encode_deep_link_delivery(urls);
  // Every URL is followed by a NUL, including the last one.
  EXPECT_EQ(bytes, "orrendal-tracel://login?a=1\0orrendal-tracel://b\0"s);
  EXPECT_EQ(corlith::decode_deep_link_delivery(bytes), urls);
  EXPECT_EQ(corlith::decode_deep_link_delivery("x\0"s), Strings{"x"});
  // Rejected inputs: empty input, no final NUL, bytes after the last NUL, empty entries, and a
  // 0xff byte, which is not valid UTF-8.
  for (const std::string& bad : {""s, "x"s, "x\0y"s, "\0"s, "x\0\0y\0"s, "\xff\0"s}) {
    EXPECT_FALSE(corlith::decode_deep_link_delivery(bad).has_value()) << bad;
  }
}

TEST(DeepLinkCurrent, LastDeliveryOnly) {
  corlith::DeepLinkCurrent current;
  EXPECT_FALSE(current.get().has_value());
  current.set({"orrendal-tracel://a"});
  // set replaces the stored list rather than appending to it.
  current.set({"orrendal-tracel://b", "orrendal-tracel://c"});
  EXPECT_EQ(current.get(), (Strings{"orrendal-tracel://b", "orrendal-tracel://c"}));
}

TEST(DeepLinkDeliveries, LaunchUrlsWaitForTheFirstListenerAndGoOnceFromTheLoop) {
  test::SocketDir dir;
  auto app = build_with({corlith::deep_link_plugin(launched_with(
      {"orrendal-tracel://login?first", "--flag", "ORRENDAL-TRACEL://x", "https://a/"}, dir))});
  // The program path is never taken as a URL, whatever it looks like.
  EXPECT_EQ(corlith::lookup_managed_state<corlith::DeepLinkCurrent>(app).get(),
            Strings{"orrendal-tracel://x"});
  pump_briefly();  // nobody listens yet: the URLs stay

  Events first;
  corlith::listen_deep_link(app, first.listener());
  EXPECT_EQ(first.size(), 0u);  // not from inside the registration
  ASSERT_TRUE(pump_until([&] { return first.size() == 1; }));
  // The payload is the JSON array of the URLs delivered together.
  EXPECT_EQ(first.payloads[0], R"(["orrendal-tracel://x"])");
  EXPECT_FALSE(first.off_main_thread);

  // Launch URLs go to the first listener only, so a later listener gets nothing.
  Events later;
  corlith::listen_deep_link(app, later.listener());
  pump_briefly();
  EXPECT_EQ(first.size(), 1u);
  EXPECT_EQ(later.size(), 0u);
}

TEST(DeepLinkDeliveries, SocketDeliveryBecomesOneEventOnTheMainThread) {
  test::SocketDir dir;
  auto app = build_with({corlith::deep_link_plugin(launched_with({"app"}, dir))});
  Events events;
  corlith::listen_deep_link(app, events.listener());
  struct stat info {};
  ASSERT_EQ(::stat(corlith::deep_link_socket_path(dir.path()).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));

  // The running instance takes only its own schemes, whatever the sender sends.
  ASSERT_TRUE(corlith::send_deep_links(
                  dir.path(), {"orrendal-tracel://login?a", "https://x/", "orrendal-tracel://b"})
                  .ok());
  ASSERT_TRUE(corlith::send_deep_links(dir.path(), {"orrendal-tracel://c"}).ok());
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  // Each send becomes one event, and the https URL is dropped on the receiving side.
  EXPECT_EQ(events.payloads[0], R"(["orrendal-tracel://login?a","orrendal-tracel://b"])");
  EXPECT_EQ(events.payloads[1], R"(["orrendal-tracel://c"])");
  EXPECT_FALSE(events.off_main_thread);
  // The stored current value holds only the last delivery.
  EXPECT_EQ(corlith::lookup_managed_state<corlith::DeepLinkCurrent>(app).get(),
            Strings{"orrendal-tracel://c"});
}

TEST(DeepLinkDeliveries, OtherUsersAndSharedFoldersAreRefused) {
  test::SocketDir dir;
  auto app = build_with({corlith::deep_link_plugin(launched_with({"app"}, dir))});
  Events events;
  corlith::listen_deep_link(app, events.listener());
  const std::string socket = corlith::deep_link_socket_path(dir.path());

  // A sender does not hand its URLs to a folder that others may enter.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  EXPECT_FALSE(corlith::send_deep_links(dir.path(), {"orrendal-tracel://a"}).ok());
  EXPECT_FALSE(corlith::ensure_private_dir(dir.path()).ok());

  if (::getuid() == 0) {
    // Another user who reaches the socket all the same is cut off unread.
    ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
    // The child switches to another user's gid and uid and then writes raw bytes. Exit code 2
    // means the switch failed, 3 means the send failed, and 0 means it connected.
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(test::send_raw(socket, "orrendal-tracel://evil\0"s) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect";
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  // With 0700 restored, only this URL may appear. That shows the other user's bytes were never
  // delivered.
  ASSERT_TRUE(corlith::send_deep_links(dir.path(), {"orrendal-tracel://mine"}).ok());
  ASSERT_TRUE(pump_until([&] { return events.size() >= 1; }));
  pump_briefly();
  EXPECT_EQ(events.payloads, Strings{R"(["orrendal-tracel://mine"])"});
}

TEST(DeepLinkDeliveries, AFolderOfAnotherOwnerIsNotUsed) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  test::SocketDir dir;
  // With the folder owned by another uid, the plugin creates no socket and the sender refuses the
  // folder. The chown at the end gives ownership back.
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  auto app = build_with({corlith::deep_link_plugin(launched_with({"app"}, dir))});
  EXPECT_NE(::access(corlith::deep_link_socket_path(dir.path()).c_str(), F_OK), 0);
  EXPECT_FALSE(corlith::send_deep_links(dir.path(), {"orrendal-tracel://a"}).ok());
  ASSERT_EQ(::chown(dir.path().c_str(), 0, 0), 0);
}

TEST(DeepLinkDeliveries, SecondLaunchHandsItsUrlsOverBeforeTheGuardEndsIt) {
  test::SocketDir dir;
  corlith::AppContext context = context_with_own_identifier();
  const std::string guard = corlith::single_instance_socket_path(context.config.identifier);
  ::unlink(guard.c_str());
  auto launch = [&](Strings args) {
    std::vector<corlith::Service> services;
    // The single-instance plugin gets the deep link hand-over, so a second launch sends its URLs
    // through the socket dir before the guard ends the process.
    services.push_back(
        corlith::single_instance_plugin([](const corlith::AppHandle&, Strings, std::string) {},
                                        corlith::deep_link_hand_over(launched_with(args, dir))));
    services.push_back(corlith::deep_link_plugin(launched_with(args, dir)));
    return build_with(std::move(services), context);
  };
  auto running = launch({"app"});
  Events events;
  corlith::listen_deep_link(running, events.listener());

  // The fast style forks a child to run each launch. The child must exit with code 0 after handing
  // its URLs over.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT((void)launch({"app", "--x", "orrendal-tracel://login?token=t&state=s"}),
              testing::ExitedWithCode(0), "");
  // A launch with no matching URL also exits 0 but sends nothing, so exactly one payload is
  // expected.
  EXPECT_EXIT((void)launch({"app", "--no-url"}), testing::ExitedWithCode(0), "");
  ASSERT_TRUE(pump_until([&] { return events.size() >= 1; }));
  pump_briefly();
  EXPECT_EQ(events.payloads, Strings{R"(["orrendal-tracel://login?token=t&state=s"])"});
  ::unlink(guard.c_str());
}

}  // namespace
