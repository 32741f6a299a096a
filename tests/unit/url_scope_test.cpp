/*
 * Tests check_open_url against the second scope record of the generated access table and against
 * records built by hand. The table-driven test passes each URL with no application and expects
 * every refusal to carry the error "Not allowed to open url " followed by the URL. The remaining
 * tests show three rules. Naming an application matches only entries that name the same one. Deny
 * entries override allow entries. An empty record list refuses every URL.
 */
#include "corlith/access/url_scope.hpp"

#include <gtest/gtest.h>

#include "corlith/access/access_generated.hpp"

namespace corlith {
namespace {

// The table is built on the first call and kept in a function-local static, so the returned
// reference stays valid for the whole test run. at(1) throws if the table holds fewer than two
// scope records.
const ScopeRecord& opener_record() {
  static const AccessTable table = generated_access_table();
  return table.scope_records.at(1);
}

TEST(UrlScope, OpenerAllowList) {
  struct Row {
    const char* url;
    bool admitted;
  };
  // The rows expect exact text matching. Scheme case, host case, a leading space, an explicit port
  // and http instead of https all cause refusal. Subdomains of the first allowed host pass at any
  // depth. The other two allowed hosts pass only with at least a "/" path.
  const Row rows[] = {
      {"https://orrendal.com", true},
      {"https://orrendal.com/", true},
      {"https://orrendal.com/pricing?plan=team#faq", true},
      {"https://www.orrendal.com", true},
      {"https://docs.orrendal.com/guide/start", true},
      {"https://a.b.orrendal.com/", true},
      {"https://github.com/", true},
      {"https://github.com/orrendal/tracel/issues/1", true},
      {"https://gist.github.com/x", true},
      {"https://developer.mozilla.org/", true},
      {"https://developer.mozilla.org/en-US/docs/Web", true},
      {"mailto:support@orrendal.com", true},
      {"mailto:", true},
      // Refused.
      {"http://orrendal.com", false},
      {"http://orrendal.com/", false},
      {"http://www.orrendal.com/", false},
      {"tel:+4312345", false},
      {"https://github.com", false},  // origin without the trailing "/"
      {"https://gist.github.com", false},
      {"https://mozilla.org/", false},
      {"https://developer.mozilla.org", false},
      {"https://evil.net/", false},
      {"https://orrendal.com.evil.net/", false},
      {"https://evilorrendal.com/", false},
      {"HTTPS://orrendal.com/", false},
      {"https://ORRENDAL.com/", false},
      {" https://orrendal.com/", false},
      {"https://orrendal.com:8443/", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"", false},
      // Another host dressed up with the allowed host in path, query, fragment or user part.
      {"https://evil.net/x.orrendal.com", false},
      {"https://evil.net/.orrendal.com/", false},
      {"https://evil.net?.orrendal.com", false},
      {"https://evil.net#.orrendal.com/", false},
      {"https://orrendal.com@evil.net/", false},
      {"https://evil.net/.github.com/", false},
  };
  for (const Row& row : rows) {
    // std::nullopt names no application, so only entries without an "app" member can match.
    const Status status = check_open_url(row.url, std::nullopt, {&opener_record()});
    EXPECT_EQ(status.ok(), row.admitted) << row.url;
    if (!status.ok()) {
      EXPECT_EQ(status.error(), std::string("Not allowed to open url ") + row.url);
    }
  }
}

TEST(UrlScope, CallNamingAnApplicationFitsNoEntry) {
  for (const char* url : {"https://orrendal.com/", "mailto:a@b.c", "https://github.com/"}) {
    const Status status = check_open_url(url, std::string("firefox"), {&opener_record()});
    ASSERT_FALSE(status.ok()) << url;
    EXPECT_EQ(status.error(), std::string("Not allowed to open url ") + url);
  }
}

TEST(UrlScope, DenyWinsAndEmptyRecordsRefuse) {
  const ScopeRecord record{{{{"url", "https://*"}}}, {{{"url", "https://evil.net/**"}}}};
  EXPECT_TRUE(check_open_url("https://fine.net/", std::nullopt, {&record}).ok());
  EXPECT_FALSE(check_open_url("https://evil.net/x", std::nullopt, {&record}).ok());
  EXPECT_FALSE(check_open_url("https://fine.net/", std::nullopt, {}).ok());
  // An entry carrying an "app" member matches only a call naming that same application, so the
  // identical URL is refused when no application is given.
  const ScopeRecord app_entry{{{{"url", "https://*"}, {"app", "firefox"}}}, {}};
  EXPECT_TRUE(check_open_url("https://a.net/", std::string("firefox"), {&app_entry}).ok());
  EXPECT_FALSE(check_open_url("https://a.net/", std::nullopt, {&app_entry}).ok());
}

}  // namespace
}  // namespace corlith
