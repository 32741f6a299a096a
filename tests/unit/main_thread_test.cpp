/*
 * Tests threading helpers against the GLib default main context. spawn_async_task runs work on
 * worker threads. run_on_main_thread runs work at once when called on the main thread; otherwise
 * it queues the work, which runs only when that context is iterated. assert_main_thread ends the
 * process off the main thread, and spawn_thread names a thread and sizes its stack. Tests wait for
 * workers through spin_until, which pumps the main context so queued work can run.
 */
#include "corlith/core/main_thread.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "corlith/core/task_pool.hpp"
#include "corlith/core/thread.hpp"

namespace {

// Runs the default main context until done() holds or a generous limit passes.
bool spin_until(const std::function<bool()>& done) {
  // The limit is 10 seconds in microseconds. With FALSE the iteration does not block, so the loop
  // polls. The final done() lets a result reached right at the deadline still count.
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(TaskPool, TasksRunConcurrentlyOnWorkers) {
  // Four tasks that each wait for all four to have started: passes only when they overlap.
  std::mutex lock;
  std::condition_variable all_started;
  int started = 0;
  std::set<std::thread::id> threads;
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    corlith::spawn_async_task([&] {
      std::unique_lock<std::mutex> hold(lock);
      ++started;
      threads.insert(std::this_thread::get_id());
      all_started.notify_all();
      // Each task waits until all four have incremented started. If fewer than four ran at once
      // they would each time out after 10 s, and fewer than four thread ids would be recorded.
      all_started.wait_for(hold, std::chrono::seconds(10), [&] { return started == 4; });
      EXPECT_FALSE(corlith::is_main_thread());
      ++finished;
    });
  }
  ASSERT_TRUE(spin_until([&] { return finished == 4; }));
  EXPECT_EQ(threads.size(), 4u);
  // None of the tasks ran on the test's own thread, which the previous test shows to be the main
  // thread.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(MainThread, WorkFromAWorkerWaitsForTheLoopAndRunsOnTheMainThread) {
  ASSERT_TRUE(corlith::is_main_thread());
  std::atomic<bool> queued{false};
  std::atomic<bool> ran{false};
  std::atomic<bool> on_main{false};
  corlith::spawn_async_task([&] {
    corlith::run_on_main_thread([&] {
      on_main = corlith::is_main_thread();
      ran = true;
    });
    queued = true;
  });
  // Nobody iterates the main context while the worker queues: the work must wait for it.
  while (!queued) std::this_thread::yield();
  // The queued work can only run inside g_main_context_iteration, which has not been called yet.
  EXPECT_FALSE(ran);
  ASSERT_TRUE(spin_until([&] { return ran.load(); }));
  EXPECT_TRUE(on_main);
}

TEST(MainThread, WorkOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  corlith::run_on_main_thread([&] { ran = true; });
  // Called on the main thread, the work has already run when run_on_main_thread returns, with no
  // loop iteration.
  EXPECT_TRUE(ran);
}

TEST(MainThreadDeathTest, AssertionEndsTheProcessOffTheMainThread) {
  // The "threadsafe" death-test style re-runs the test binary for the death check, which matters
  // once the process already has pool threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread worker([] { corlith::assert_main_thread("show_window"); });
        worker.join();
      },
      "show_window must be called on the main thread");
}

TEST(Thread, NamedThreadWithLargeStackRunsAndJoins) {
  std::string seen_name;
  std::size_t stack = 0;
  auto thread = corlith::spawn_thread({"generated corlith context creation", 8 * 1024 * 1024}, [&] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen_name = name;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(thread.ok()) << thread.error();
  EXPECT_EQ(thread->name(), "generated corlith context creation");
  thread->join();
  // Linux limits a thread name to 15 characters plus NUL, so the system sees the first 15
  // characters while name() keeps the full text.
  EXPECT_EQ(seen_name, "generated corli");
  // At least, not equal, because the system may round the requested stack size up.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
