// The URL parser against the URL test data: every case, every getter.
#include "corlith/url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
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

// This copy of the data expects these to parse; but the host parser sends an ASCII label that
// begins with "xn--" through UTS #46, which refuses these as they do not decode to valid labels
// (as browsers and Node's URL refuse them). They are run as failures.
const std::set<std::string>& now_failing() {
  static const std::set<std::string> inputs = {
      "http://a.b.c.xn--pokxncvks",
      "http://10.0.0.xn--pokxncvks",
      "http://a.b.c.XN--pokxncvks",
      "http://a.b.c.Xn--pokxncvks",
      "http://10.0.0.XN--pokxncvks",
      "http://10.0.0.xN--pokxncvks",
      "file://xn--/p",
      "https://xn--/",
  };
  return inputs;
}

TEST(UrlTestData, EveryCaseAndGetter) {
  const auto data = load_json("url/urltestdata.json");
  std::size_t changed = 0;
  for (const auto& item : data) {
    if (item.is_string()) continue;
    const std::string input = item.at("input").get<std::string>();
    const bool now_fails = now_failing().count(input) != 0;
    changed += now_fails && !item.value("failure", false);
    const bool expect_failure = now_fails || item.value("failure", false);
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
  EXPECT_EQ(changed, now_failing().size()) << "a changed case is missing from the data";
}

}  // namespace

namespace {

struct HostCase {
  const char* input;
  const char* hostname;  // nullptr: the parse fails
};

// Hosts beyond the web-platform-tests data. ASCII names skip IDNA unless a label begins with
// "xn--", and are still checked for forbidden code points; names with other characters go
// through UTS #46 whole, with hyphens anywhere and the Bidi and joiner rules.
TEST(UrlHosts, DomainsAndAddresses) {
  const HostCase cases[] = {
      // ASCII, lower-cased only
      {"https://TRACEL.Orrendal.COM/", "tracel.orrendal.com"},
      {"https://EXAMPLE.com./", "example.com."},
      {"https://-a--b-.c/", "-a--b-.c"},
      {"https://axn--9ca.com/", "axn--9ca.com"},
      {"https://X.xn/", "x.xn"},
      {"https://a.1a/", "a.1a"},  // begins with a digit, yet no number
      {"https://a.0X1G/", "a.0x1g"},
      {"https://%41.Com/", "a.com"},
      // ASCII but forbidden, as typed or once decoded
      {"https://a^b.com/", nullptr},
      {"https://a%3Cb.com/", nullptr},
      {"https://a%2525b.com/", nullptr},
      {"https://a%7Fb.com/", nullptr},
      {"https://a%00b.com/", nullptr},
      // "xn--" labels in any case go through IDNA and must decode
      {"https://XN--9CA.com/", "xn--9ca.com"},
      {"https://a.xN--9cA/", "a.xn--9ca"},
      {"https://xn--a.com/", nullptr},
      {"https://a.XN--pokxncvks/", nullptr},
      {"https://xn--/", nullptr},
      // Unicode, alone or beside ASCII labels
      {"https://Tracel.b\xC3\xBC"
       "cher.COM/",
       "tracel.xn--bcher-kva.com"},
      {"https://ab--c.\xC3\xA9/", "ab--c.xn--9ca"},
      {"https://a-.\xC3\xA9/", "a-.xn--9ca"},
      {"https://fa\xC3\x9F.de/", "xn--fa-hia.de"},  // nontransitional: ß stays
      {"https://\xE2\x98\x83.net/", "xn--n3h.net"},
      {"https://\xF0\x9F\x9A\xB2.com/", "xn--h78h.com"},
      {"https://a\xE3\x80\x82"
       "b.com/",
       "a.b.com"},
      {"https://a\xE2\x80\x8D"
       "b.com/",
       nullptr},                          // a joiner out of context
      {"https://0a.\xD7\x90/", nullptr},  // the Bidi rule holds across the name
      {"https://\xC3\xA9%00.com/", nullptr},
      {"https://\xC3\xA9<.com/", nullptr},
      // Addresses
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://1.2.3.4./", "1.2.3.4"},
      {"https://4294967296/", nullptr},
      {"https://a.0x/", nullptr},
      {"https://a.09./", nullptr},
      {"https://1.0X10/", "1.0.0.16"},
      {"https://[0:0:0:0:0:ffff:7f00:1]/", "[::ffff:7f00:1]"},
      {"https://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    if (!c.hostname) {
      EXPECT_FALSE(url.ok()) << c.input << " gave " << (url.ok() ? url->hostname() : "");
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

// Tabs and newlines go and non-ASCII bytes are escaped wherever they sit, in the leading eight-
// byte words or the tail; other controls stay as they are.
TEST(UrlShell, TabsNewlinesAndNonAsciiAnywhere) {
  const std::string url = "https://tracel.orrendal.com/d/3f2a9c17?mode=edit#n";
  const std::string href = parse_url(url)->href();
  for (std::size_t at = 1; at < url.size(); ++at) {
    for (const char* removed : {"\t", "\n", "\r"}) {
      const std::string input = url.substr(0, at) + removed + url.substr(at);
      auto parsed = parse_url(input);
      ASSERT_TRUE(parsed.ok()) << at;
      EXPECT_EQ(parsed->href(), href) << at;
    }
  }
  const std::string fragment = "https://tracel.orrendal.com/d/3f2a9c17?mode=edit#";
  for (std::size_t at = fragment.size(); at <= fragment.size() + 9; ++at) {
    const std::string tail(at - fragment.size(), 'n');
    EXPECT_EQ(parse_url(fragment + tail + "\xC3\xA9")->href(), fragment + tail + "%C3%A9");
    EXPECT_EQ(parse_url(fragment + tail + "\x01n")->href(), fragment + tail + "%01n");
    EXPECT_EQ(parse_url(fragment + tail + "\xFF" + "n")->href(), fragment + tail + "%EF%BF%BDn");
  }
}

}  // namespace
