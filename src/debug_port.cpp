/*
 * Reads a remote-debugging port from an environment value. The text is trimmed of Unicode white
 * space by decoding code points from each end, then parsed as an unsigned decimal.
 * remote_debug_port and remote_debug_browser_args build on that parse, turning 0 away and
 * appending the port to a fixed argument string.
 */
#include "src/debug_port.hpp"

#include <array>

namespace tracel {
namespace {

constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
  for (char32_t w : kWhiteSpace) {
    if (w == c) return true;
  }
  return false;
}

// Code point and byte length of the UTF-8 sequence at the front (input is valid UTF-8).
std::pair<char32_t, std::size_t> first_code_point(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  // The length comes from the lead byte alone; the text is assumed valid, so continuation bytes
  // are not checked.
  std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // A sequence cut short by the end of the text yields U+FFFD covering the rest; that is not white
  // space, so trimming stops.
  if (length > s.size()) return {0xFFFD, s.size()};
  char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {c, length};
}

// Byte length of the UTF-8 sequence that ends the text.
std::pair<char32_t, std::size_t> last_code_point(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  auto [c, length] = first_code_point(s.substr(start));
  return {c, s.size() - start};
}

std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    auto [c, length] = first_code_point(s);
    if (!is_white_space(c)) break;
    s.remove_prefix(length);
  }
  while (!s.empty()) {
    auto [c, length] = last_code_point(s);
    if (!is_white_space(c)) break;
    s.remove_suffix(length);
  }
  return s;
}

}  // namespace

std::optional<std::uint16_t> parse_remote_debug_port(std::string_view value) {
  std::string_view digits = trim(value);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so the value never passes 655359. For "70000" the fifth digit
    // gives 70000 and fails; leading zeros are accepted, so "0080" gives 80.
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

std::optional<std::uint16_t> remote_debug_port(std::string_view value) {
  auto port = parse_remote_debug_port(value);
  if (!port || *port == 0) return std::nullopt;
  return port;
}

std::optional<std::string> remote_debug_browser_args(std::string_view value) {
  auto port = remote_debug_port(value);
  if (!port) return std::nullopt;
  return "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --remote-debugging-port=" +
         std::to_string(*port);
}

}  // namespace tracel
