/*
 * Table tests for reading a remote debugging port from text. The parser trims Unicode White_Space
 * and allows one leading plus sign and leading zeros. It accepts only ASCII decimal digits in
 * 0..65535. The wrappers then turn only a non-zero port into a port value and into browser
 * arguments.
 */
#include "src/debug_port.hpp"

#include <gtest/gtest.h>

namespace tracel {
namespace {

// Pairs one input text with the parse result expected for it. nullopt means the text is rejected.
struct Case {
  const char* value;
  std::optional<std::uint16_t> port;
};

TEST(RemoteDebugPort, ParsesLikeAnUnsigned16BitNumberAfterTrimming) {
  const Case cases[] = {
      {"9222", 9222},
      {"  9222  ", 9222},
      {"\t9222\n", 9222},
      {"+9222", 9222},
      {"09222", 9222},
      {"\u00a09222\u3000", 9222},  // no-break space, ideographic space
      {"\u20289222\u205f", 9222},  // line separator, medium mathematical space
      {"\u00859222\u2000\u200a", 9222},
      {"65535", 65535},
      {"0", 0},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"65536", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"92 22", std::nullopt},
      {"0x10", std::nullopt},
      {"++9222", std::nullopt},
      {"+-9222", std::nullopt},
      {"9222a", std::nullopt},
      {"\u200b9222", std::nullopt},  // zero-width space is not White_Space
      {"\uff19", std::nullopt},      // full-width digit
  };
  for (const Case& c : cases) {
    // The input is streamed into the failure message, so a failing row can be identified among the
    // cases.
    EXPECT_EQ(parse_remote_debug_port(c.value), c.port) << "value: '" << c.value << "'";
  }
}

TEST(RemoteDebugPort, OnlyANonZeroPortOpensTheInspector) {
  EXPECT_EQ(remote_debug_port(" +09222\t"), 9222);
  EXPECT_EQ(remote_debug_port("65535"), 65535);
  // Zero parses, but it is treated the same as unparseable or out-of-range text.
  for (const char* value : {"0", "+0000", "", "nope", "65536", "92 22"}) {
    EXPECT_EQ(remote_debug_port(value), std::nullopt) << value;
  }
}

TEST(RemoteDebugPort, BrowserArgumentsOnlyForNonZeroPorts) {
  const std::string expected =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --remote-debugging-port=9222";
  EXPECT_EQ(remote_debug_browser_args(" +09222\t"), expected);
  // The 65535 string is one character longer than expected. Starting at the offset where 9222
  // begins in expected, the substring is exactly the port number.
  EXPECT_EQ(remote_debug_browser_args("65535").value_or("").substr(expected.size() - 4), "65535");
  EXPECT_EQ(remote_debug_browser_args("0"), std::nullopt);
  EXPECT_EQ(remote_debug_browser_args("+0000"), std::nullopt);
  EXPECT_EQ(remote_debug_browser_args("nope"), std::nullopt);
}

}  // namespace
}  // namespace tracel
