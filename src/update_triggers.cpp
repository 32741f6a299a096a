#include "src/update_triggers.hpp"

#include <malloc.h>

#include <thread>

#include "corlith/base/fatal.hpp"
#include "corlith/core/task_pool.hpp"
#include "corlith/core/thread.hpp"
#include "src/update_check.hpp"

namespace tracel {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define TRACEL_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRACEL_SANITIZED_HEAP 1
#endif
#endif

// What a check's HTTP and TLS work freed goes back to the system, not into the worker's idle
// heap for hours. Under the address sanitizer the heap is the sanitizer's, and glibc's trim
// would walk arenas that were never set up.
void return_freed_memory() {
#ifndef TRACEL_SANITIZED_HEAP
  malloc_trim(0);
#endif
}

void spawn_check(corlith::AppHandle app, bool interactive, bool download, UpdateCheck check) {
  corlith::spawn_async_task(
      [app = std::move(app), interactive, download, check = std::move(check)] {
        check(app, interactive, download);
        return_freed_memory();
      });
}

}  // namespace

void spawn_update_check(corlith::AppHandle app, bool interactive, bool download) {
  spawn_check(std::move(app), interactive, download, run_update_check);
}

// The loop thread owns its handle for the life of the process.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void update_check_loop(corlith::AppHandle app, UpdateLoopSteps steps) {
  // sleep_for resumes after an interruption for the time that is left.
  if (!steps.sleep) steps.sleep = [](auto interval) { std::this_thread::sleep_for(interval); };
  if (!steps.check) steps.check = run_update_check;
  for (;;) {
    steps.sleep(kUpdateCheckInterval);
    spawn_check(app, false, true, steps.check);
  }
}

void start_automatic_update_checks(const corlith::AppHandle& app) {
  spawn_update_check(app, false, true);
  auto thread = corlith::spawn_thread(corlith::ThreadOptions{}, [app] { update_check_loop(app); });
  if (!thread) corlith::fatal("failed to spawn thread");
}

}  // namespace tracel
