/*
 * Tests run_update_check_steps by giving it an UpdateCheckSteps whose build, check and install
 * steps are lambdas with fixed results. Its log and toast steps record every line, in order. The
 * shared staged flag is set once a version is installed or, when not downloading, announced, and a
 * later check then only reports it. Interactive runs add progress and failure toasts, while silent
 * runs keep the log lines and the toasts listed for them. A threaded test checks that a second
 * check waits for a running install instead of starting another.
 */
#include "src/update_check.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

namespace {

using corlith::fail;
using Offer = corlith::Result<std::optional<std::string>>;

// One scripted path through a check: whether an update was already staged, and what building the
// updater, checking and installing return.
struct Road {
  const char* name;
  bool staged_before;
  corlith::Status build;
  Offer offer;
  corlith::Status install;
};

// Runs one check over fixed step results and returns what it wrote, in order.
std::vector<std::string> run(const Road& road, bool interactive, bool download, bool& staged_after,
                             int& installs) {
  // The checker takes an atomic flag, so run builds one from road.staged_before and copies its
  // final value to staged_after.
  std::atomic<bool> staged{road.staged_before};
  std::vector<std::string> events;
  installs = 0;
  tracel::UpdateCheckSteps steps;
  steps.build_updater = [&] { return road.build; };
  steps.check = [&] { return road.offer; };
  steps.download_and_install = [&] {
    ++installs;
    return road.install;
  };
  steps.log = [&](const std::string& line) { events.push_back("log " + line); };
  steps.toast = [&](const std::string& text) { events.push_back("toast " + text); };
  tracel::run_update_check_steps(staged, interactive, download, steps);
  staged_after = staged;
  return events;
}

// kOk is a default Status, which serves as success, kNone is a check that finds nothing, and
// kFound is a check offering 0.1.24.
const corlith::Status kOk;
const Offer kNone = std::optional<std::string>();
const Offer kFound = std::optional<std::string>("0.1.24");

TEST(UpdateCheck, OutcomesInteractiveAndSilent) {
  struct Case {
    Road road;
    bool staged_after;
    std::vector<std::string> interactive;
    std::vector<std::string> silent;
  };
  // For example, a failed build logs its error in both modes, but only the interactive run also
  // toasts "Checking for updates…" and the failure. A successful install sets staged, and even a
  // silent run toasts that it is installed.
  const Case cases[] = {
      {{"already staged", true, kOk, kFound, kOk},
       true,
       {"toast Update already downloaded. Quit & reopen to apply it."},
       {}},
      {{"init failed", false, fail("Updater does not have any endpoints set."), kFound, kOk},
       false,
       {"toast Checking for updates…",
        "log [updater] init failed: Updater does not have any endpoints set.",
        "toast Couldn't initialise the updater."},
       {"log [updater] init failed: Updater does not have any endpoints set."}},
      {{"check failed", false, kOk, fail("Could not fetch a valid release JSON from the remote"),
        kOk},
       false,
       {"toast Checking for updates…",
        "log [updater] check failed: Could not fetch a valid release JSON from the remote",
        "toast Couldn't reach the update server."},
       {"log [updater] check failed: Could not fetch a valid release JSON from the remote"}},
      {{"latest", false, kOk, kNone, kOk},
       false,
       {"toast Checking for updates…", "toast You're running the latest version."},
       {}},
      {{"install failed", false, kOk, kFound, fail("Signature verification failed")},
       false,
       {"toast Checking for updates…", "log [updater] new version 0.1.24 available, downloading",
        "toast Update 0.1.24 found — downloading…",
        "log [updater] download/install failed: Signature verification failed",
        "toast Update download failed — try again later."},
       {"log [updater] new version 0.1.24 available, downloading",
        "log [updater] download/install failed: Signature verification failed"}},
      {{"installed", false, kOk, kFound, kOk},
       true,
       {"toast Checking for updates…", "log [updater] new version 0.1.24 available, downloading",
        "toast Update 0.1.24 found — downloading…",
        "log [updater] 0.1.24 staged — will activate on next launch",
        "toast Update 0.1.24 installed. Quit & reopen to use it."},
       {"log [updater] new version 0.1.24 available, downloading",
        "log [updater] 0.1.24 staged — will activate on next launch",
        "toast Update 0.1.24 installed. Quit & reopen to use it."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road.name);
    bool staged = false;
    int installs = 0;
    // Each run builds its flag afresh from the road, so the silent run does not see what the
    // interactive run staged.
    EXPECT_EQ(run(c.road, true, true, staged, installs), c.interactive);
    EXPECT_EQ(staged, c.staged_after);
    EXPECT_EQ(run(c.road, false, true, staged, installs), c.silent);
    EXPECT_EQ(staged, c.staged_after);
  }
}

// With download false, a found version is only announced: staged still becomes true and no install
// runs. The interactive run has one more line before the announcement.
TEST(UpdateCheck, AnnounceOnlyWhenNotDownloading) {
  for (bool interactive : {true, false}) {
    bool staged = false;
    int installs = 0;
    auto events = run({"found", false, kOk, kFound, kOk}, interactive, false, staged, installs);
    EXPECT_EQ(events.back(), "toast Update 0.1.24 is available. Quit & reopen to install it.");
    EXPECT_EQ(events.size(), interactive ? 2u : 1u);
    EXPECT_TRUE(staged);
    EXPECT_EQ(installs, 0);
  }
}

// The first install signals entered and then blocks until release, so the menu's interactive check
// starts while that install is running.
TEST(UpdateCheck, ASecondCheckWaitsForTheInstallThenFindsItStaged) {
  std::atomic<bool> staged{false};
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> installs{0};
  std::mutex lock;
  std::vector<std::string> first, second;
  auto steps_into = [&](std::vector<std::string>& events) {
    tracel::UpdateCheckSteps steps;
    steps.build_updater = [] { return kOk; };
    steps.check = [] { return kFound; };
    steps.download_and_install = [&] {
      if (++installs == 1) {
        entered.set_value();
        released.wait();
      }
      return kOk;
    };
    steps.log = [&](const std::string& line) {
      // Both threads append under one mutex. A single install and the second check's "already
      // downloaded" toast show that it waited and then found staged set.
      std::lock_guard hold(lock);
      events.push_back("log " + line);
    };
    steps.toast = [&](const std::string& text) {
      std::lock_guard hold(lock);
      events.push_back("toast " + text);
    };
    return steps;
  };
  const auto first_steps = steps_into(first);
  const auto second_steps = steps_into(second);
  std::thread startup([&] { tracel::run_update_check_steps(staged, false, true, first_steps); });
  entered.get_future().wait();
  std::thread menu([&] { tracel::run_update_check_steps(staged, true, true, second_steps); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the menu's check is waiting
  release.set_value();
  startup.join();
  menu.join();
  EXPECT_EQ(installs, 1);
  EXPECT_EQ(first,
            (std::vector<std::string>{"log [updater] new version 0.1.24 available, downloading",
                                      "log [updater] 0.1.24 staged — will activate on next launch",
                                      "toast Update 0.1.24 installed. Quit & reopen to use it."}));
  EXPECT_EQ(second, (std::vector<std::string>{
                        "toast Checking for updates…",
                        "toast Update already downloaded. Quit & reopen to apply it."}));
}

}  // namespace
