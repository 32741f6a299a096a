// Event names, targets and delivery to native and page listeners.
#include "corlith/core/event_bus.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "channel_fixture.hpp"
#include "corlith/services/event_service.hpp"
#include "corlith/services/page_event_script.hpp"

namespace corlith {
namespace {

using testing::call_command;
using testing::error_of;
using testing::json_request;
using Kind = EventTarget::Kind;

// check_event_name accepts letters and digits beyond ASCII plus '-', '/', ':' and '_'. It rejects
// empty names, spaces, dots, other symbols, control characters and other bytes that are not
// letters or digits.
TEST(EventName, LettersAndDigitsOfAnyScriptAndFourMarks) {
  for (const char* good : {"ot:trigger-signin", "deep-link://new-url", "a_b", "Ereignis_ä",
                           "\xe4\xba\x8b\xe4\xbb\xb6", "\xd9\xa3", "x1/2:3-4_5"}) {
    EXPECT_TRUE(check_event_name(good)) << good;
  }
  for (const char* bad : {"", "a b", "a.b", "a*", "a\xff", "smile\xf0\x9f\x98\x80", "a\tb"}) {
    auto result = check_event_name(bad);
    // ASSERT so that error() below is read only from a failed result.
    ASSERT_FALSE(result) << bad;
    // Every bad name gets this same text, whatever is wrong with it.
    EXPECT_EQ(result.error(),
              "Event name must include only alphanumeric characters, '-', '/', ':' and '_'");
  }
}

// Registers five native listeners on "e", one per target kind. Each case emits once and lists who
// heard, in registration order.
TEST(EventBus, TargetsDecideWhichNativeListenersHear) {
  EventBus bus;
  std::vector<std::string> heard;
  auto listen = [&](const char* who, EventTarget target) {
    bus.listen("e", std::move(target), [&heard, who](const Event&) { heard.push_back(who); });
  };
  listen("any", EventTarget::any());
  listen("app", EventTarget::app());
  listen("window main", {Kind::window, "main"});
  listen("webview main", {Kind::webview, "main"});
  listen("label main", {Kind::any_label, "main"});

  struct Case {
    const char* name;
    std::optional<EventTarget> target;  // none: emit to everyone
    std::vector<std::string> expected;
  };
  // A plain emit or an any target reaches all five, and app reaches only any and app. A window or
  // webview target reaches its own kind plus any_label of the same label. An any_label target
  // reaches every label listener of that label, and an unmatched label reaches only any.
  const Case cases[] = {
      {"emit", std::nullopt, {"any", "app", "window main", "webview main", "label main"}},
      {"to any", EventTarget::any(), {"any", "app", "window main", "webview main", "label main"}},
      {"to app", EventTarget::app(), {"any", "app"}},
      {"to window main", EventTarget{Kind::window, "main"}, {"any", "window main", "label main"}},
      {"to webview main",
       EventTarget{Kind::webview, "main"},
       {"any", "webview main", "label main"}},
      {"to label main",
       EventTarget{Kind::any_label, "main"},
       {"any", "window main", "webview main", "label main"}},
      {"to window other", EventTarget{Kind::window, "other"}, {"any"}},
  };
  for (const auto& c : cases) {
    heard.clear();
    if (c.target) {
      bus.emit_to(*c.target, "e", nullptr);
    } else {
      bus.emit("e", nullptr);
    }
    EXPECT_EQ(heard, c.expected) << c.name;
  }
  heard.clear();
  // Names must match exactly; nobody listens for other-name.
  bus.emit("other-name", nullptr);
  EXPECT_TRUE(heard.empty());
}

// emit calls native listeners synchronously on the emitting thread. The Event carries the id that
// listen returned, the name and the payload as compact JSON text.
TEST(EventBus, ListenersRunOnTheEmittingThreadWithIdAndPayloadText) {
  EventBus bus;
  std::thread::id ran_on;
  Event got;
  const auto id = bus.listen("ot:trigger-signin", EventTarget::any(), [&](const Event& e) {
    ran_on = std::this_thread::get_id();
    got = e;
  });
  std::thread::id emitter;
  std::thread worker([&] {
    emitter = std::this_thread::get_id();
    bus.emit("ot:trigger-signin", nlohmann::json{{"a", 1}});
  });
  worker.join();
  // Both ids are written before join, so reading them here is ordered after the worker.
  EXPECT_EQ(ran_on, emitter);
  EXPECT_EQ(got.id, id);
  EXPECT_EQ(got.name, "ot:trigger-signin");
  EXPECT_EQ(got.payload, R"({"a":1})");
}

// An unlisten from inside the listener's own callback takes effect from the next emit. A throwing
// listener is caught, so the listener after it still runs on both emits.
TEST(EventBus, UnlistenStopsDeliveryAndListenersMayChangeTheBusWhileCalled) {
  EventBus bus;
  int calls = 0;
  std::uint64_t self = 0;
  // self is set after listen returns; the callback reads it only during emit, when it already
  // holds the id.
  self = bus.listen("e", EventTarget::any(), [&](const Event&) {
    ++calls;
    bus.unlisten(self);  // no deadlock: listeners run outside the bus lock
  });
  bus.listen("e", EventTarget::any(), [](const Event&) { throw std::runtime_error("listener"); });
  int later = 0;
  bus.listen("e", EventTarget::any(), [&](const Event&) { ++later; });
  bus.emit("e", nullptr);
  bus.emit("e", nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(later, 2) << "a throwing listener does not keep the event from the others";
}

// The bus gets a page delivery callback that records the web view, handler and event. The event
// service runs each command with a chosen webview label.
struct PageDeliveryTest : ::testing::Test {
  struct Delivered {
    std::string webview;
    std::uint64_t handler;
    Event event;
  };
  std::vector<Delivered> delivered;
  std::shared_ptr<EventBus> bus = std::make_shared<EventBus>(
      [this](const std::string& webview, std::uint64_t handler, const Event& event) {
        delivered.push_back({webview, handler, event});
      });
  CommandService service = make_event_service(bus);

  // Sets only webview_label, defaulting to "main"; page listeners are tied to that label.
  CommandReply run(const std::string& command, nlohmann::json payload,
                   std::string webview = "main") {
    auto request = json_request("plugin:event|" + command, std::move(payload));
    request.webview_label = std::move(webview);
    return call_command(service, command, std::move(request));
  }
};

TEST_F(PageDeliveryTest, ListenEmitUnlistenThroughTheCommands) {
  // listen returns the new listener id as JSON; handler is the number the page's callback is known
  // by.
  auto listened = run("listen", {{"event", "doc-saved"}, {"handler", 41}});
  ASSERT_FALSE(listened.failed()) << error_of(listened);
  const auto id = std::get<nlohmann::json>(listened.value).get<std::uint64_t>();

  bool native = false;
  // A native listener on the same bus also hears an emit made through the page command.
  bus->listen("doc-saved", EventTarget::any(), [&](const Event&) { native = true; });
  EXPECT_FALSE(run("emit", {{"event", "doc-saved"}, {"payload", {{"path", "/a"}}}}).failed());
  EXPECT_TRUE(native);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].webview, "main");
  EXPECT_EQ(delivered[0].handler, 41u);
  EXPECT_EQ(delivered[0].event.id, id);
  EXPECT_EQ(delivered[0].event.payload, R"({"path":"/a"})");

