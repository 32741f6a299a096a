#pragma once
// Semantic versions: parsing, text form and ordering.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"

namespace corlith {

struct Semver {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build-metadata identifiers
};

// Strict SemVer 2.0.0 syntax; any number of leading "v" characters are dropped first.
Result<Semver> parse_semver(std::string_view text);

// "1.2.3", then "-" and the pre-release, then "+" and the build metadata.
std::string to_string(const Semver& version);

// Precedence by SemVer 2.0.0: build metadata plays no part.
std::strong_ordering compare_precedence(const Semver& a, const Semver& b);

// Precedence, then build metadata as a last tie-break (empty below any, identifiers in
// order, digits-only by value then by length, digits-only below others, others by bytes).
std::strong_ordering operator<=>(const Semver& a, const Semver& b);
bool operator==(const Semver& a, const Semver& b);

}  // namespace corlith
