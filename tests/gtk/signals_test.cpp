// A handler connected with connect_owned owns its callable: called with the signal's own
// arguments, its value returned, freed exactly once with the handler and never during its
// own call.
#include "corlith/gtk/signals.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corlith {
namespace {

// Counts the copies of a callable alive: each one holds the token.
struct Alive {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  long count() const { return token.use_count() - 1; }
};

void activate(GSimpleAction* action, const char* text) {
  g_action_activate(G_ACTION(action), g_variant_new_string(text));
}

TEST(ConnectOwned, TheCallableGetsTheSignalsArgumentsAndGoesWithItsHandler) {
  struct Case {
    const char* name;
    // Ends the handler in one of GLib's ways; the action's one reference goes too.
    void (*end)(GSimpleAction* action, gulong id);
  };
  const Case cases[] = {
      {"disconnected",
       [](GSimpleAction* action, gulong id) {
         g_signal_handler_disconnect(action, id);
         g_object_unref(action);
       }},
      {"instance finalised", [](GSimpleAction* action, gulong) { g_object_unref(action); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Alive alive;
    std::vector<std::string> seen;
    GSimpleAction* action = g_simple_action_new("act", G_VARIANT_TYPE_STRING);
    const gulong id = connect_owned(
        action, "activate", [token = alive.token, &seen](GSimpleAction* self, GVariant* value) {
          EXPECT_TRUE(G_IS_SIMPLE_ACTION(self));
          seen.emplace_back(g_variant_get_string(value, nullptr));
        });
    EXPECT_NE(id, 0U);
    activate(action, "one");
    activate(action, "two");
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(alive.count(), 1) << "a call copies or frees the callable";
    c.end(action, id);
    EXPECT_EQ(alive.count(), 0);
  }
}

TEST(ConnectOwned, AHandlerThatDisconnectsItselfKeepsItsCallableUntilItReturns) {
  // As a dialog destroys itself, and so its handlers, in its own response handler.
  Alive alive;
  long alive_after_disconnect = -1;
  std::string text_after_disconnect;
  GSimpleAction* action = g_simple_action_new("act", G_VARIANT_TYPE_STRING);
  gulong id = 0;
  id = connect_owned(
      action, "activate",
      [&, token = alive.token, text = std::string("still here")](GSimpleAction* self, GVariant*) {
        g_signal_handler_disconnect(self, id);
        alive_after_disconnect = alive.count();
        text_after_disconnect = text;
      });
  activate(action, "once");
  EXPECT_EQ(alive_after_disconnect, 1) << "freed during its own call";
  EXPECT_EQ(text_after_disconnect, "still here");
  EXPECT_EQ(alive.count(), 0) << "not freed once its call returned";
  activate(action, "again");  // nothing left to call
  g_object_unref(action);
}

TEST(ConnectOwned, TheCallablesValueIsTheHandlers) {
  // "incoming" stops at the first handler that returns TRUE.
  GSocketService* service = g_socket_service_new();
  int called = 0;
  connect_owned(service, "incoming",
                [&called](GSocketService*, GSocketConnection*, GObject*) -> gboolean {
                  ++called;
                  return TRUE;
                });
  connect_owned(service, "incoming",
                [&called](GSocketService*, GSocketConnection*, GObject*) -> gboolean {
                  called += 100;
                  return FALSE;
                });
  gboolean handled = FALSE;
  g_signal_emit_by_name(service, "incoming", nullptr, nullptr, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(called, 1);
  g_object_unref(service);
}

}  // namespace
}  // namespace corlith
