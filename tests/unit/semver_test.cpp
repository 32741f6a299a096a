/*
 * Tests parse_semver, to_string and version ordering against hand-written cases and the
 * node-semver fixture file. The parser takes strict SemVer plus any number of leading lowercase
 * v's, which printing drops, and refuses everything else with one error text. Two orders are
 * checked: the operators < and > fall back to build metadata when precedence ties, while
 * compare_precedence ignores it. Fixture texts that node-semver accepts but this parser does not
 * are skipped through ours().
 */
#include "corlith/core/semver.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/unit/testdata_path.hpp"

namespace {

using corlith::parse_semver;
using corlith::Semver;

// Parses text that must be valid, recording a test failure otherwise and returning a default
// Semver so the comparison can still run.
Semver v(const char* text) {
  auto parsed = parse_semver(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Semver{};
}

// Reads and parses the fixture file on every call.
nlohmann::json fixtures() {
  std::ifstream in(testdata_path("semver/node-semver-fixtures.json"));
  return nlohmann::json::parse(in);
}

// node-semver also trims spaces and accepts "="; we take only leading "v"s beyond strict.
bool ours(const std::string& s) {
  // Drops leading v's, so "vvv1.2.3" becomes "1.2.3"; text made only of v's, or empty, is kept
  // whole because find_first_not_of gives npos.
  auto t = s.substr(s.find_first_not_of('v') == std::string::npos ? 0 : s.find_first_not_of('v'));
  // Any space or "=" left means node-semver-only syntax, so the fixture is skipped.
  return t.find_first_of(" =") == std::string::npos;
}

TEST(Semver, ParsesAndPrintsItsTextForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto [in, out] :
       {Case{"0.1.23", "0.1.23"}, Case{"v1.2.3", "1.2.3"}, Case{"vvv1.2.3", "1.2.3"},
        Case{"1.2.3-rc.1+build.07", "1.2.3-rc.1+build.07"}, Case{"1.0.0+001", "1.0.0+001"},
        Case{"1.2.3-alpha-.-beta", "1.2.3-alpha-.-beta"},
        Case{"18446744073709551615.0.0", "18446744073709551615.0.0"}}) {
    auto parsed = parse_semver(in);
    ASSERT_TRUE(parsed.ok()) << in;
    EXPECT_EQ(to_string(*parsed), out);
  }
}

TEST(Semver, RefusesWhatIsNotStrictSemver) {
  for (const char* bad : {"",
                          "v",
                          "1",
                          "1.2",
                          "1.2.3.4",
                          "01.2.3",
                          "1.02.3",
                          "1.2.03",
                          "1.2.3-",
                          "1.2.3+",
                          "1.2.3-01",
                          "1.2.3-a..b",
                          "1.2.3+a..b",
                          "1.2.3-a_b",
                          " 1.2.3",
                          "=1.2.3",
                          "1.2.3 ",
                          "V1.2.3",
                          "-1.2.3",
                          "1.2.3-+",
                          "18446744073709551616.0.0",
                          "hello, world",
                          "xyz"}) {
    auto parsed = parse_semver(bad);
    EXPECT_FALSE(parsed.ok()) << bad;
    if (!parsed.ok()) {
      // Every refusal quotes the whole input after a fixed prefix.
      EXPECT_EQ(parsed.error(), std::string("invalid semantic version: ") + bad);
    }
  }
}

TEST(Semver, ValidFixturesParseIntoTheirParts) {
  const auto all = fixtures();
  for (const auto& c : all["valid"]) {
    const std::string text = c["version"];
    if (!ours(text)) continue;
    auto parsed = parse_semver(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(parsed->major, c["major"].get<std::uint64_t>()) << text;
    EXPECT_EQ(parsed->minor, c["minor"].get<std::uint64_t>()) << text;
    EXPECT_EQ(parsed->patch, c["patch"].get<std::uint64_t>()) << text;
    std::vector<std::string> pre, build;
    // The fixtures give numeric pre-release identifiers as JSON numbers; dump turns them into
    // their digits for comparison.
    for (const auto& id : c["prerelease"])
      pre.push_back(id.is_string() ? id.get<std::string>() : id.dump());
    for (const auto& id : c["build"]) build.push_back(id.get<std::string>());
    EXPECT_EQ(parsed->pre, pre) << text;
    EXPECT_EQ(parsed->build, build) << text;
  }
}

TEST(Semver, InvalidFixturesThatAreNotSemverAreRefused) {
  // The "too long" and "too big" cases are node-semver limits on valid SemVer text.
  const auto all = fixtures();
  for (const auto& c : all["invalid"]) {
    // Skips fixtures that are strict SemVer, so only texts that should fail are checked.
    if (c["strict_valid"].get<bool>()) continue;
    EXPECT_FALSE(parse_semver(c["version"].get<std::string>()).ok()) << c["version"];
  }
}

TEST(Semver, ComparisonFixturesOrderBothWays) {
  int checked = 0;
  const auto all = fixtures();
  for (const auto& c : all["comparisons"]) {
    const std::string greater = c["greater"], lesser = c["lesser"];
    if (!ours(greater) || !ours(lesser)) continue;
    ++checked;
    EXPECT_TRUE(v(greater.c_str()) > v(lesser.c_str())) << greater << " > " << lesser;
    EXPECT_TRUE(v(lesser.c_str()) < v(greater.c_str())) << lesser << " < " << greater;
    EXPECT_TRUE(compare_precedence(v(greater.c_str()), v(lesser.c_str())) > 0);
  }
  // Guards against the filter skipping every fixture, which would pass without checking anything.
  EXPECT_GT(checked, 0);
}

TEST(Semver, EqualityFixturesHaveEqualPrecedence) {
  const auto all = fixtures();
  for (const auto& c : all["equality"]) {
    const std::string a = c["a"], b = c["b"];
    if (!ours(a) || !ours(b)) continue;
    EXPECT_TRUE(compare_precedence(v(a.c_str()), v(b.c_str())) == 0) << a << " == " << b;
  }
}

TEST(Semver, PreReleasesAscendFieldByFieldBelowTheirRelease) {
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                         "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                         "1.0.0-rc.1",  "1.0.0",         "2.0.0",
                         "2.1.0",       "2.1.1"};
  // Each adjacent pair is checked, so the whole chain ascends.
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    EXPECT_TRUE(v(chain[i]) < v(chain[i + 1])) << chain[i] << " < " << chain[i + 1];
  }
}

