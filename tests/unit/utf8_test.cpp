/*
 * Checks utf8_is_valid against a table of byte strings. The empty string and an embedded NUL count
 * as valid. Truncated sequences, overlong forms, surrogates, code points above U+10FFFF, lone
 * continuation bytes and 0xFF are rejected.
 */
#include "corlith/base/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(Utf8, ValidityTable) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain\0with nul"s, true},
      {"\xc3\xa4", true},           // ä
      {"\xe2\x82\xac", true},       // €
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate U+D800
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xff", false},
      {"a\xe2\x82", false},
  };
  for (const Case& c : cases) EXPECT_EQ(corlith::utf8_is_valid(c.bytes), c.valid) << c.bytes;
}

}  // namespace
