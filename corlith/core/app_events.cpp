/*
 * These are thin wrappers over the application's EventBus: only listen_event checks the name, and
 * emit_event hands the name and payload on unchanged.
 */
#include "corlith/core/app_events.hpp"

#include "corlith/base/fatal.hpp"
#include "corlith/core/app_internal.hpp"

namespace corlith {

EventBus& app_events(const AppHandle& app) { return app->events; }

std::uint64_t listen_event(const AppHandle& app, std::string name, EventTarget target,
                           NativeListener listener) {
  // An invalid name ends the process instead of coming back as an error.
  if (auto valid = check_event_name(name); !valid) fatal(valid.error());
  return app->events.listen(std::move(name), std::move(target), std::move(listener));
}

void emit_event(const AppHandle& app, std::string_view name, const nlohmann::json& payload) {
  app->events.emit(name, payload);
}

}  // namespace corlith
