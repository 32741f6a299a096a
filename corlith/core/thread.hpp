#pragma once
// Plain operating-system threads with an optional name and stack size.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "corlith/base/result.hpp"

namespace corlith {

struct ThreadOptions {
  std::string name;            // empty: unnamed; the system keeps only its first 15 bytes
  std::size_t stack_size = 0;  // 0: the platform's default
};

struct ThreadState;

// A started thread; dropping it without joining detaches the thread.
class Thread {
 public:
  explicit Thread(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}
  Thread(Thread&&) noexcept = default;
  Thread& operator=(Thread&&) noexcept = default;
  ~Thread();

  const std::string& name() const;
  void join();

 private:
  std::shared_ptr<ThreadState> state_;
};

// Starts the body on a new thread. The error carries the system's message. The body must
// not throw (a thrown exception is fatal).
Result<Thread> spawn_thread(ThreadOptions options, std::function<void()> body);

}  // namespace corlith
