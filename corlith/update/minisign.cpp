/*
 * Parses minisign public-key and signature files into fixed-size fields and verifies data in
 * memory against them with libsodium's Ed25519. verify_minisign_base64 unwraps each file from an
 * outer Base64 layer and parses it. verify_minisign then checks three things in turn: the key id,
 * the signature over the data (or over its BLAKE2b digest when prehashed), and the global
 * signature over the signature bytes plus the trusted comment. Every libsodium call is preceded by
 * sodium_ready, which initialises the library once.
 */
#include "corlith/update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace corlith {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on line feeds and drops one trailing carriage return per line, so "a\r\nb\n" gives {"a",
// "b"}. A final line feed adds no empty line, but blank lines in the middle stay as empty entries
// and shift the indices the parsers rely on.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool sodium_ready() {
  // A failed initialisation is cached too, so every later call keeps failing.
  static const bool ready = sodium_init() >= 0;  // idempotent and thread-safe
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Every 4 characters yield at most 3 bytes, plus slack: a 56-character key line gets 45 bytes
  // and decodes to 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // With no ignore set, decoding stops at the first stray character; requiring end to reach the
  // text's end rejects trailing garbage.
  if (!sodium_ready() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return fail("Invalid Base64 encoding");
  }
  out.resize(length);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) return fail("Invalid public key");
  auto raw = decode_base64(lines[1]);
  // 2-byte algorithm tag "Ed", 8-byte key id, 32-byte key: 42 bytes. Lines after the second are
  // ignored.
  if (!raw || raw->size() != 2 + 8 + 32 || raw->compare(0, 2, "Ed") != 0) {
    return fail("Invalid public key");
  }
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail("Invalid signature");
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 2-byte tag, 8-byte key id, 64-byte signature: 74 bytes.
  if (!raw || raw->size() != 2 + 8 + 64 || !global || global->size() != 64) {
    return fail("Invalid signature");
  }
  MinisignSignature sig;
  // A size error is reported before the tag is looked at, so only well-formed signatures with
  // another tag reach the unsupported message.
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") != 0) {
    return fail("Unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Kept exactly as written after the prefix, since the global signature covers these bytes.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail("Cryptography library failed to initialise");
  // Compared before any cryptography, so a key mismatch gets its own message.
  if (key.key_id != sig.key_id) {
    return fail("The signature was made with a different key than the configured public key");
  }
  int verified;
  if (sig.prehashed) {
    // Unkeyed 64-byte BLAKE2b digest of the whole data.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    verified =
        crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    verified =
        crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return fail("Signature verification failed");

  // The global signature binds the trusted comment to this signature; altering either makes it
  // fail.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(),
                        sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("Comment signature verification failed");
  }
  return {};
}

Status verify_minisign_base64(std::string_view public_key_base64, std::string_view signature_base64,
                              std::span<const std::uint8_t> data) {
  auto key_text = decode_base64(public_key_base64);
  if (!key_text) return fail("Invalid public key");
  auto key = parse_minisign_public_key(*key_text);
  // Errors from the inner parse pass through with their own text.
  if (!key) return std::move(key).take_error();
  auto sig_text = decode_base64(signature_base64);
  if (!sig_text) return fail("Invalid signature");
  auto sig = parse_minisign_signature(*sig_text);
  if (!sig) return std::move(sig).take_error();
  return verify_minisign(*key, *sig, data);
}

}  // namespace corlith
