#pragma once
// Browser sign-in: a one-time state and a PKCE pair (S256), kept in the hand-off record,
// and the service's desktop-login page opened in the default browser.
#include <functional>
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"
#include "corlith/core/app.hpp"
#include "src/handoff_state.hpp"

namespace tracel {

// A random version-4 UUID: 36 lower-case characters, hyphenated 8-4-4-4-12.
std::string make_uuid_v4();
// The same kind of UUID as its 32 lower-case hexadecimal digits, without hyphens.
std::string make_uuid_v4_simple();

// A fresh state: one hyphenated UUID.
std::string make_signin_state();
// A fresh verifier: two UUIDs without hyphens, one after the other (64 characters).
std::string make_pkce_verifier();
// The S256 code challenge: SHA-256 of the verifier's bytes in URL-safe base64 without "=".
std::string pkce_challenge(std::string_view verifier);

// APEX_ORIGIN + "/desktop-login?state=" + state + "&code_challenge=" + challenge, each value
// percent-encoded.
std::string desktop_login_url(std::string_view state, std::string_view challenge);

// Runs the system's URL opener with the address as its only argument and waits for it.
using OpenUrl = std::function<corlith::Status(const std::string& url)>;

// Stores a fresh state and verifier in place of any pending pair, then opens the desktop-login
// page. No lock is held while the address is built or the opener runs. A failure to open
// leaves the pair pending and writes one line on standard error.
void start_signin(HandoffState& handoff, const OpenUrl& open_url);

// The shell's sign-in start: the application's hand-off state and the system's URL opener.
void start_signin(const corlith::AppHandle& app);

// The "ot:trigger-signin" listener's body: every delivery starts a sign-in; the payload is
// never read.
void handle_signin_trigger(const corlith::AppHandle& app);
// The same with another URL opener program in place of the system's.
void handle_signin_trigger(const corlith::AppHandle& app, const std::string& opener);

}  // namespace tracel
