#pragma once
// The application's named events: native listeners and emits from any thread.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "corlith/core/app.hpp"
#include "corlith/core/event_bus.hpp"

namespace corlith {

EventBus& app_events(const AppHandle& app);

// Fatal when the name breaks the host's event-name rule: callers pass fixed names.
std::uint64_t listen_event(const AppHandle& app, std::string name, EventTarget target,
                           NativeListener listener);

void emit_event(const AppHandle& app, std::string_view name, const nlohmann::json& payload);

}  // namespace corlith
