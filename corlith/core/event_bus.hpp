#pragma once
// Named events between the host, its native listeners and the pages. Listeners run on the
// thread that emits.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"

namespace corlith {

// Whom an emit is for, or which emits a listener takes.
struct EventTarget {
  enum class Kind { any, any_label, app, window, webview };
  Kind kind = Kind::any;
  std::string label;  // for any_label, window and webview

  static EventTarget any() { return {}; }
  static EventTarget app() { return {Kind::app, {}}; }
};

// What a listener receives: its own listener id and the payload as JSON text.
struct Event {
  std::uint64_t id = 0;
  std::string name;
  std::string payload;
};

using NativeListener = std::function<void(const Event&)>;

// Hands an event to a page listener: (web-view label, the page's handler id, event).
using PageDelivery = std::function<void(const std::string&, std::uint64_t, const Event&)>;

// Letters and digits (Unicode), '-', '/', ':' and '_'; not empty.
Status check_event_name(std::string_view name);

class EventBus {
 public:
  explicit EventBus(PageDelivery deliver_to_page = {});

  // Set while the application is built; until then page listeners get nothing.
  void set_page_delivery(PageDelivery deliver_to_page);

  std::uint64_t listen(std::string name, EventTarget target, NativeListener listener);
  void unlisten(std::uint64_t id);

  std::uint64_t listen_page(std::string name, EventTarget target, std::string webview_label,
                            std::uint64_t handler);
  // Only the web view that registered a listener can remove it.
  void unlisten_page(std::string_view name, std::uint64_t id, std::string_view webview_label);
  // The web view's page went away.
  void forget_webview(std::string_view webview_label);
  // Is the page listener with this id still registered by this web view?
  bool has_page_listener(std::uint64_t id, std::string_view webview_label) const;

  // To every listener of the name.
  void emit(std::string_view name, const nlohmann::json& payload);
  // To the listeners whose target takes `target`.
  void emit_to(const EventTarget& target, std::string_view name, const nlohmann::json& payload);

 private:
  struct Listener {
    std::string name;
    EventTarget target;
    NativeListener native;
    std::optional<std::string> webview;  // set for a page listener
    std::uint64_t handler = 0;
  };
  void deliver(const EventTarget* target, std::string_view name, const nlohmann::json& payload);

  PageDelivery deliver_to_page_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

}  // namespace corlith
