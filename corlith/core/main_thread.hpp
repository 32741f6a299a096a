#pragma once
// The one way onto the main thread, which runs the event loop, the windows and the web views.
#include <functional>
#include <string_view>

namespace corlith {

// True on the process's initial thread (the one that runs main and the event loop).
bool is_main_thread();

// For code that touches main-thread-only objects: fatal when called from another thread.
void assert_main_thread(std::string_view what);

// Runs the work on the main thread: at once when called there, otherwise queued to the
// default main context and run by its loop. The work must not throw.
void run_on_main_thread(std::function<void()> work);

// Queues the work to the main thread's loop, also when called there: it runs after the
// caller has returned to the loop.
void queue_on_main_thread(std::function<void()> work);

}  // namespace corlith
