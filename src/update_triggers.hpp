#pragma once
// The three triggers of an update check: start-up, every four hours, and the menu.
#include <chrono>
#include <functional>

#include "corlith/core/app.hpp"

namespace tracel {

inline constexpr std::chrono::milliseconds kUpdateCheckInterval = std::chrono::hours(4);

using UpdateCheck = std::function<void(const corlith::AppHandle&, bool interactive, bool download)>;

// A detached task on the host's runtime running one check with these flags.
void spawn_update_check(corlith::AppHandle app, bool interactive, bool download);

// The loop's sleep and check; only tests pass others.
struct UpdateLoopSteps {
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the thread sleeps
  UpdateCheck check;                                     // empty: run_update_check
};

// The loop thread's body: sleeps, then spawns a silent check, for ever. The sleep comes first,
// and the loop never waits for a check.
[[noreturn]] void update_check_loop(corlith::AppHandle app, UpdateLoopSteps steps = {});

// Spawns the start-up check, then starts the four-hourly loop thread (detached).
void start_automatic_update_checks(const corlith::AppHandle& app);

}  // namespace tracel
