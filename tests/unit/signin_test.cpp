// Sign-in start: the state, verifier and challenge it makes, what it stores and opens, and how
// it behaves beside the login callback when the opener fails or is slow.
#include "src/signin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "corlith/url/form_urlencoded.hpp"
#include "corlith/url/url.hpp"
#include "src/handoff_state.hpp"
#include "src/login_deep_link.hpp"
#include "src/service_origins.hpp"

namespace tracel {
namespace {

// Only lowercase hex counts, so uppercase output fails the checks.
bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The four digits allowed at the UUID variant position.
bool is_variant_digit(char c) { return c == '8' || c == '9' || c == 'a' || c == 'b'; }

// The base64url alphabet: no '+', '/' or '=' padding.
bool is_url_safe_base64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

TEST(SigninValues, StateIsHyphenatedVersion4Uuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string state = make_signin_state();
    ASSERT_EQ(state.size(), 36u) << state;
    for (std::size_t at = 0; at < state.size(); ++at) {
      // Zero-based 8, 13, 18 and 23 are the hyphens of the 8-4-4-4-12 layout.
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        ASSERT_EQ(state[at], '-') << state;
      } else {
        ASSERT_TRUE(is_lower_hex(state[at])) << state;
      }
    }
    // Index 14 is the version digit and index 19 the variant digit.
    ASSERT_EQ(state[14], '4') << state;
    ASSERT_TRUE(is_variant_digit(state[19])) << state;
    seen.insert(state);
  }
  // 200 distinct values show that each call makes a new state.
  EXPECT_EQ(seen.size(), 200u);
}

