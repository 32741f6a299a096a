#include "corlith/core/task_pool.hpp"

#include <glib.h>

#include <memory>
#include <string>

#include "corlith/base/fatal.hpp"

namespace corlith {

namespace {

using Task = std::function<void()>;

void run_task(gpointer data, gpointer) {
  std::unique_ptr<Task> task(static_cast<Task*>(data));
  run_or_fatal(*task, "task");
}

// No limit on threads: some tasks block for a long time (the single-instance listener
// never ends), and a capped pool could then starve the rest. Idle threads are reused.
GThreadPool* shared_pool() {
  static GThreadPool* pool = [] {
    GError* error = nullptr;
    GThreadPool* made = g_thread_pool_new(run_task, nullptr, -1, FALSE, &error);
    if (made == nullptr) {
      fatal(std::string("failed to start the task pool: ") + (error ? error->message : "unknown"));
    }
    return made;
  }();
  return pool;
}

}  // namespace

void spawn_async_task(std::function<void()> task) {
  auto* queued = new Task(std::move(task));
  GError* error = nullptr;
  if (!g_thread_pool_push(shared_pool(), queued, &error)) {
    std::string message = error ? error->message : "unknown";
    g_clear_error(&error);
    delete queued;
    fatal("failed to spawn task: " + message);
  }
}

}  // namespace corlith
