/*
 * Tests how toast messages become script: encode_json_string makes a JSON string literal, and
 * build_toast_script puts that literal into TOAST_SCRIPT where its "{}" stands.
 */
#include "src/toast.hpp"

#include <gtest/gtest.h>

#include <string>

#include "generated/page_scripts.hpp"

namespace {

TEST(Toast, JsonStringEncoding) {
  struct Case {
    std::string message;
    std::string literal;
  };
  const Case cases[] = {
      {"Checking for updates…", "\"Checking for updates…\""},
      {"Update 1.2.3 found — downloading…", "\"Update 1.2.3 found — downloading…\""},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\path", R"("C:\\path")"},
      {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"</script><b>x</b>", "\"</script><b>x</b>\""},
      {"a/b", "\"a/b\""},
      {"'single'", "\"'single'\""},
      {"\u2028\u2029", "\"\u2028\u2029\""},
      {"", "\"\""},
      {"bad \xff utf-8", "\"\""},
      {"\xe2\x80", "\"\""},
  };
  // Streaming the message into the failure output shows which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(tracel::encode_json_string(c.message), c.literal) << c.message;
  }
}

TEST(Toast, ScriptIsTheTemplateAroundTheLiteral) {
  const auto at = tracel::TOAST_SCRIPT.find("{}");
  ASSERT_NE(at, std::string_view::npos);
  // The message itself contains "{}", so this checks that only the template's placeholder is
  // replaced and the literal's braces are left alone.
  const std::string script = tracel::build_toast_script("a \"{}\" b");
  EXPECT_EQ(script, std::string(tracel::TOAST_SCRIPT.substr(0, at)) + R"("a \"{}\" b")" +
                        std::string(tracel::TOAST_SCRIPT.substr(at + 2)));
  EXPECT_EQ(script.rfind("(function(){var t=document.createElement('div');", 0), 0u);
  EXPECT_NE(script.find("t.textContent=\"a \\\"{}\\\" b\";(document.body"), std::string::npos);
}

}  // namespace
