// What run() hands to the host before the application is built.
#include "src/register_shell.hpp"

#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "src/handoff_state.hpp"
#include "src/setup_app.hpp"

namespace {

// The host starts the services in this order: the single-instance guard must come first, so
// that a second launch ends before any other service starts.
TEST(RegisterShell, SevenServicesInStartOrderThenTheStateAndTheSetupStep) {
  corlith::AppBuilder builder = corlith::create_app_builder(
      std::make_unique<test::FakePlatform>(std::make_shared<test::Record>()));
  tracel::register_shell(builder);
  std::vector<std::string> names;
  for (const corlith::Service& service : builder.services) names.push_back(service.name);
  EXPECT_EQ(names, (std::vector<std::string>{"single-instance", "deep-link", "updater", "os", "fs",
                                             "dialog", "opener"}));

  const tracel::HandoffState* handoff = builder.state->find<tracel::HandoffState>();
  ASSERT_NE(handoff, nullptr);
  EXPECT_FALSE(handoff->pending_state.value.has_value());
  EXPECT_FALSE(handoff->pending_verifier.value.has_value());

  using Step = corlith::Status (*)(const corlith::AppHandle&);
  const Step* step = builder.setup.target<Step>();
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(*step, &tracel::setup_app);
}

}  // namespace
