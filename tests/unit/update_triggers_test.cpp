// The four-hourly loop over a stand-in sleep and check: nothing waits four hours.
#include "src/update_triggers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct StopLoop {};

// What the loop did, seen from its sleep and from its checks.
struct LoopLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  int sleeps = 0;
  int started = 0;
  int finished = 0;
  bool release = false;  // checks hold until this is set
  bool loop_ended = false;

  template <class Done>
  bool wait(std::unique_lock<std::mutex>& held, Done done) {
    return changed.wait_for(held, 10s, done);
  }
};

// Each sleep is logged with the checks started and finished by then; each check holds until
// the test releases it, so a loop that waited for one would never sleep again.
TEST(UpdateCheckLoop, SleepsFirstThenSpawnsASilentCheckWithoutWaitingForIt) {
  LoopLog log;
  constexpr int kRounds = 3;
  tracel::UpdateLoopSteps steps;
  steps.sleep = [&log](std::chrono::milliseconds interval) {
    std::unique_lock held(log.lock);
    // The previous round's check runs on a worker: give it time to start.
    log.wait(held, [&] { return log.started >= log.sleeps; });
    ++log.sleeps;
    log.events.push_back("sleep " + std::to_string(interval.count()) + " ms, " +
                         std::to_string(log.started) + " started, " + std::to_string(log.finished) +
                         " finished");
    if (log.sleeps == kRounds) throw StopLoop{};
  };
  steps.check = [&log](const corlith::AppHandle&, bool interactive, bool download) {
    std::unique_lock held(log.lock);
    ++log.started;
    log.events.push_back(std::string("check") + (interactive ? " interactive" : "") +
                         (download ? " download" : ""));
    log.changed.notify_all();
    log.wait(held, [&] { return log.release; });
    ++log.finished;
    log.changed.notify_all();
  };

  std::thread loop([&] {
    try {
      tracel::update_check_loop(nullptr, steps);
    } catch (const StopLoop&) {
    }
    std::lock_guard held(log.lock);
    log.loop_ended = true;
    log.changed.notify_all();
  });
  std::unique_lock held(log.lock);
  log.wait(held, [&] { return log.loop_ended; });
  std::vector<std::string> seen = log.events;
  log.release = true;
  log.changed.notify_all();
  log.wait(held, [&] { return log.loop_ended && log.finished == log.started; });
  held.unlock();
  loop.join();

  const std::string sleep =
      "sleep " + std::to_string(tracel::kUpdateCheckInterval.count()) + " ms, ";
  EXPECT_EQ(tracel::kUpdateCheckInterval, 4h);
  EXPECT_EQ(seen, (std::vector<std::string>{sleep + "0 started, 0 finished", "check download",
                                            sleep + "1 started, 0 finished", "check download",
                                            sleep + "2 started, 0 finished"}));
}

}  // namespace
