#pragma once
// Minisign public keys and signatures, and verification of data held in memory.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"

namespace corlith {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": signs the BLAKE2b-512 digest; "Ed": signs the data itself
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// The text of a public-key file: an untrusted comment line, then the Base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// The text of a signature file: untrusted comment, signature, trusted comment, global signature.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

Status verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

// The updater's form: both files given as Base64 of their text.
Status verify_minisign_base64(std::string_view public_key_base64, std::string_view signature_base64,
                              std::span<const std::uint8_t> data);

// Standard Base64 with padding, nothing ignored.
Result<std::string> decode_base64(std::string_view text);

}  // namespace corlith
