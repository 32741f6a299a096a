// Host parsing: IPv6 and IPv4 addresses, opaque hosts, and domains through UTS #46 IDNA.
#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "corlith/base/utf8.hpp"
#include "corlith/url/url_detail.hpp"

namespace corlith::url_detail {
namespace {

constexpr std::string_view kForbiddenInHosts("\0\t\n\r #/:<>?@[\\]^|", 17);

constexpr ByteSet kForbiddenHostCodePoints = byte_set([](unsigned char c) {
  return kForbiddenInHosts.find(static_cast<char>(c)) != std::string_view::npos;
});

constexpr ByteSet kForbiddenDomainCodePoints = byte_set([](unsigned char c) {
  return kForbiddenHostCodePoints.members[c] || c <= 0x1F || c == '%' || c == 0x7F;
});

// --- IPv6 -----------------------------------------------------------------------------------

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) == -1 || !is_ascii_digit(in[p])) return std::nullopt;
        while (at(p) != -1 && is_ascii_digit(in[p])) {
          const int number = in[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[4];
    int n = 0;
    unsigned v = a[i];
    do {
      buf[n++] = kHex[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0) out += buf[--n];
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// --- IPv4 -----------------------------------------------------------------------------------

constexpr std::uint64_t kIpv4Cap = std::uint64_t{1} << 40;  // anything above 2^32 fails anyway

std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  unsigned radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : in) {
    unsigned digit;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kIpv4Cap) value = kIpv4Cap;
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view s) {
  if (s.ends_with('.')) s.remove_suffix(1);
  const std::string_view last = s.substr(s.rfind('.') + 1);  // all of it when there is no dot
  // Every number, decimal, octal or hexadecimal, begins with a digit; most names' labels do not.
  if (last.empty() || !is_ascii_digit(last[0])) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((ipv4 >> (8 * i)) & 0xFF);
    if (i != 0) out += '.';
  }
  return out;
}

// --- Domains --------------------------------------------------------------------------------

// Each byte of a domain lowered, or 0 for the bytes that need the full path: "%" to decode,
// non-ASCII for IDNA, and the forbidden ones (0 among them) for the full path to refuse.
constexpr std::array<char, 256> kPlainDomainBytes = [] {
  std::array<char, 256> lowered{};
  for (unsigned c = 0; c < 0x80; ++c) {
    if (!kForbiddenDomainCodePoints.members[c]) lowered[c] = ascii_lower(static_cast<char>(c));
  }
  return lowered;
}();

// The common domain, ASCII with neither "%" nor an "xn--" label, lowered and checked in one pass;
// nothing when it needs the full path.
std::optional<std::string> lower_plain_domain(std::string_view input) {
  if (input.empty()) return std::nullopt;
  std::string out(input.size(), '\0');
  bool label_start = true;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = kPlainDomainBytes[static_cast<unsigned char>(input[i])];
    if (c == 0) return std::nullopt;
    if (label_start && c == 'x' && iequals(input.substr(i, 4), "xn--")) return std::nullopt;
    out[i] = c;
    label_start = c == '.';
  }
  return out;
}

// An ASCII domain none of whose labels begins with "xn--" (in any case) is only lower-cased:
// IDNA would map it to the same text.
bool needs_idna(std::string_view domain) {
  bool label_start = true;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return true;
    if (label_start && iequals(domain.substr(i, 4), "xn--")) return true;
    label_start = domain[i] == '.';
  }
  return false;
}

// The URL parser's UTS #46 options leave CheckHyphens and VerifyDnsLength off; ICU checks
// hyphens and lengths in every case, so those findings are not errors here.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Opened once; ICU's UTS #46 object may be used from several threads at once.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    // Without UIDNA_USE_STD3_RULES: UseSTD3ASCIIRules off, the host parser checks code points.
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &error);
    return U_SUCCESS(error) ? opened : nullptr;
  }();
  return idna;
}

// UTS #46 ToASCII of the whole name (so that the Bidi rule sees every label).
std::optional<std::string> idna_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (!idna || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(error) || (info.errors & ~kIgnoredIdnaErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Percent-decoded, repaired, mapped through IDNA (or lowered) and checked: the ASCII domain,
// or nothing when it is refused.
std::optional<std::string> domain_to_ascii(std::string_view input) {
  // Most hosts need neither decoding nor repair.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  if (!is_ascii(domain)) {
    decoded = utf8_replace_invalid(domain);
    domain = decoded;
  }
  std::optional<std::string> ascii;
  if (needs_idna(domain)) {
    ascii = idna_to_ascii(domain);
  } else {
    ascii = ascii_lower(domain);
  }
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii) {
    if (kForbiddenDomainCodePoints.contains(c)) return std::nullopt;
  }
  return ascii;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  if (is_opaque) {
    for (char c : input) {
      if (kForbiddenHostCodePoints.contains(c)) return std::nullopt;
    }
    std::string out;
    percent_encode_append(out, input, EncodeSet::kC0Control);
    return out;
  }
  auto ascii = lower_plain_domain(input);
  if (!ascii) ascii = domain_to_ascii(input);
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace corlith::url_detail
