/*
 * Checks the Z85 encoder against one known eight-byte vector, then checks that make_invoke_key
 * gives 20-character keys without quotes, backslash, space or line breaks, and that 16 calls in a
 * row give 16 distinct keys.
 */
#include "corlith/ipc/invoke_key.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace {

TEST(InvokeKey, Z85KnownVectorAndFreshKeys) {
  const std::array<std::uint8_t, 8> hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(corlith::z85_encode(hello), "HelloWorld");

  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    auto key = corlith::make_invoke_key();
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->size(), 20u);
    // It travels in a header and in a script literal.
    EXPECT_EQ(key->find_first_of("\"\\' \r\n"), std::string::npos);
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