  // Another web view cannot remove it; its own can.
  run("unlisten", {{"event", "doc-saved"}, {"eventId", id}}, "other");
  // The unlisten from "other" left the listener in place, so this emit is delivered again; a
  // missing payload arrives as "null".
  run("emit", {{"event", "doc-saved"}});
  EXPECT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].event.payload, "null");
  // The same id from the registering view removes it, so the next emit reaches no page.
  run("unlisten", {{"event", "doc-saved"}, {"eventId", id}});
  run("emit", {{"event", "doc-saved"}});
  EXPECT_EQ(delivered.size(), 2u);
}

// A page listener targeted at window main hears emit_to "main", while the App-targeted one on
// "other" does not. forget_webview then drops main's page listeners, so a plain emit reaches only
// "other".
TEST_F(PageDeliveryTest, EmitToReachesOnlyMatchingPageListenersAndForgetDropsThem) {
  run("listen",
      {{"event", "e"}, {"handler", 1}, {"target", {{"kind", "Window"}, {"label", "main"}}}});
  run("listen", {{"event", "e"}, {"handler", 2}, {"target", {{"kind", "App"}}}}, "other");
  // Here the target is a bare string label rather than an object with a kind.
  run("emit_to", {{"event", "e"}, {"target", "main"}});
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].handler, 1u);
  bus->forget_webview("main");
  run("emit", {{"event", "e"}});
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].webview, "other");
}

// has_page_listener is true only for the view that registered the id. It is false for a native
// listener's id and false after that view is forgotten.
TEST_F(PageDeliveryTest, OnlyTheRegisteringViewsLiveListenersCount) {
  const auto id = std::get<nlohmann::json>(run("listen", {{"event", "e"}, {"handler", 3}}).value)
                      .get<std::uint64_t>();
  const auto native = bus->listen("e", EventTarget::any(), [](const Event&) {});
  EXPECT_TRUE(bus->has_page_listener(id, "main"));
  EXPECT_FALSE(bus->has_page_listener(id, "other"));
  EXPECT_FALSE(bus->has_page_listener(native, "main")) << "a native listener is no page's";
  bus->forget_webview("main");
  EXPECT_FALSE(bus->has_page_listener(id, "main"));
}

