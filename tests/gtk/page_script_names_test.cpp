// An embedded page script, injected as the host injects it, names its file in the engine's
// error stacks.
#include <gtest/gtest.h>

#include <string>

#include "tests/gtk/web_view_fixture.hpp"

namespace corlith::testing {
namespace {

class PageScriptNames : public WebViewFixture {};

TEST_F(PageScriptNames, AStackThroughTheChannelScriptNamesItsFile) {
  load(page_url("/"));
  // The channel script reads the options' headers itself, so the getter runs under its frame.
  const std::string stack = run(R"(
    let stack = '';
    const options = { get headers() { stack = new Error('probe').stack; return {}; } };
    await window.__CORLITH_INTERNALS__.invoke('plugin:test|echo', {}, options);
    return stack;)");
  EXPECT_NE(stack.find("corlith/scripts/internals.js:"), std::string::npos) << stack;
}

}  // namespace
}  // namespace corlith::testing
