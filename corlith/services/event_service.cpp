/*
 * Parses the page's event command arguments and forwards them to a shared EventBus. emit and
 * emit_to publish, listen registers a page handler tied to the calling web view and returns its
 * id, and unlisten removes one. Arguments are checked in a fixed order, and the first error found
 * becomes the reply.
 */
#include "corlith/services/event_service.hpp"

#include <utility>

#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

Result<std::string> event_name(const nlohmann::json& args) {
  auto name = string_arg(args, "event");
  if (!name) return name;
  // A name that check_event_name rejects fails here with that check's error, before any bus call.
  if (auto valid = check_event_name(*name); !valid) return std::move(valid).take_error();
  return name;
}

nlohmann::json payload_of(const nlohmann::json& args) {
  auto it = args.find("payload");
  // An absent payload becomes JSON null; a present null stays null.
  return it == args.end() ? nlohmann::json() : *it;
}

Result<EventTarget> target_of(const nlohmann::json& args) {
  auto it = args.find("target");
  // An absent target means any. A present target, null included, goes through
  // event_target_from_json, where null also means any.
  return it == args.end() ? Result<EventTarget>(EventTarget::any()) : event_target_from_json(*it);
}

CommandReply emit(EventBus& bus, const CommandRequest& request, bool targeted) {
  auto args = json_args(request);
  if (!args) return CommandReply::error(args.error());
  auto name = event_name(**args);
  if (!name) return CommandReply::error(name.error());
  // Plain emit ignores any target key in the arguments.
  if (!targeted) {
    bus.emit(*name, payload_of(**args));
    return CommandReply::ok();
  }
  auto target = target_of(**args);
  if (!target) return CommandReply::error(target.error());
  bus.emit_to(*target, *name, payload_of(**args));
  return CommandReply::ok();
}

CommandReply listen(EventBus& bus, const CommandRequest& request) {
  auto args = json_args(request);
  if (!args) return CommandReply::error(args.error());
  auto name = event_name(**args);
  if (!name) return CommandReply::error(name.error());
  auto target = target_of(**args);
  if (!target) return CommandReply::error(target.error());
  auto handler = unsigned_arg(**args, "handler");
  if (!handler) return CommandReply::error(handler.error());
  // The listener is registered under request.webview_label, and unlisten passes the same label
  // when removing it.
  return CommandReply::ok(
      bus.listen_page(std::move(*name), std::move(*target), request.webview_label, *handler));
}

CommandReply unlisten(EventBus& bus, const CommandRequest& request) {
  auto args = json_args(request);
  if (!args) return CommandReply::error(args.error());
  auto name = event_name(**args);
  if (!name) return CommandReply::error(name.error());
  auto id = unsigned_arg(**args, "eventId");
  if (!id) return CommandReply::error(id.error());
  bus.unlisten_page(*name, *id, request.webview_label);
  return CommandReply::ok();
}

}  // namespace

Result<EventTarget> event_target_from_json(const nlohmann::json& value) {
  using K = EventTarget::Kind;
  if (value.is_null()) return EventTarget::any();
  // For example, "main" gives an AnyLabel target with label "main".
  if (value.is_string()) return EventTarget{K::any_label, value.get<std::string>()};
  if (!value.is_object()) return fail("invalid event target");
  auto kind = string_arg(value, "kind");
  if (!kind) return fail("invalid event target: " + kind.error());
  static const std::pair<const char*, K> kinds[] = {{"Any", K::any},
                                                    {"AnyLabel", K::any_label},
                                                    {"App", K::app},
                                                    {"Window", K::window},
                                                    {"Webview", K::webview}};
  for (const auto& [text, k] : kinds) {
    if (*kind != text) continue;
    // "Any" and "App" need no label, and any label given with them is dropped.
    if (k == K::any || k == K::app) return EventTarget{k, {}};
    auto label = string_arg(value, "label");
    // The other kinds require a string label, e.g. {kind: "Window", label: "main"}.
    if (!label) return fail("invalid event target: " + label.error());
    return EventTarget{k, std::move(*label)};
  }
  // Kind text is matched exactly, so "window" fails here.
  return fail("invalid event target kind: " + *kind);
}

CommandService make_event_service(std::shared_ptr<EventBus> bus) {
  CommandService service{"event", {}};
  // The one bus is shared by all four command closures.
  service.commands.emplace(
      "emit", async_command([bus](const CommandRequest& r) { return emit(*bus, r, false); }));
  service.commands.emplace(
      "emit_to", async_command([bus](const CommandRequest& r) { return emit(*bus, r, true); }));
  service.commands.emplace(
      "listen", sync_command([bus](const CommandRequest& r) { return listen(*bus, r); }));
  service.commands.emplace(
      "unlisten", sync_command([bus](const CommandRequest& r) { return unlisten(*bus, r); }));
  return service;
}

}  // namespace corlith
