/*
 * Checks the parser for JSON update manifests, the date-time check it applies to pub_date, and the
 * lookup that picks a download entry for the running platform. A manifest holds either one
 * top-level url and signature or a platforms object keyed by platform name, and the parsed
 * download is a variant of those two forms. select_platform_entry then tries candidate keys in
 * order against the parsed manifest. Error texts are compared as exact strings.
 */
#include "corlith/update/update_manifest.hpp"

#include <gtest/gtest.h>

namespace {

using corlith::parse_update_manifest;

TEST(UpdateManifest, SinglePlatformForm) {
  // Unknown fields such as extra are ignored, and leading v characters on the version are dropped:
  // vv0.1.24 parses as 0.1.24.
  auto m =
      parse_update_manifest(R"({"version":"vv0.1.24","notes":"n","pub_date":"2026-12-15T20:11:19Z",
      "url":"https://releases.orrendal.com/tracel/0.1.24/t.tar.gz","signature":"c2ln","extra":1})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(to_string(m->version), "0.1.24");
  EXPECT_EQ(m->notes, "n");
  EXPECT_EQ(m->pub_date, "2026-12-15T20:11:19Z");
  const auto& entry = std::get<corlith::UpdatePlatformEntry>(m->download);
  EXPECT_EQ(entry.url.href(), "https://releases.orrendal.com/tracel/0.1.24/t.tar.gz");
  EXPECT_EQ(entry.signature, "c2ln");
}

TEST(UpdateManifest, PlatformsFormWinsOverTopLevelUrl) {
  // When platforms is present the top-level url is ignored, and name is accepted in place of
  // version.
  auto m = parse_update_manifest(R"({"name":"1.0.0","url":"https://h/ignored","platforms":{
      "linux-x86_64":{"url":"https://h/tracel/1.0.0/a","signature":"s1"},
      "darwin-x86_64":{"url":"https://h/tracel/1.0.0/b","signature":"s2"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(to_string(m->version), "1.0.0");
  // notes is optional; leaving it out gives an unset value rather than an empty string.
  EXPECT_FALSE(m->notes);
  const auto& platforms = std::get<corlith::UpdatePlatforms>(m->download);
  ASSERT_EQ(platforms.size(), 2u);
  EXPECT_EQ(platforms.at("linux-x86_64").signature, "s1");
}

TEST(UpdateManifest, ErrorTexts) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Covers missing or null required fields, wrong JSON types, malformed values and each platforms
  // failure; a value of the wrong kind is echoed in JSON form, so strings appear quoted and arrays
  // print as [].
  const Case cases[] = {
      {R"({"url":"https://h/a","signature":"s"})",
       "the `version` field was not set on the updater response"},
      {R"({"version":null,"url":"https://h/a","signature":"s"})",
       "the `version` field was not set on the updater response"},
      {R"({"version":1,"url":"https://h/a","signature":"s"})", "invalid value for `version`: 1"},
      {R"({"version":"1.2","url":"https://h/a","signature":"s"})",
       "invalid value for `version`: invalid semantic version: 1.2"},
      {R"({"version":"1.0.0","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":"https://h/a"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version":"1.0.0","url":7,"signature":"s"})", "invalid value for `url`: 7"},
      {R"({"version":"1.0.0","url":"not a url","signature":"s"})",
       "invalid value for `url`: \"not a url\": invalid URL"},
      {R"({"version":"1.0.0","pub_date":"2026-12-15","url":"https://h/a","signature":"s"})",
       "invalid value for `pub_date`: 2026-12-15"},
      {R"({"version":"1.0.0","pub_date":"yesterday","url":"https://h/a","signature":"s"})",
       "invalid value for `pub_date`: yesterday"},
      {R"({"version":"1.0.0","pub_date":5,"url":"https://h/a","signature":"s"})",
       "invalid value for `pub_date`: 5"},
      {R"({"version":"1.0.0","notes":[],"url":"https://h/a","signature":"s"})",
       "invalid value for `notes`: []"},
      {R"({"version":"1.0.0","platforms":[]})", "invalid value for `platforms`: []"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"signature":"s"}}})",
       "the `url` field was not set on the `linux-x86_64` platform"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
       "the `signature` field was not set on the `linux-x86_64` platform"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":"u"}})",
       "invalid value for platform `linux-x86_64`: \"u\""},
      {R"(["version"])", "the updater response is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.json);
    ASSERT_FALSE(m.ok()) << c.json;
    EXPECT_EQ(m.error(), c.error) << c.json;
  }
  // Input that is not valid JSON, such as an empty string, an unclosed brace, a trailing comma or
  // a single stray byte, reports a parse error instead of a field message.
  for (const char* broken : {"", "{", "{\"version\":\"1.0.0\",}", "\xff"}) {
    auto m = parse_update_manifest(broken);
    ASSERT_FALSE(m.ok()) << broken;
    EXPECT_NE(m.error().find("parse error"), std::string::npos) << m.error();
  }
}

