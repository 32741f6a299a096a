/*
 * Keeps native and page listeners in one map keyed by increasing ids and delivers named events to
 * those whose target takes the emit. An emit serializes the payload once, copies the matching
 * listeners and the page-delivery callback under the mutex, then calls them after releasing it. A
 * page listener records its web view's label, so removal and checks are limited to that web view.
 */
#include "corlith/core/event_bus.hpp"

#include <glib.h>

#include <utility>
#include <vector>

namespace corlith {
namespace {

bool has_label(const EventTarget& t) {
  using K = EventTarget::Kind;
  return t.kind == K::any_label || t.kind == K::window || t.kind == K::webview;
}

// Does a listener registered for `listener` take an emit addressed to `emitted`?
bool takes(const EventTarget& listener, const EventTarget& emitted) {
  using K = EventTarget::Kind;
  // Any on either side matches everything: a listener for any takes an emit to window "main".
  if (listener.kind == K::any || emitted.kind == K::any) return true;
  // any_label compares labels across the labelled kinds. A listener for any_label "main" takes an
  // emit to webview "main", but never one to app, which has no label.
  if (listener.kind == K::any_label || emitted.kind == K::any_label) {
    return has_label(listener) && has_label(emitted) && listener.label == emitted.label;
  }
  // Otherwise kind and label must both agree; app targets carry empty labels, so every app emit
  // reaches every app listener.
  return listener.kind == emitted.kind && listener.label == emitted.label;
}

}  // namespace

Status check_event_name(std::string_view name) {
  // UTF-8 is validated first, so the walk below steps only over well-formed characters; an empty
  // name fails here.
  bool ok = !name.empty() && g_utf8_validate_len(name.data(), name.size(), nullptr);
  for (const char* p = name.data(); ok && p < name.data() + name.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    ok = g_unichar_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  }
  if (ok) return {};
  return fail("Event name must include only alphanumeric characters, '-', '/', ':' and '_'");
}

EventBus::EventBus(PageDelivery deliver_to_page) : deliver_to_page_(std::move(deliver_to_page)) {}

void EventBus::set_page_delivery(PageDelivery deliver_to_page) {
  std::lock_guard lock(mutex_);
  deliver_to_page_ = std::move(deliver_to_page);
}

std::uint64_t EventBus::listen(std::string name, EventTarget target, NativeListener listener) {
  std::lock_guard lock(mutex_);
  // Native and page listeners share this counter, starting at 1, so an id names one listener of
  // either kind.
  const std::uint64_t id = next_id_++;
  listeners_.emplace(id, Listener{std::move(name), std::move(target), std::move(listener), {}, 0});
  return id;
}

void EventBus::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::uint64_t EventBus::listen_page(std::string name, EventTarget target, std::string webview_label,
                                    std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.emplace(
      id, Listener{std::move(name), std::move(target), {}, std::move(webview_label), handler});
  return id;
}

void EventBus::unlisten_page(std::string_view name, std::uint64_t id,
                             std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  // A wrong name or web view leaves the listener in place and reports nothing.
  if (it != listeners_.end() && it->second.webview && *it->second.webview == webview_label &&
      it->second.name == name) {
    listeners_.erase(it);
  }
}

void EventBus::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const auto& entry) {
    return entry.second.webview && *entry.second.webview == webview_label;
  });
}

bool EventBus::has_page_listener(std::uint64_t id, std::string_view webview_label) const {
  std::lock_guard lock(mutex_);
  auto it = listeners_.find(id);
  return it != listeners_.end() && it->second.webview && *it->second.webview == webview_label;
}

void EventBus::emit(std::string_view name, const nlohmann::json& payload) {
  deliver(nullptr, name, payload);
}

void EventBus::emit_to(const EventTarget& target, std::string_view name,
                       const nlohmann::json& payload) {
  deliver(&target, name, payload);
}

void EventBus::deliver(const EventTarget* target, std::string_view name,
                       const nlohmann::json& payload) {
  // Invalid UTF-8 in payload strings is replaced rather than thrown, so serialization cannot make
  // an emit fail.
  const std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::vector<std::pair<std::uint64_t, Listener>> matched;
  PageDelivery to_page;
  {
    // Listeners run outside the lock: they may listen, unlisten or emit themselves.
    std::lock_guard lock(mutex_);
    to_page = deliver_to_page_;
    for (const auto& [id, listener] : listeners_) {
      if (listener.name == name && (!target || takes(listener.target, *target))) {
        // Copied, so a listener that unlistens during delivery still gets this event.
        matched.emplace_back(id, listener);
      }
    }
  }
  for (const auto& [id, listener] : matched) {
    Event event{id, std::string(name), text};
    // One failing listener must not keep the event from the others, nor unwind into the
    // emitter, which may be a GLib callback.
    try {
      if (listener.native) {
        listener.native(event);
      } else if (listener.webview && to_page) {
        // Page listeners are skipped silently while no page delivery is set.
        to_page(*listener.webview, listener.handler, event);
      }
    } catch (...) {
    }
  }
}

}  // namespace corlith
