#pragma once
// Taking the two hand-off locks. Whoever needs both takes pending_state first and
// pending_verifier second, and releases them in the reverse order.
#include <mutex>

#include "src/handoff_state.hpp"

namespace tracel {

// A lock that cannot be taken ends the process ("pending_state mutex poisoned", and the
// same for pending_verifier).
std::unique_lock<std::mutex> lock_pending_state(HandoffState& handoff);
std::unique_lock<std::mutex> lock_pending_verifier(HandoffState& handoff);

}  // namespace tracel