TEST(UpdateManifest, Rfc3339DateTimes) {
  // Accepted forms include lowercase t and z, a leap day in a leap year, a nine-digit fraction, a
  // numeric offset with a colon and a leap second written as 60.
  for (const char* good : {"2026-12-15T20:11:19Z", "2026-12-15t20:11:19z", "2024-02-29T00:00:00Z",
                           "2026-12-15T20:11:19.123456789+01:00", "2016-12-31T23:59:60-08:30"}) {
    EXPECT_TRUE(corlith::is_rfc3339_date_time(good)) << good;
  }
  // Rejected: a missing time or zone, a space as separator, a leap day outside a leap year, month
  // 13, hour 24, an empty fraction, an offset without a colon, trailing text, a doubled Z and day
  // 31 of a 30-day month.
  for (const char* bad :
       {"", "2026-12-15", "2026-12-15T20:11:19", "2026-12-15 20:11:19Z", "2025-02-29T00:00:00Z",
        "2026-13-01T00:00:00Z", "2026-12-15T24:00:00Z", "2026-12-15T20:11:19.Z",
        "2026-12-15T20:11:19+0100", "2026-12-15T20:11:19+01:00x", "2026-12-15T20:11:19ZZ",
        "2026-04-31T00:00:00Z"}) {
    EXPECT_FALSE(corlith::is_rfc3339_date_time(bad)) << bad;
  }
}

TEST(UpdateManifest, PlatformEntryLookup) {
  // The key joins os and architecture with a hyphen, and an optional third part is appended with
  // another hyphen.
  EXPECT_EQ(corlith::update_platform_key("linux", "aarch64", "app"), "linux-aarch64-app");
  EXPECT_EQ(corlith::update_platform_key("linux", "aarch64"), "linux-aarch64");
  // The running build yields two keys; only the second is checked, and it must be linux followed
  // by the build architecture.
  const auto keys = corlith::current_update_platform_keys();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], "linux-" + std::string(corlith::build_arch()));

  auto both = parse_update_manifest(R"({"version":"1.0.0","platforms":{
      "linux-x86_64-app":{"url":"https://h/app","signature":"s"},"linux-x86_64":{"url":"https://h/plain","signature":"s"}}})");
  auto plain = parse_update_manifest(R"({"version":"1.0.0","platforms":{
      "linux-x86_64":{"url":"https://h/plain","signature":"s"},"darwin-x86_64-app":{"url":"https://h/d","signature":"s"}}})");
  auto none = parse_update_manifest(R"({"version":"1.0.0","platforms":{
      "darwin-x86_64-app":{"url":"https://h/d","signature":"s"}}})");
  auto single =
      parse_update_manifest(R"({"version":"1.0.0","url":"https://h/one","signature":"s"})");
  const std::vector<std::string> x86 = {"linux-x86_64-app", "linux-x86_64"};
  // Keys are tried in the order given, so the -app entry wins when both are present, whatever
  // order the manifest lists them in.
  EXPECT_EQ(select_platform_entry(*both, x86)->url.href(), "https://h/app");
  EXPECT_EQ(select_platform_entry(*plain, x86)->url.href(), "https://h/plain");
  // A single-platform manifest returns its top-level entry whichever keys are asked for.
  EXPECT_EQ(select_platform_entry(*single, x86)->url.href(), "https://h/one");
  auto missing = select_platform_entry(*none, x86);
  ASSERT_FALSE(missing.ok());
  // The error lists every key tried, joined by a comma and a space, in the order they were given.
  EXPECT_EQ(missing.error(),
            "None of the fallback platforms `linux-x86_64-app, linux-x86_64` were found in the "
            "response `platforms` object");
}

}  // namespace
