#pragma once
// The login callback: a deep link "orrendal-tracel://login?token=...&state=..." that hands a
// browser sign-in back. A link whose state is the pending one consumes the pending pair once
// and sends the main window to the service's desktop-install endpoint.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/url/url.hpp"
#include "src/handoff_state.hpp"

namespace tracel {

// The URLs of a deep-link payload: a JSON array of strings that are all absolute URLs, with
// nothing but JSON white space around it. Anything else gives nothing.
std::optional<std::vector<corlith::Url>> parse_deep_link_payload(std::string_view payload);

// Scheme "orrendal-tracel" and a serialisation of one of the forms "...://login",
// "...://login/", "...://login?..." and "...://login/?...".
bool is_login_link(const corlith::Url& url);

struct LoginCallback {
  std::string token;
  std::string state;
};

// The last `token` and the last `state` of the link's query (names match exactly); nothing
// when either is missing.
std::optional<LoginCallback> read_login_callback(const corlith::Url& link);

// APEX_ORIGIN + "/api/auth/desktop-install?token=" + token + "&return=" + REMOTE_URL, then
// "&code_verifier=" + verifier when there is one; each value percent-encoded.
std::string desktop_install_url(std::string_view token, const std::optional<std::string>& verifier);

// What a matching callback takes out of the record.
struct ConsumedSignin {
  std::optional<std::string> verifier;
};

// Empties the pending pair when `state` is the pending state (same length, same bytes) and
// gives what it held; nothing, and the record unchanged, otherwise.
std::optional<ConsumedSignin> consume_pending_signin(HandoffState& handoff, std::string_view state);

// Loads the address in the main window's web view; false when there is no main window.
using NavigateMainWindow = std::function<bool(const corlith::Url& address)>;

// One deep-link event. Every failure is silent; a link that fails a step is passed over.
void handle_login_deep_link(std::string_view payload, HandoffState& handoff,
                            const NavigateMainWindow& navigate);

}  // namespace tracel
