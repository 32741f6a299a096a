#pragma once
// The host's shared asynchronous runtime: a multi-threaded pool of detached tasks, made on
// first use and shared by the whole process.
#include <functional>

namespace corlith {

// Schedules the task at once; it runs to its end on a worker thread. Nobody learns its
// outcome. A task must not throw (a thrown exception is fatal).
void spawn_async_task(std::function<void()> task);

}  // namespace corlith
