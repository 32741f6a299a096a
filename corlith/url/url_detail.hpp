#pragma once
// Pieces of the URL parser shared by its files and by the URL pattern compiler.
#include <optional>
#include <string>
#include <string_view>

namespace corlith::url_detail {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char c, EncodeSet set);
// Appends `input` to `out`, escaping every byte in the set as "%" and two upper-case hex digits.
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);
std::string percent_decode(std::string_view input);

bool is_special_scheme(std::string_view scheme);
std::optional<int> default_port(std::string_view scheme);

// The host parser: the serialised host, or nothing on failure.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

// The URL setters' parsing of one component on a stand-in URL ("https://dummy.invalid/" for the
// special forms); nothing on failure.
std::optional<std::string> canonical_hostname(std::string_view value, bool special);
std::optional<std::string> canonical_port(std::string_view value, std::string_view scheme);
std::optional<std::string> canonical_pathname(std::string_view value);
std::optional<std::string> canonical_opaque_pathname(std::string_view value);
std::optional<std::string> canonical_search(std::string_view value);
std::optional<std::string> canonical_hash(std::string_view value);

inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace corlith::url_detail
