/*
 * Checks that TRY unwraps a successful Result, and otherwise returns its error from the enclosing
 * function at once, so later steps never run. Calls counts every step, and each case pairs the
 * expected error with that count. For example, a failing check stops sum after number and check,
 * so the count is 2, while a failing second number still makes 3 calls.
 */
#include "corlith/base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corlith {
namespace {

struct Calls {
  int count = 0;
  Result<std::unique_ptr<int>> number(bool ok, int value) {
    ++count;
    if (!ok) return fail("no number " + std::to_string(value));
    return std::make_unique<int>(value);
  }
  Status check(bool ok) {
    ++count;
    if (!ok) return fail("check failed");
    return {};
  }
};

// Adds two numbers with a check between; every step may fail.
Result<int> sum(Calls& calls, bool first, bool checked, bool second) {
  std::unique_ptr<int> a = TRY(calls.number(first, 1));
  TRY(calls.check(checked));
  std::unique_ptr<int> b = TRY(calls.number(second, 2));
  return *a + *b;
}

TEST(Result, TryHandsOnTheFirstErrorOrTheValueEvaluatingEachStepOnce) {
  struct Case {
    bool first, checked, second;
    const char* error;  // empty: the sum 3
    int calls;
  };
  const Case cases[] = {
      {true, true, true, "", 3},
      {false, true, true, "no number 1", 1},
      {true, false, true, "check failed", 2},
      {true, true, false, "no number 2", 3},
  };
  for (const Case& c : cases) {
    Calls calls;
    Result<int> result = sum(calls, c.first, c.checked, c.second);
    EXPECT_EQ(calls.count, c.calls) << c.error;
    // An empty error text marks the one case expected to succeed, with 1 + 2.
    if (*c.error == '\0') {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(*result, 3);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace corlith