TEST(Semver, BuildMetadataBreaksTies) {
  // Each pair: lesser, greater, equal in precedence.
  const std::pair<const char*, const char*> pairs[] = {{"1.0.0", "1.0.0+0"},
                                                       {"1.0.0+2", "1.0.0+10"},
                                                       {"1.0.0+1", "1.0.0+01"},
                                                       {"1.0.0+01", "1.0.0+001"},
                                                       {"1.0.0+001", "1.0.0+2"},
                                                       {"1.0.0+99", "1.0.0+a"},
                                                       {"1.0.0+a", "1.0.0+ab"},
                                                       {"1.0.0+B", "1.0.0+a"},
                                                       {"1.0.0+a", "1.0.0+a.0"},
                                                       {"1.0.0+a.9", "1.0.0+a.10"},
                                                       {"1.0.0-rc.1+z", "1.0.0-rc.1+zz"},
                                                       {"1.2.3+build", "1.2.3+otherbuild"}};
  // From the pairs: a version without metadata sorts below one with it, and numeric identifiers
  // compare by value, with ties going to the longer text (1 < 01 < 001 < 2). Numbers sort below
  // letters, letters compare by ASCII so B < a, and more fields win when the others match.
  for (auto [lesser, greater] : pairs) {
    EXPECT_TRUE(v(lesser) < v(greater)) << lesser << " < " << greater;
    EXPECT_TRUE(v(greater) > v(lesser)) << greater << " > " << lesser;
    // Precedence itself stays equal, since compare_precedence ignores build metadata.
    EXPECT_TRUE(compare_precedence(v(lesser), v(greater)) == 0) << lesser;
  }
  EXPECT_TRUE(v("1.0.0+007") == v("1.0.0+007"));
  // Build metadata never lifts a version over a higher precedence.
  EXPECT_TRUE(v("1.0.0-rc.1+zzz") < v("1.0.0"));
  EXPECT_TRUE(v("2.7.2+asdf") < v("3.0.0"));
}

TEST(Semver, PreReleaseNumbersBeyondSixtyFourBitsCompareByValue) {
  // Numbers past 64 bits still compare by value and still sort below alphanumeric identifiers.
  EXPECT_TRUE(v("1.0.0-99999999999999999999") < v("1.0.0-100000000000000000000"));
  EXPECT_TRUE(v("1.0.0-99999999999999999999") < v("1.0.0-a"));
}

}  // namespace