// 1-based positions 13 and 45 carry the version digit of each UUID, 17 and 49 the variant.
TEST(SigninValues, VerifierIsTwoUnhyphenatedUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string verifier = make_pkce_verifier();
    // 64 characters: two 32-digit UUIDs joined without hyphens.
    ASSERT_EQ(verifier.size(), 64u) << verifier;
    for (char c : verifier) ASSERT_TRUE(is_lower_hex(c)) << verifier;
    ASSERT_EQ(verifier[12], '4') << verifier;
    ASSERT_EQ(verifier[44], '4') << verifier;
    ASSERT_TRUE(is_variant_digit(verifier[16])) << verifier;
    ASSERT_TRUE(is_variant_digit(verifier[48])) << verifier;
    // The two halves differ, so one UUID is not simply doubled.
    ASSERT_NE(verifier.substr(0, 32), verifier.substr(32)) << verifier;
    seen.insert(verifier);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(SigninValues, ChallengeIsS256OfTheVerifier) {
  // RFC 7636, appendix B: the transform itself, on that example's verifier.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // A verifier of our own hex form; its standard base64 has a "/", sent as "_".
  EXPECT_EQ(pkce_challenge("0f1e2d3c4b5a49788796a5b4c3d2e1f0a1b2c3d4e5f647889a0b1c2d3e4f5a6b"),
            "vZwP9GiwHLoC3k9cHFy2Pqu_A8h2wjfISiJ9O0qOHJE");
  // SHA-256 of the empty text: a digest whose standard base64 holds both "+" and "/".
  EXPECT_EQ(pkce_challenge(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");

  for (int i = 0; i < 50; ++i) {
    const std::string verifier = make_pkce_verifier();
    const std::string challenge = pkce_challenge(verifier);
    // A SHA-256 digest is 32 bytes, and 32 bytes in base64 without padding take 43 characters.
    ASSERT_EQ(challenge.size(), 43u) << challenge;
    for (char c : challenge) ASSERT_TRUE(is_url_safe_base64(c)) << challenge;
    // Hashing the verifier again gives the same challenge.
    ASSERT_EQ(pkce_challenge(verifier), challenge);
  }
}

TEST(SigninValues, DesktopLoginUrl) {
  EXPECT_EQ(desktop_login_url("8d6e0c4e-3a1b-4f2e-9c3d-1a2b3c4d5e6f",
                              "E9cDbaB2dcJMXWnI4NPX9fVDnaHr2DsVB7KKBOoHUN8"),
            "https://orrendal.com/desktop-login?state=8d6e0c4e-3a1b-4f2e-9c3d-1a2b3c4d5e6f"
            "&code_challenge=E9cDbaB2dcJMXWnI4NPX9fVDnaHr2DsVB7KKBOoHUN8");
}

// A snapshot of the two pending values.
struct Pending {
  std::optional<std::string> state;
  std::optional<std::string> verifier;
};

// Reads both values under both locks, state lock first, so the pair is read together.
Pending pending(HandoffState& handoff) {
  std::lock_guard<std::mutex> state_lock(handoff.pending_state.lock);
  std::lock_guard<std::mutex> verifier_lock(handoff.pending_verifier.lock);
  return {handoff.pending_state.value, handoff.pending_verifier.value};
}

// The state and challenge of an opened desktop-login address, and its parameter names.
struct Opened {
  std::string state;
  std::string challenge;
  std::vector<std::string> names;
};

// Checks that the address is on APEX_ORIGIN at /desktop-login and collects its query parameter
// names in order, keeping the state and challenge values.
Opened read_opened(const std::string& address) {
  auto url = corlith::parse_url(address);
  EXPECT_TRUE(url.ok()) << address;
  Opened opened;
  if (!url.ok()) return opened;
  EXPECT_EQ(url->origin(), APEX_ORIGIN);
  EXPECT_EQ(url->pathname(), "/desktop-login");
  for (const auto& pair : corlith::parse_form_urlencoded(url->query().value_or(""))) {
    opened.names.push_back(pair.name);
    if (pair.name == "state") opened.state = pair.value;
    if (pair.name == "code_challenge") opened.challenge = pair.value;
  }
  return opened;
}

// A deep-link event payload: a JSON array holding one login address, as text.
std::string login_link(const std::string& token, const std::string& state) {
  return nlohmann::json::array({"orrendal-tracel://login?token=" + token + "&state=" + state})
      .dump();
}

// Fixture that records what is opened and navigated, and lets a test make the opener fail.
class SigninTest : public ::testing::Test {
 protected:
  // Records every address it is asked to open; fails with `failure` when that is set.
  OpenUrl recording_opener() {
    // Every call is recorded before the failure check, so a failing open is still counted.
    return [this](const std::string& url) -> corlith::Status {
      opened_.push_back(url);
      if (failure_) return corlith::fail(*failure_);
      return {};
    };
  }

  NavigateMainWindow recording_window() {
    // Records each navigation by its href and reports success.
    return [this](const corlith::Url& address) {
      navigated_.push_back(address.href());
      return true;
    };
  }

  // The handoff state is used directly, with no app around it.
  HandoffState handoff_;
  std::vector<std::string> opened_;
  std::vector<std::string> navigated_;
  std::optional<std::string> failure_;
};

TEST_F(SigninTest, StoresThePairAndOpensStateAndChallengeOnly) {
  // A successful sign-in writes nothing to stderr.
  testing::internal::CaptureStderr();
  start_signin(handoff_, recording_opener());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(opened_.size(), 1u);
  const std::string& address = opened_[0];
  // No '%' in the address: neither value needed escaping.
  EXPECT_EQ(address.find('%'), std::string::npos) << address;
  const Opened opened = read_opened(address);
  // Only state and code_challenge are sent, in that order.
  EXPECT_EQ(opened.names, (std::vector<std::string>{"state", "code_challenge"}));

  const Pending now = pending(handoff_);
  ASSERT_TRUE(now.state && now.verifier);
  EXPECT_EQ(opened.state, *now.state);
  EXPECT_EQ(opened.challenge, pkce_challenge(*now.verifier));
  // Rebuilding the address from the stored state gives exactly what was opened.
  EXPECT_EQ(address, desktop_login_url(*now.state, opened.challenge));
  EXPECT_EQ(address.find(*now.verifier), std::string::npos) << "verifier leaked: " << address;
}

TEST_F(SigninTest, SecondSigninReplacesTheFirst) {
  start_signin(handoff_, recording_opener());
  start_signin(handoff_, recording_opener());
  ASSERT_EQ(opened_.size(), 2u);
  const Opened first = read_opened(opened_[0]);
  const Opened second = read_opened(opened_[1]);
  ASSERT_NE(first.state, second.state);
  const std::string second_verifier = *pending(handoff_).verifier;

  // A callback for the replaced state is ignored and leaves the newer pending pair untouched.
  handle_login_deep_link(login_link("T", first.state), handoff_, recording_window());
  EXPECT_TRUE(navigated_.empty());
  EXPECT_EQ(pending(handoff_).state, second.state);

  // The current state matches, so the window goes to the install address with the second verifier,
  // and both pending values are cleared.
  handle_login_deep_link(login_link("T", second.state), handoff_, recording_window());
  ASSERT_EQ(navigated_.size(), 1u);
  EXPECT_EQ(navigated_[0], desktop_install_url("T", second_verifier));
  EXPECT_FALSE(pending(handoff_).state);
  EXPECT_FALSE(pending(handoff_).verifier);
}

TEST_F(SigninTest, OpenerFailureWritesOneLineAndKeepsThePairPending) {
  failure_ = "launcher command /usr/bin/xdg-open exited with status 4";
  testing::internal::CaptureStderr();
  start_signin(handoff_, recording_opener());
  // A failed open writes one line to stderr: a fixed prefix, then the opener's error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not open default browser for sign-in handoff: launcher command "
            "/usr/bin/xdg-open exited with status 4\n");
  ASSERT_EQ(opened_.size(), 1u);

  // The pair stays pending, so a callback can still finish the sign-in.
  const Pending kept = pending(handoff_);
  ASSERT_TRUE(kept.state && kept.verifier);
  EXPECT_EQ(read_opened(opened_[0]).state, *kept.state);

  handle_login_deep_link(login_link("T", *kept.state), handoff_, recording_window());
  ASSERT_EQ(navigated_.size(), 1u);
  EXPECT_EQ(navigated_[0], desktop_install_url("T", kept.verifier));
}

// The login callback must get both locks while the opener of a sign-in is still running.
TEST_F(SigninTest, NoLockIsHeldWhileTheOpenerRuns) {
  std::promise<std::string> opener_started;
  std::promise<void> release_opener;
  std::shared_future<void> released = release_opener.get_future().share();
  // Signals the address it got, then blocks until released.
  OpenUrl blocking_opener = [&](const std::string& url) -> corlith::Status {
    opener_started.set_value(url);
    released.wait();
    return {};
  };

  auto signin = std::async(std::launch::async, [&] { start_signin(handoff_, blocking_opener); });
  // Waits until the opener runs, by which point the pair is stored.
  const Opened opened = read_opened(opener_started.get_future().get());
  const std::string verifier = *pending(handoff_).verifier;

  auto callback = std::async(std::launch::async, [&] {
    handle_login_deep_link(login_link("T", opened.state), handoff_, recording_window());
  });
  // Ten seconds bounds the wait, so a callback blocked on a lock fails the test instead of
  // hanging.
  const bool completed = callback.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(completed) << "the login callback waited for the opener";
  // The sign-in is still inside the opener at this point.
  EXPECT_EQ(signin.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Releasing the opener lets both threads finish before the results are checked.
  release_opener.set_value();
  signin.get();
  callback.get();
  ASSERT_EQ(navigated_.size(), 1u);
  EXPECT_EQ(navigated_[0], desktop_install_url("T", verifier));
}

// Runs `action` on another thread while this one holds pending_verifier. An action that takes
// pending_state and then waits for pending_verifier keeps pending_state held all along; one
// that lets go of pending_state in between shows `changed` to a reader. Returns whether the
// reader ever saw `changed` before the action got pending_verifier.
bool seen_between_the_locks(HandoffState& handoff, const std::function<void()>& action,
                            const std::function<bool()>& changed) {
  using namespace std::chrono;
  // Held for the whole run, so the action blocks once it reaches the verifier lock.
  std::unique_lock<std::mutex> verifier_hold(handoff.pending_verifier.lock);
  auto running = std::async(std::launch::async, action);
  bool seen = false;
  auto held_since = steady_clock::now();
  const auto give_up = held_since + seconds(10);
  while (!seen && steady_clock::now() < give_up) {
    // Each time the state lock is free, it is taken briefly and the change tested; the 100 ms
    // count restarts from then.
    if (handoff.pending_state.lock.try_lock()) {
      seen = changed();
      handoff.pending_state.lock.unlock();
      held_since = steady_clock::now();
    } else if (steady_clock::now() - held_since > milliseconds(100)) {
      break;  // the action holds pending_state while it waits for pending_verifier
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  // Releasing the verifier lock lets the action finish; get rethrows anything it threw.
  verifier_hold.unlock();
  running.get();
  return seen;
}

TEST_F(SigninTest, StateAndVerifierAreStoredUnderOneHoldOfTheStateLock) {
  // Reports whether a stored state was visible while its verifier could not yet have been stored.
  const bool seen = seen_between_the_locks(
      handoff_, [&] { start_signin(handoff_, recording_opener()); },
      [&] { return handoff_.pending_state.value.has_value(); });
  EXPECT_FALSE(seen) << "a new state was visible before its verifier";
  const Pending now = pending(handoff_);
  ASSERT_TRUE(now.state && now.verifier);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(read_opened(opened_[0]).challenge, pkce_challenge(*now.verifier));
}

TEST_F(SigninTest, CallbackTakesTheVerifierUnderOneHoldOfTheStateLock) {
  // A pending pair set directly, without locks, before any other thread runs.
  handoff_.pending_state.value = "s";
  handoff_.pending_verifier.value = "v";
  // The change looked for is the state being cleared while the verifier lock is still held here.
  const bool seen = seen_between_the_locks(
      handoff_, [&] { handle_login_deep_link(login_link("T", "s"), handoff_, recording_window()); },
      [&] { return !handoff_.pending_state.value.has_value(); });
  EXPECT_FALSE(seen) << "the state was emptied while its verifier stayed";
  // The callback used the verifier v to build the install address.
  EXPECT_EQ(navigated_, std::vector<std::string>{desktop_install_url("T", std::string("v"))});
  EXPECT_FALSE(pending(handoff_).state);
  EXPECT_FALSE(pending(handoff_).verifier);
}

}  // namespace
}  // namespace tracel
