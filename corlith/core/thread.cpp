/*
 * Wraps pthreads. spawn_thread builds a shared ThreadState, gives the new thread its own heap-held
 * reference to it, and returns a Thread that joins, or detaches when dropped. The thread names
 * itself, runs the body through run_or_fatal, then clears the body. Captured resources are
 * therefore freed when the thread finishes, not when the last handle goes.
 */
#include "corlith/core/thread.hpp"

#include <pthread.h>

#include <cstring>

#include "corlith/base/fatal.hpp"

namespace corlith {

struct ThreadState {
  std::string name;
  std::function<void()> body;
  pthread_t id{};
  bool joinable = false;
};

namespace {

void* thread_main(void* data) {
  auto* state = static_cast<ThreadState*>(data);
  // Named from inside, so the name is in place before the body runs.
  if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
  run_or_fatal(state->body, "thread '" + state->name + "'");
  state->body = nullptr;
  return nullptr;
}

}  // namespace

Thread::~Thread() {
  if (state_ && state_->joinable) pthread_detach(state_->id);
}

const std::string& Thread::name() const { return state_->name; }

void Thread::join() {
  if (!state_ || !state_->joinable) return;
  // Cleared before the join, so the destructor does not detach a thread that was already joined.
  state_->joinable = false;
  pthread_join(state_->id, nullptr);
}

Result<Thread> spawn_thread(ThreadOptions options, std::function<void()> body) {
  auto state = std::make_shared<ThreadState>();
  state->name = std::move(options.name);
  state->body = std::move(body);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = 0;
  if (options.stack_size != 0) rc = pthread_attr_setstacksize(&attr, options.stack_size);
  // The body's state must outlive a detached thread: the thread keeps its own reference.
  auto* owned = new std::shared_ptr<ThreadState>(state);
  // A refused stack size skips pthread_create and takes the same error path, which deletes the
  // unused reference.
  if (rc == 0) {
    rc = pthread_create(
        &state->id, &attr,
        [](void* data) -> void* {
          std::unique_ptr<std::shared_ptr<ThreadState>> self(
              static_cast<std::shared_ptr<ThreadState>*>(data));
          return thread_main(self->get());
        },
        owned);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete owned;
    return fail(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  }
  state->joinable = true;
  return Thread(std::move(state));
}

}  // namespace corlith
