#include "corlith/core/main_thread.hpp"

#include <glib.h>
#include <unistd.h>

#include <string>

#include "corlith/base/fatal.hpp"

namespace corlith {

namespace {

using Work = std::function<void()>;

gboolean run_queued(gpointer data) {
  auto* work = static_cast<Work*>(data);
  run_or_fatal(*work, "main-thread work");
  return G_SOURCE_REMOVE;
}

void release_queued(gpointer data) { delete static_cast<Work*>(data); }

}  // namespace

bool is_main_thread() {
  // A thread's answer never changes; asked on every page call, its two system calls showed.
  thread_local const bool main = ::gettid() == ::getpid();
  return main;
}

void assert_main_thread(std::string_view what) {
  if (!is_main_thread()) fatal(std::string(what) + " must be called on the main thread");
}

void run_on_main_thread(std::function<void()> work) {
  if (is_main_thread()) {
    // Owner of the default context: g_main_context_invoke_full calls it right here.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_queued, new Work(std::move(work)),
                               release_queued);
    return;
  }
  // Never g_main_context_invoke from a worker: while the loop is not running it would
  // acquire the context and run the work on the worker itself.
  queue_on_main_thread(std::move(work));
}

void queue_on_main_thread(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_queued, new Work(std::move(work)), release_queued);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace corlith
