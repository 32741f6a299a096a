/*
 * Makes the sign-in state and the PKCE verifier from random version-4 UUIDs and derives the S256
 * challenge with libsodium. It stores the state and verifier in the hand-off record, then opens
 * the desktop-login address with a URL opener. The two trigger handlers differ only in that
 * opener: the default browser or a named program.
 */
#include "src/signin.hpp"

#include <sodium.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "corlith/base/fatal.hpp"
#include "corlith/core/log.hpp"
#include "corlith/url/percent_encoding.hpp"
#include "src/browser_opener.hpp"
#include "src/handoff_lock.hpp"
#include "src/service_origins.hpp"

namespace tracel {
namespace {

using UuidBytes = std::array<unsigned char, 16>;

// From the kernel's random source; a source that fails ends the process.
UuidBytes random_uuid_bytes() {
  UuidBytes bytes{};
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so the loop keeps filling from
  // where it stopped; EINTR retries, and any other failure or a zero return ends the process.
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      corlith::fatal(std::string("could not generate UUID v4: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  // Example: 0xff here becomes 0x4f, and 0xff at byte 8 becomes 0xbf, so the 13th hex digit is
  // always 4 and the 17th is one of 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

std::string hex_digits(const UuidBytes& bytes, bool hyphens) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 produce the 8-4-4-4-12 grouping.
    if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) text += '-';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace

std::string make_uuid_v4() { return hex_digits(random_uuid_bytes(), true); }

std::string make_uuid_v4_simple() { return hex_digits(random_uuid_bytes(), false); }

std::string make_signin_state() { return make_uuid_v4(); }

std::string make_pkce_verifier() {
  std::string first = make_uuid_v4_simple();
  return first + make_uuid_v4_simple();
}

std::string pkce_challenge(std::string_view verifier) {
  // sodium_init may run on every challenge; a repeat call returns 1, which passes this test.
  if (sodium_init() < 0) corlith::fatal("libsodium could not be initialised");
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()),
                     verifier.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // ENCODED_LEN counts a terminating NUL, so a 32-byte digest gets 44 bytes here, and the resize
  // below keeps the 43 encoded characters.
  std::string text(sodium_base64_ENCODED_LEN(digest.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), digest.data(), digest.size(), variant);
  text.resize(std::strlen(text.c_str()));
  return text;
}

std::string desktop_login_url(std::string_view state, std::string_view challenge) {
  std::string url(APEX_ORIGIN);
  url += "/desktop-login?state=";
  url += corlith::percent_encode_query_value(state);
  url += "&code_challenge=";
  url += corlith::percent_encode_query_value(challenge);
  return url;
}

void start_signin(HandoffState& handoff, const OpenUrl& open_url) {
  std::string state = make_signin_state();
  std::string verifier = make_pkce_verifier();
  std::string challenge = pkce_challenge(verifier);

  {
    // Both values change under the state lock, with the verifier lock taken inside it, so a new
    // pair replaces the old one together. The state is copied rather than moved because the
    // address below still needs it.
    auto state_lock = lock_pending_state(handoff);
    handoff.pending_state.value = state;
    auto verifier_lock = lock_pending_verifier(handoff);
    handoff.pending_verifier.value = std::move(verifier);
    verifier_lock.unlock();
    state_lock.unlock();
  }

  corlith::Status opened = open_url(desktop_login_url(state, challenge));
  if (!opened) {
    corlith::write_stderr("Could not open default browser for sign-in handoff: " + opened.error());
  }
}

void start_signin(const corlith::AppHandle& app) {
  start_signin(corlith::lookup_managed_state<HandoffState>(app), open_in_default_browser);
}

void handle_signin_trigger(const corlith::AppHandle& app) { start_signin(app); }

void handle_signin_trigger(const corlith::AppHandle& app, const std::string& opener) {
  start_signin(corlith::lookup_managed_state<HandoffState>(app),
               [&opener](const std::string& url) { return run_url_opener(opener, url); });
}

}  // namespace tracel
