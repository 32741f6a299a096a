// The URL parser against the URL test data: every case, every getter.
#include "corlith/url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "testdata_path.hpp"

namespace {

using corlith::parse_url;
using corlith::Url;

nlohmann::json load_json(const std::string& relative) {
  std::ifstream in(testdata_path(relative));
  EXPECT_TRUE(in) << relative;
  return nlohmann::json::parse(in);
}

// Cases left out, by input, with the reason.
const std::map<std::string, std::string>& skipped_cases() {
  // libidn2 checks IDNA2008 validity after the UTS46 mapping and so refuses symbols such as
  // U+2603 that UTS46 (and so the URL parser) allows.
  static const std::string kIdna2008 = "libidn2 refuses U+2603 (IDNA2008 disallowed, UTS46 valid)";
  static const std::map<std::string, std::string> skipped = {
      {"ftp://%e2%98%83", kIdna2008},
      {"https://%e2%98%83", kIdna2008},
  };
  return skipped;
}

TEST(UrlTestData, EveryCaseAndGetter) {
  const auto data = load_json("url/urltestdata.json");
  int run = 0, skipped = 0;
  for (const auto& item : data) {
    if (item.is_string()) continue;
    const std::string input = item.at("input").get<std::string>();
    if (skipped_cases().count(input)) {
      ++skipped;
      continue;
    }
    ++run;
    const bool expect_failure = item.value("failure", false);
    corlith::Result<Url> result = corlith::fail("no base");
    if (item.at("base").is_null()) {
      result = parse_url(input);
    } else {
      auto base = parse_url(item.at("base").get<std::string>());
      ASSERT_TRUE(base.ok()) << "base of " << input;
      result = parse_url(input, *base);
    }
    if (expect_failure) {
      EXPECT_FALSE(result.ok()) << "input " << input << " gave "
                                << (result.ok() ? result->href() : "");
      continue;
    }
    if (!result.ok()) {
      ADD_FAILURE() << "input " << input << " failed to parse";
      continue;
    }
    const Url& url = *result;
    EXPECT_EQ(url.href(), item.at("href").get<std::string>()) << input;
    EXPECT_EQ(url.protocol(), item.at("protocol").get<std::string>()) << input;
    EXPECT_EQ(url.username(), item.at("username").get<std::string>()) << input;
    EXPECT_EQ(url.password(), item.at("password").get<std::string>()) << input;
    EXPECT_EQ(url.host(), item.at("host").get<std::string>()) << input;
    EXPECT_EQ(url.hostname(), item.at("hostname").get<std::string>()) << input;
    EXPECT_EQ(url.port(), item.at("port").get<std::string>()) << input;
    EXPECT_EQ(url.pathname(), item.at("pathname").get<std::string>()) << input;
    EXPECT_EQ(url.search(), item.at("search").get<std::string>()) << input;
    EXPECT_EQ(url.hash(), item.at("hash").get<std::string>()) << input;
    if (item.contains("origin")) {
      EXPECT_EQ(url.origin(), item.at("origin").get<std::string>()) << input;
    }
    // The serialisation parses back to itself.
    auto again = parse_url(url.href());
    EXPECT_TRUE(again.ok() && again->href() == url.href()) << "round trip of " << url.href();
  }
  EXPECT_EQ(skipped, static_cast<int>(skipped_cases().size()));
  std::printf("url test data: %d cases run, %d skipped\n", run, skipped);
}

}  // namespace

namespace {

struct HostCase {
  const char* input;
  const char* hostname;  // nullptr: the parse fails
};

// Hosts beyond the web-platform-tests data: plain ASCII labels keep the lenient rules beside IDNA
// labels, and bytes that idn2 would cut off (NUL) fail instead of vanishing.
TEST(UrlHosts, DomainsAndAddresses) {
  const HostCase cases[] = {
      {"https://ab--c.\xC3\xA9/", "ab--c.xn--9ca"},
      {"https://a-.\xC3\xA9/", "a-.xn--9ca"},
      {"https://\xC3\xA9%00.com/", nullptr},
      {"https://EXAMPLE.com./", "example.com."},
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://4294967296/", nullptr},
      {"https://[0:0:0:0:0:ffff:7f00:1]/", "[::ffff:7f00:1]"},
      {"https://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    if (!c.hostname) {
      EXPECT_FALSE(url.ok()) << c.input;
    } else {
      ASSERT_TRUE(url.ok()) << c.input;
      EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    }
  }
}

TEST(UrlShell, EditorAndDeepLinkUrls) {
  auto editor = parse_url("https://tracel.orrendal.com/");
  ASSERT_TRUE(editor.ok());
  EXPECT_EQ(editor->href(), "https://tracel.orrendal.com/");
  EXPECT_EQ(editor->origin(), "https://tracel.orrendal.com");
  EXPECT_TRUE(editor->is_special());

  // A non-special scheme is lower-cased, its host is not.
  auto link = parse_url("ORRENDAL-TRACEL://Login/?token=a+b&state=s#f");
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(link->href(), "orrendal-tracel://Login/?token=a+b&state=s#f");
  EXPECT_EQ(link->query().value_or(""), "token=a+b&state=s");
  EXPECT_EQ(link->fragment().value_or(""), "f");
  EXPECT_EQ(link->origin(), "null");
  EXPECT_FALSE(link->is_special());

  // Equal URLs compare by their serialisation.
  auto a = parse_url("HTTPS://releases.orrendal.com:443/tracel/0.1.24/a.tar.gz");
  auto b = parse_url("https://releases.orrendal.com/tracel/x/../0.1.24/a.tar.gz");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->href(), "https://releases.orrendal.com/tracel/0.1.24/a.tar.gz");

  EXPECT_FALSE(parse_url("").ok());
  EXPECT_FALSE(parse_url("tracel.orrendal.com/").ok());
  EXPECT_FALSE(parse_url("https://").ok());
  EXPECT_FALSE(parse_url("https://host:65536/").ok());
}

}  // namespace
