/*
 * Checks the rule that accepts an offered release only when its version is newer than the running
 * one and every download URL in the manifest carries the offered version's path segment. It also
 * checks the byte-exact path matcher beneath that rule. Small helpers turn text into versions,
 * URLs and manifests, so each table row reads as running version, offered version, URL and
 * expected verdict.
 */
#include "src/update_version.hpp"

#include <gtest/gtest.h>

namespace {

using corlith::UpdateManifest;
using corlith::UpdatePlatformEntry;
using corlith::UpdatePlatforms;

// Unwraps with value(), so every version text in these tables is assumed to parse.
corlith::Semver v(const char* text) { return corlith::parse_semver(text).value(); }

// The signature is a fixed text because these tests vary only the URL.
UpdatePlatformEntry entry(const std::string& url) { return {corlith::parse_url(url).value(), "s"}; }

UpdateManifest single(const char* version, const char* url) {
  // One URL for all platforms; the two empty braces leave the fields between version and download
  // at their defaults.
  return UpdateManifest{v(version), {}, {}, entry(url)};
}

UpdateManifest multi(const char* version, UpdatePlatforms platforms) {
  // Fills the download slot with a platform map instead, so each entry's URL can be made to
  // differ.
  return UpdateManifest{v(version), {}, {}, std::move(platforms)};
}

const char* kHost = "https://releases.orrendal.com";

TEST(AcceptUpdateVersion, SinglePlatformTable) {
  struct Case {
    const char* running;
    const char* offered;
    std::string url;
    bool accept;
  };
  const std::string base = kHost;
  // Build metadata counts and is compared numerically: 0.1.23+1 beats 0.1.23, and 1.0.0+10 beats
  // 1.0.0+2 but not the reverse. The URL must hold the offered text exactly, pre-release and build
  // parts included, followed by a slash.
  const Case cases[] = {
      {"0.1.23", "0.1.23", base + "/tracel/0.1.23/a.tar.gz", false},
      {"0.1.23", "0.1.24", base + "/tracel/0.1.24/a.tar.gz", true},
      {"0.1.23", "0.1.24", base + "/tracel/0.1.24-beta/a.tar.gz", false},
      {"0.1.23", "0.1.24", base + "/tracel/0.1.2/a.tar.gz", false},
      {"0.1.23", "0.1.24", base + "/tracel/0.1.24", false},
      {"0.1.23", "0.1.24", base + "/Tracel/0.1.24/a.tar.gz", false},
      {"0.1.23", "0.1.24", base + "/TRACEL/0.1.24/a.tar.gz", false},
      {"0.1.23", "0.1.24", base + "/tracel%2F0.1.24/a.tar.gz", false},
      {"0.1.23", "0.1.22", base + "/tracel/0.1.22/a.tar.gz", false},
      {"0.1.23", "0.1.23-rc.1", base + "/tracel/0.1.23-rc.1/a.tar.gz", false},
      {"0.1.23", "0.1.24-rc.1", base + "/tracel/0.1.24-rc.1/a.tar.gz", true},
      {"0.1.23", "0.1.24-rc.1", base + "/tracel/0.1.24/a.tar.gz", false},
      {"0.1.23", "0.1.23+1", base + "/tracel/0.1.23+1/a.tar.gz", true},
      {"0.1.23", "0.1.23+1", base + "/tracel/0.1.23/a.tar.gz", false},
      {"1.0.0+10", "1.0.0+2", base + "/tracel/1.0.0+2/a.tar.gz", false},
      {"1.0.0+2", "1.0.0+10", base + "/tracel/1.0.0+10/a.tar.gz", true},
      // The version path may stand in the path, the query or the fragment.
      {"0.1.23", "0.1.24", base + "/dl?from=/tracel/0.1.24/", true},
      {"0.1.23", "0.1.24", base + "/dl#/tracel/0.1.24/", true},
      {"0.1.23", "0.1.24", base + "/mirror/x/tracel/0.1.24/y", true},
      // A leading "v" in the manifest does not reach the path.
      {"0.1.23", "v0.1.24", base + "/tracel/v0.1.24/a.tar.gz", false},
      {"0.1.23", "vv0.1.24", base + "/tracel/0.1.24/a.tar.gz", true},
      // The rule sees the URL as the parser writes it: dot segments are resolved first.
      {"0.1.23", "0.1.24", base + "/x/../tracel/0.1.24/a.tar.gz", true},
      {"0.1.23", "0.1.24", base + "/tracel/0.1.24/%2e%2e/a.tar.gz", false},
      {"0.1.23", "0.1.24", base + "/tracel/0.1.24/../0.1.24/a.tar.gz", true},
  };
  // The streamed message names the failing row, since one loop runs every case.
  for (const auto& c : cases) {
    EXPECT_EQ(tracel::accept_update_version(v(c.running), single(c.offered, c.url.c_str())),
              c.accept)
        << c.running << " -> " << c.offered << " at " << c.url;
  }
}

TEST(AcceptUpdateVersion, EveryPlatformMustCarryTheVersionPath) {
  const std::string good = std::string(kHost) + "/tracel/0.1.24/a.tar.gz";
  const std::string other = std::string(kHost) + "/tracel/0.1.23/a.tar.gz";
  EXPECT_TRUE(tracel::accept_update_version(
      v("0.1.23"),
      multi("0.1.24", {{"linux-x86_64", entry(good)}, {"darwin-x86_64", entry(good)}})));
  // Another machine's entry lacking the path refuses the release everywhere.
  EXPECT_FALSE(tracel::accept_update_version(
      v("0.1.23"),
      multi("0.1.24", {{"linux-x86_64", entry(good)}, {"darwin-x86_64", entry(other)}})));
  // Entry order does not matter: an extra key listed first with the wrong path still refuses the
  // release.
  EXPECT_FALSE(tracel::accept_update_version(
      v("0.1.23"), multi("0.1.24", {{"a", entry(other)}, {"linux-x86_64", entry(good)}})));
  // An empty platform map is refused, not accepted because no entry fails.
  EXPECT_FALSE(tracel::accept_update_version(v("0.1.23"), multi("0.1.24", {})));
  // Not newer: refused before any URL counts.
  EXPECT_FALSE(tracel::accept_update_version(v("0.1.24"), multi("0.1.24", {{"a", entry(good)}})));
}

// The version must follow the fixed lowercase segment byte for byte and be followed by a slash. A
// missing slash, a percent-encoded dot or a different case all fail.
TEST(UrlHasVersionPath, ComparesBytesExactly) {
  EXPECT_TRUE(tracel::url_has_version_path("1.0.0", "https://h/tracel/1.0.0/"));
  EXPECT_FALSE(tracel::url_has_version_path("1.0.0", "https://h/tracel/1.0.0"));
  EXPECT_FALSE(tracel::url_has_version_path("1.0.0", "https://h/tracel/1%2E0.0/"));
  EXPECT_FALSE(tracel::url_has_version_path("1.0.0", "https://h/Tracel/1.0.0/"));
  EXPECT_TRUE(
      tracel::url_has_version_path("1.0.0-rc.1+b.2", "https://h/x/tracel/1.0.0-rc.1+b.2/y"));
}

}  // namespace
