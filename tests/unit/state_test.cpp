/*
 * Checks that StateRegistry keeps at most one value per type. find returns null until manage
 * stores a value, and manage either takes a value or builds one in place. A second manage of the
 * same type ends the process with a message naming the type.
 */
#include "corlith/core/state.hpp"

#include <gtest/gtest.h>

#include "src/handoff_state.hpp"

namespace state_test {

struct Counter {
  int value = 0;
};

TEST(ManagedState, OneValuePerType) {
  corlith::StateRegistry registry;
  EXPECT_EQ(registry.find<Counter>(), nullptr);
  registry.manage<Counter>(Counter{7});
  registry.manage<tracel::HandoffState>();  // mutexes: built in place
  ASSERT_NE(registry.find<Counter>(), nullptr);
  EXPECT_EQ(registry.find<Counter>()->value, 7);
  EXPECT_FALSE(registry.find<tracel::HandoffState>()->pending_state.value.has_value());
}

TEST(ManagedStateDeathTest, SecondRegistrationOfATypeIsFatal) {
  // In the threadsafe style, gtest runs the test binary again for the death statement instead of
  // only forking, so the child starts from a clean state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        corlith::StateRegistry registry;
        registry.manage<Counter>();
        registry.manage<Counter>(Counter{2});
      },
      "^state for type 'state_test::Counter' is already being managed\n$");
  EXPECT_DEATH(
      {
        corlith::StateRegistry registry;
        registry.manage<tracel::HandoffState>();
        registry.manage<tracel::HandoffState>();
      },
      "state for type 'tracel::HandoffState' is already being managed");
}

}  // namespace state_test
