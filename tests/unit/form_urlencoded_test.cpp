// Form-urlencoded parsing against the web-platform-tests data, and the query-value
// percent-encoding.
#include "corlith/url/form_urlencoded.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "corlith/url/percent_encoding.hpp"
#include "corlith/url/url.hpp"
#include "testdata_path.hpp"

namespace {

using corlith::FormPair;
using corlith::parse_form_urlencoded;
using corlith::percent_encode_query_value;

TEST(FormUrlencoded, SharedData) {
  std::ifstream in(testdata_path("url/urlencoded-parser-data.json"));
  ASSERT_TRUE(in);
  const auto data = nlohmann::json::parse(in);
  ASSERT_FALSE(data.empty());
  for (const auto& item : data) {
    const std::string input = item.at("input").get<std::string>();
    std::vector<FormPair> expected;
    for (const auto& pair : item.at("output")) {
      expected.push_back({pair.at(0).get<std::string>(), pair.at(1).get<std::string>()});
    }
    EXPECT_EQ(parse_form_urlencoded(input), expected) << input;
  }
}

// The login link's query as the URL parser leaves it: "+" and "%2B" arrive differently,
// a later pair of the same name follows the earlier one, the fragment is not part of it.
TEST(FormUrlencoded, LoginLinkQuery) {
  auto url =
      corlith::parse_url("orrendal-tracel://login/?token=a+b%2Bc&state=s1&state=s2&State=x#f");
  ASSERT_TRUE(url.ok());
  const std::vector<FormPair> expected = {
      {"token", "a b+c"}, {"state", "s1"}, {"state", "s2"}, {"State", "x"}};
  EXPECT_EQ(parse_form_urlencoded(url->query().value_or("")), expected);
}

TEST(PercentEncoding, QueryValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"https://tracel.orrendal.com/", "https%3A%2F%2Ftracel.orrendal.com%2F"},
      {"a b+c", "a%20b%2Bc"},
      {"%&=?#/", "%25%26%3D%3F%23%2F"},
      {"\xC3\xA9", "%C3%A9"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
      {"8d6e0c4e-3a1b-4f2e-9c3d-1a2b3c4d5e6f", "8d6e0c4e-3a1b-4f2e-9c3d-1a2b3c4d5e6f"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(percent_encode_query_value(input), expected) << input;
}

}  // namespace
