#pragma once
// Sign-in hand-off state shared by the sign-in start and the login callback. Whoever needs
// both fields takes pending_state first and pending_verifier second.
#include <mutex>
#include <optional>
#include <string>

namespace tracel {

template <class T>
struct Guarded {
  std::mutex lock;
  T value;
};

struct HandoffState {
  Guarded<std::optional<std::string>> pending_state;
  Guarded<std::optional<std::string>> pending_verifier;
};

}  // namespace tracel
