/*
 * Lists the host's core services in a fixed order. Four of them (event, window, app, resources)
 * carry a commands factory that builds page commands from the application handle: its event bus, a
 * window lookup, package and config details, or its resource table. The other four are names only.
 */
#include "corlith/services/core_services.hpp"

#include <memory>
#include <string>

#include "corlith/core/app_internal.hpp"
#include "corlith/services/event_service.hpp"
#include "corlith/services/info_services.hpp"
#include "corlith/services/resources_service.hpp"
#include "corlith/services/window_service.hpp"

namespace corlith {
namespace {

constexpr std::string_view kCorlithVersion = "2.0.0";

Service event_service() {
  Service service{"core:event"};
  service.commands = [](const AppHandle& app) {
    // The bus lives in the application, which outlives the channel.
    return event_commands(std::shared_ptr<EventBus>(&app->events, [](EventBus*) {}));
  };
  return service;
}

Service window_service() {
  Service service{"core:window"};
  service.commands = [](const AppHandle& app) {
    // A weak handle keeps the lookup closure from holding the application alive; once the
    // application is gone, every lookup yields nullptr.
    std::weak_ptr<App> weak = app;
    return window_commands([weak](std::string_view label) -> std::shared_ptr<Window> {
      AppHandle held = weak.lock();
      return held ? find_window_by_label(held, label) : nullptr;
    });
  };
  return service;
}

Service app_service() {
  Service service{"core:app"};
  service.commands = [](const AppHandle& app) {
    const AppContext& context = app->context;
    // The host's version string is reported beside the package name and the config's version and
    // identifier.
    return app_commands(AppInfo{context.package.name, context.config.version,
                                context.config.identifier, std::string(kCorlithVersion)});
  };
  return service;
}

Service resources_service() {
  Service service{"core:resources"};
  service.commands = [](const AppHandle& app) { return resources_commands(app->resources); };
  return service;
}

}  // namespace

std::vector<Service> core_services() {
  // path, webview, image and menu have no page commands here yet.
  return {
      Service{"core:path"}, event_service(),     window_service(),      Service{"core:webview"},
      app_service(),        resources_service(), Service{"core:image"}, Service{"core:menu"},
  };
}

}  // namespace corlith