// Page listeners can be registered before any delivery callback exists. Emits in between are
// dropped, and a callback set later gets the next emit.
TEST(EventBus, DeliverySetLaterReachesPageListeners) {
  EventBus bus;
  bus.listen_page("e", EventTarget::any(), "main", 5);
  bus.emit("e", nullptr);  // no delivery yet: dropped, no failure
  std::vector<std::uint64_t> handlers;
  bus.set_page_delivery([&](const std::string&, std::uint64_t handler, const Event&) {
    handlers.push_back(handler);
  });
  bus.emit("e", nullptr);
  EXPECT_EQ(handlers, std::vector<std::uint64_t>{5});
}

// The call's argument, as the script passes it to runCallback.
nlohmann::json script_argument(const std::string& script, std::uint64_t handler) {
  // Parses the text between "runCallback(<handler>," and the last ");})();" as JSON. It returns
  // the string "no call" when either marker is missing, so the comparisons fail.
  const std::string head = "runCallback(" + std::to_string(handler) + ",";
  const auto start = script.find(head);
  const auto end = script.rfind(");})();");
  if (start == std::string::npos || end == std::string::npos) return "no call";
  return nlohmann::json::parse(script.substr(start + head.size(), end - start - head.size()));
}

// page_event_script must escape everything so the script is pure ASCII with no angle brackets. The
// argument must still parse back to the same name, id and payload.
TEST(PageEventScript, PayloadTextIsInertInTheScript) {
  const nlohmann::json payload = {
      {"text", "</script><!-- \\u2028 \xe2\x80\xa8 \xe2\x80\xa9 \" ' ` ${x} -->\xc3\xa4"},
      {"list", {1, 2.5, nullptr, true}}};
  // An Event holds its payload as JSON text, so the dumped string is passed in.
  const Event event{42, "Ereignis_\xc3\xa4", payload.dump()};
  const std::string script = page_event_script(7, event);
  // Any byte at or above 0x80, or any '<' or '>', fails the check, so non-ASCII text and markup
  // characters must come out escaped.
  for (unsigned char c : script) {
    EXPECT_LT(c, 0x80) << "only ASCII in the script";
    EXPECT_NE(c, '<');
    EXPECT_NE(c, '>');
  }
  EXPECT_TRUE(script.starts_with("(function(){var i=window.__CORLITH_INTERNALS__;"));
  EXPECT_EQ(script_argument(script, 7),
            (nlohmann::json{{"event", "Ereignis_\xc3\xa4"}, {"id", 42}, {"payload", payload}}));

  // Payload text that is not valid JSON becomes null in the argument instead of being inserted
  // raw.
  const std::string odd = page_event_script(1, Event{2, "e", "not json </script>"});
  EXPECT_EQ(script_argument(odd, 1),
            (nlohmann::json{{"event", "e"}, {"id", 2}, {"payload", nullptr}}));
}

TEST_F(PageDeliveryTest, BadArgumentsGetClearTexts) {
  const std::string name_rule =
      "Event name must include only alphanumeric characters, '-', '/', ':' and '_'";
  struct Case {
    const char* command;
    nlohmann::json payload;
    std::string error;
  };
  // A numeric target is refused although a string target is accepted, a negative handler fails the
  // unsigned check, and unlisten requires eventId.
  const Case cases[] = {
      {"emit", {{"event", "bad name"}}, name_rule},
      {"emit", nlohmann::json::object(), "missing required key event"},
      {"emit", {{"event", 3}}, "invalid type for key event: expected a string"},
      {"emit", "text", "invalid args for command plugin:event|emit: expected a JSON object"},
      {"emit_to",
       {{"event", "e"}, {"target", {{"kind", "Planet"}}}},
       "invalid event target kind: Planet"},
      {"emit_to",
       {{"event", "e"}, {"target", {{"kind", "Window"}}}},
       "invalid event target: missing required key label"},
      {"emit_to", {{"event", "e"}, {"target", 5}}, "invalid event target"},
      {"listen", {{"event", "e"}}, "missing required key handler"},
      {"listen",
       {{"event", "e"}, {"handler", -1}},
       "invalid type for key handler: expected an unsigned integer"},
      {"unlisten", {{"event", "e:x"}}, "missing required key eventId"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(run(c.command, c.payload)), c.error) << c.command << " " << c.payload.dump();
  }
  EXPECT_TRUE(delivered.empty());
}

// emit and emit_to are async commands and run on the pool, while listen and unlisten are sync.
TEST_F(PageDeliveryTest, EmitsRunOnThePoolListensOnMain) {
  EXPECT_EQ(service.commands.at("emit").mode, CommandMode::async);
  EXPECT_EQ(service.commands.at("emit_to").mode, CommandMode::async);
  EXPECT_EQ(service.commands.at("listen").mode, CommandMode::sync);
  EXPECT_EQ(service.commands.at("unlisten").mode, CommandMode::sync);
}

}  // namespace
}  // namespace corlith
