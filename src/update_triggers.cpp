#include "src/update_triggers.hpp"

#include <thread>

#include "corlith/fatal.hpp"
#include "corlith/task_pool.hpp"
#include "corlith/thread.hpp"
#include "src/update_check.hpp"

namespace tracel {

void spawn_update_check(corlith::AppHandle app, bool interactive, bool download) {
  corlith::spawn_async_task([app = std::move(app), interactive, download] {
    run_update_check(app, interactive, download);
  });
}

void update_check_loop(corlith::AppHandle app, std::chrono::milliseconds interval) {
  for (;;) {
    // sleep_for resumes after an interruption for the time that is left.
    std::this_thread::sleep_for(interval);
    spawn_update_check(corlith::clone_app_handle(app), false, true);
  }
}

}  // namespace tracel

void start_automatic_update_checks(const corlith::AppHandle& app) {
  tracel::spawn_update_check(corlith::clone_app_handle(app), false, true);
  auto thread = corlith::spawn_thread(
      corlith::ThreadOptions{},
      [app = corlith::clone_app_handle(app)] { tracel::update_check_loop(app); });
  if (!thread) corlith::fatal("failed to spawn thread");
}
