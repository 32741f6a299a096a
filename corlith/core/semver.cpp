/*
 * Parses, prints and orders semantic versions. Parsing splits off the build after '+', then the
 * pre-release after the first '-', then three numeric fields. Precedence compares the numbers,
 * then release over pre-release, then the pre-release identifiers; the full ordering also breaks
 * ties with the build identifiers.
 */
#include "corlith/core/semver.hpp"

#include <algorithm>
#include <charconv>

namespace corlith {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  // ASCII letters, digits and '-' only; an empty identifier fails.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric field or numeric pre-release identifier: no leading zero, fits in 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  // from_chars fails with result_out_of_range above 64 bits, so "18446744073709551616" is
  // rejected.
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    // Empty parts are kept, so "1..2" gives "1", "" and "2", and the empty one fails the
    // identifier checks.
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0   ? std::strong_ordering::less
         : c > 0 ? std::strong_ordering::greater
                 : std::strong_ordering::equal;
}

// Digits-only identifiers of equal length compare as numbers when compared as bytes.
std::strong_ordering compare_digit_values(std::string_view a, std::string_view b) {
  // Leading zeros are stripped; all zeros becomes empty, so "00" and "0" are equal in value.
  auto strip = [](std::string_view s) {
    auto nz = s.find_first_not_of('0');
    return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
  };
  auto va = strip(a), vb = strip(b);
  // More significant digits means larger: "10" is above "9".
  if (auto c = va.size() <=> vb.size(); c != 0) return c;
  return compare_bytes(va, vb);
}

std::strong_ordering compare_pre_identifier(std::string_view a, std::string_view b) {
  bool da = is_digits(a), db = is_digits(b);
  if (da && db) return compare_digit_values(a, b);
  // Numeric identifiers are below alphanumeric ones: "1" is below "alpha".
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_bytes(a, b);
}

std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
  bool da = is_digits(a), db = is_digits(b);
  if (da && db) {
    if (auto c = compare_digit_values(a, b); c != 0) return c;
    // Equal values are ordered by length, so "1" < "01" < "001" and no two different identifiers
    // compare equal.
    return a.size() <=> b.size();  // 1 < 01 < 001
  }
  if (da != db) return da ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_bytes(a, b);
}

template <class Cmp>
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b, Cmp cmp) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = cmp(a[i], b[i]); c != 0) return c;
  }
  // When one list is a prefix of the other, the shorter is lower: "alpha" is below "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

Result<Semver> parse_semver(std::string_view text) {
  const std::string original(text);
  // The error quotes the text as given, 'v' prefix included.
  auto bad = [&] { return fail("invalid semantic version: " + original); };
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);

  Semver v;
  std::string_view build;
  // The build comes off first, so a '-' inside it, as in "1.0.0+a-b", does not start a
  // pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    build = text.substr(plus + 1);
    text = text.substr(0, plus);
    for (auto id : split(build, '.')) {
      if (!is_identifier(id)) return bad();
      v.build.emplace_back(id);
    }
  }
  // Only the first '-' splits, so in "1.0.0-rc-1" the identifier "rc-1" keeps its hyphen.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto id : split(text.substr(dash + 1), '.')) {
      // Numeric identifiers are compared by value of any size, so only leading zeros matter.
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return bad();
  }
  return v;
}

std::string to_string(const Semver& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  // The 'v' prefix is not kept, so "v1.2.3" prints as "1.2.3".
  if (!v.pre.empty()) out += "-" + join(v.pre);
  if (!v.build.empty()) out += "+" + join(v.build);
  return out;
}

std::strong_ordering compare_precedence(const Semver& a, const Semver& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release is above any of its pre-releases.
  if (a.pre.empty() != b.pre.empty()) {
    // "1.0.0-rc.1" is below "1.0.0".
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  return compare_lists(a.pre, b.pre, compare_pre_identifier);
}

std::strong_ordering operator<=>(const Semver& a, const Semver& b) {
  if (auto c = compare_precedence(a, b); c != 0) return c;
  // Versions equal in precedence but with different builds still differ here: "1.0.0+a" is below
  // "1.0.0+b".
  return compare_lists(a.build, b.build, compare_build_identifier);
}

// Equality follows the full ordering, builds included.
bool operator==(const Semver& a, const Semver& b) { return (a <=> b) == 0; }

}  // namespace corlith
