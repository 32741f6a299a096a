#pragma once
// The event service's page commands: emit, emit_to, listen, unlisten.
#include <memory>

#include "corlith/core/event_bus.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

// Payloads: emit {event, payload}; emit_to {target, event, payload}; listen {event, target,
// handler} -> listener id; unlisten {event, eventId}. A target is absent (any), a label text,
// or {kind: "Any"|"AnyLabel"|"App"|"Window"|"Webview", label}. emit and emit_to run on the
// task pool, so native listeners run there.
CommandService make_event_service(std::shared_ptr<EventBus> bus);

Result<EventTarget> event_target_from_json(const nlohmann::json& value);

}  // namespace corlith
