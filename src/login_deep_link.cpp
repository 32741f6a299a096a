/*
 * Handles a login deep-link event. The payload is parsed into URLs and each login link's token and
 * state are read. A state matching the pending one consumes the pending state and verifier under
 * both locks, and the main window is sent to the desktop-install address built from the token and
 * verifier.
 */
#include "src/login_deep_link.hpp"

#include <nlohmann/json.hpp>

#include "corlith/url/form_urlencoded.hpp"
#include "corlith/url/percent_encoding.hpp"
#include "src/handoff_lock.hpp"
#include "src/service_origins.hpp"

namespace tracel {
namespace {

constexpr std::string_view LOGIN_SCHEME = "orrendal-tracel";
// Exact serialisations that is_login_link compares href() against.
constexpr std::string_view LOGIN_BARE = "orrendal-tracel://login";
constexpr std::string_view LOGIN_BARE_SLASH = "orrendal-tracel://login/";
constexpr std::string_view LOGIN_QUERY = "orrendal-tracel://login?";
constexpr std::string_view LOGIN_SLASH_QUERY = "orrendal-tracel://login/?";

}  // namespace

std::optional<std::vector<corlith::Url>> parse_deep_link_payload(std::string_view payload) {
  // The parser would skip a byte-order mark, which is not JSON white space.
  if (payload.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  nlohmann::json document = nlohmann::json::parse(payload, nullptr, false);
  if (!document.is_array()) return std::nullopt;  // a parse error is "discarded", not an array

  std::vector<corlith::Url> urls;
  urls.reserve(document.size());
  for (const nlohmann::json& element : document) {
    if (!element.is_string()) return std::nullopt;
    auto url = corlith::parse_url(element.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    urls.push_back(std::move(*url));
  }
  return urls;
}

bool is_login_link(const corlith::Url& url) {
  if (url.scheme() != LOGIN_SCHEME) return false;
  // Comparing the serialised text rejects any other host or path, and anything after "login" but
  // an optional slash and a query, e.g. a fragment.
  std::string text = url.href();
  return text == LOGIN_BARE || text == LOGIN_BARE_SLASH || text.starts_with(LOGIN_QUERY) ||
         text.starts_with(LOGIN_SLASH_QUERY);
}

std::optional<LoginCallback> read_login_callback(const corlith::Url& link) {
  std::optional<std::string> token;
  std::optional<std::string> state;
  // A link without a query parses as empty and so has no pairs; a later pair of the same name
  // overwrites an earlier one.
  for (corlith::FormPair& pair : corlith::parse_form_urlencoded(link.query().value_or(""))) {
    if (pair.name == "token") {
      token = std::move(pair.value);
    } else if (pair.name == "state") {
      state = std::move(pair.value);
    }
  }
  if (!token || !state) return std::nullopt;
  return LoginCallback{std::move(*token), std::move(*state)};
}

std::string desktop_install_url(std::string_view token,
                                const std::optional<std::string>& verifier) {
  std::string url(APEX_ORIGIN);
  url += "/api/auth/desktop-install?token=";
  url += corlith::percent_encode_query_value(token);
  url += "&return=";
  url += corlith::percent_encode_query_value(REMOTE_URL);
  // With no verifier the parameter is left out entirely rather than sent empty.
  if (verifier) {
    url += "&code_verifier=";
    url += corlith::percent_encode_query_value(*verifier);
  }
  return url;
}

std::optional<ConsumedSignin> consume_pending_signin(HandoffState& handoff,
                                                     std::string_view state) {
  auto state_lock = lock_pending_state(handoff);
  std::optional<std::string>& pending = handoff.pending_state.value;
  if (!pending || *pending != state) return std::nullopt;
  // Cleared before the verifier lock is taken, while the state lock is still held, so a second
  // callback with the same state finds nothing.
  pending.reset();

  auto verifier_lock = lock_pending_verifier(handoff);
  ConsumedSignin consumed{std::move(handoff.pending_verifier.value)};
  // Moving out of an optional leaves it engaged, so this reset is what empties it.
  handoff.pending_verifier.value.reset();
  // Released in the reverse order of taking, as the lock-ordering rule requires.
  verifier_lock.unlock();
  state_lock.unlock();
  return consumed;
}

void handle_login_deep_link(std::string_view payload, HandoffState& handoff,
                            const NavigateMainWindow& navigate) {
  auto urls = parse_deep_link_payload(payload);
  if (!urls) return;

  for (const corlith::Url& url : *urls) {
    if (!is_login_link(url)) continue;
    auto callback = read_login_callback(url);
    if (!callback) continue;
    // A match clears the pending state, so only the first matching link, in this payload or any
    // later one, is acted on.
    auto consumed = consume_pending_signin(handoff, callback->state);
    if (!consumed) continue;

    auto address = corlith::parse_url(desktop_install_url(callback->token, consumed->verifier));
    if (!address) continue;
    navigate(*address);  // no main window, or a request that cannot be delivered: nothing to do
  }
}

}  // namespace tracel
