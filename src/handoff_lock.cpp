/*
 * Takes either hand-off mutex, turning a failure to lock into a fatal stop with a message naming
 * that mutex.
 */
#include "src/handoff_lock.hpp"

#include <string_view>
#include <system_error>

#include "corlith/base/fatal.hpp"
#include "corlith/core/log.hpp"

namespace tracel {
namespace {

std::unique_lock<std::mutex> lock_or_stop(std::mutex& mutex, std::string_view message) {
  try {
    // std::mutex reports a failure to lock with std::system_error, the only error caught here.
    return std::unique_lock<std::mutex>(mutex);
  } catch (const std::system_error&) {
    corlith::fatal(message);
  }
}

}  // namespace

std::unique_lock<std::mutex> lock_pending_state(HandoffState& handoff) {
  return lock_or_stop(handoff.pending_state.lock, "pending_state mutex poisoned");
}

std::unique_lock<std::mutex> lock_pending_verifier(HandoffState& handoff) {
  return lock_or_stop(handoff.pending_verifier.lock, "pending_verifier mutex poisoned");
}

}  // namespace tracel
