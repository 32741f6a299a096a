#include "corlith/services/application.hpp"

#include <array>
#include <string>
#include <utility>

#include "corlith/core/app_internal.hpp"
#include "corlith/core/asset_protocol.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/core/task_pool.hpp"
#include "corlith/services/channel_access.hpp"
#include "corlith/services/event_service.hpp"
#include "corlith/services/info_services.hpp"
#include "corlith/services/page_event_script.hpp"
#include "corlith/services/resources_service.hpp"
#include "corlith/services/window_service.hpp"

namespace corlith {
namespace {

// The host's core services, in the order they are added after the registered ones. Their
// page commands join them with the page channel.
constexpr std::array<const char*, 8> kCoreServices = {
    "core:path", "core:event",     "core:window", "core:webview",
    "core:app",  "core:resources", "core:image",  "core:menu",
};

constexpr std::string_view kCorePrefix = "core:";
constexpr std::string_view kCorlithVersion = "2.0.0";

CommandService core_commands(const AppHandle& app, std::string_view name) {
  if (name == "event") {
    // The bus lives in the application, which outlives the channel.
    return make_event_service(std::shared_ptr<EventBus>(&app->events, [](EventBus*) {}));
  }
  if (name == "window") {
    std::weak_ptr<App> weak = app;
    return make_window_service([weak](std::string_view label) -> std::shared_ptr<Window> {
      AppHandle held = weak.lock();
      return held ? find_window_by_label(held, label) : nullptr;
    });
  }
  if (name == "app") {
    const AppContext& context = app->context;
    return make_app_service(AppInfo{context.package.name, context.config.version,
                                    context.config.identifier, std::string(kCorlithVersion)});
  }
  if (name == "resources") return make_resources_service(app->resources);
  // path, webview, image, menu: no commands here yet.
  return CommandService{std::string(name), {}};
}

// Events for page listeners become a script in the listening web view, run on the main
// thread. A listener that went meanwhile (unlisten, a new page) gets nothing.
PageDelivery page_delivery(std::weak_ptr<App> weak) {
  return [weak](const std::string& webview_label, std::uint64_t handler, const Event& event) {
    run_on_main_thread(
        [weak, webview_label, id = event.id, script = page_event_script(handler, event)] {
          AppHandle held = weak.lock();
          if (!held || !held->events.has_page_listener(id, webview_label)) return;
          if (auto webview = find_webview_by_label(held, webview_label)) {
            webview->evaluate_script_now(script);
          }
        });
  };
}

// Main thread, after the services started: the page channel over every service's commands,
// admission over the context's table, and the platform's schemes answering from it and from
// the embedded assets.
Status start_page_channel(const AppHandle& app) {
  assert_main_thread("start_page_channel");
  Services services;
  for (const Service& service : app->services) {
    std::string_view name = service.name;
    if (name.starts_with(kCorePrefix)) {
      name.remove_prefix(kCorePrefix.size());
      services.add(core_commands(app, name));
    } else {
      // A running service without page commands still answers "Command {} not found".
      services.add(service.commands ? service.commands(app) : CommandService{service.name, {}});
    }
  }
  DispatchSeams seams{table_admission(app->context.access), spawn_async_task, run_on_main_thread};
  app->channel = std::make_unique<Channel>(app->invoke_key, std::move(services), std::move(seams));

  std::weak_ptr<App> weak = app;
  app->events.set_page_delivery(page_delivery(weak));
  SchemeHandlers handlers;
  handlers.ipc = [weak](SchemeRequest request, std::function<void(SchemeResponse)> respond) {
    AppHandle held = weak.lock();
    if (!held) return respond(error_response(500, "the application has ended"));
    held->channel->handle(std::move(request), std::move(respond));
  };
  handlers.ipc_body = [weak](const SchemeRequest& head) {
    AppHandle held = weak.lock();
    if (!held) return BodyPlan{error_response(500, "the application has ended"), std::nullopt};
    return held->channel->plan_body(head);
  };
  handlers.asset = [weak](std::string_view path) {
    AppHandle held = weak.lock();
    if (!held) return AssetResponse{500, "text/plain", {}, "the application has ended"};
    return serve_app_asset(held->context.assets, path, held->context.config.security.csp);
  };
  handlers.page_changed = [weak](const std::string& webview_label) {
    AppHandle held = weak.lock();
    if (!held) return;
    held->channel->forget_webview(webview_label);
    held->events.forget_webview(webview_label);
    held->resources->forget_webview(webview_label);
  };
  return app->platform->serve_schemes(std::move(handlers));
}

}  // namespace

Result<AppHandle> build_application(AppBuilder builder, AppContext context) {
  assert_main_thread("build_application");
  auto app = std::make_shared<App>();
  app->context = std::move(context);
  app->platform = std::move(builder.platform);
  app->state = std::move(builder.state);
  app->setup = std::move(builder.setup);
  app->host_page_scripts = std::move(builder.host_page_scripts);
  app->invoke_key = std::move(builder.invoke_key);
  app->base_dirs = user_base_directories();
  std::size_t registered = builder.services.size();
  app->services = std::move(builder.services);
  for (const char* name : kCoreServices) app->services.push_back(Service{name});
  for (const Service& service : app->services) {
    for (const std::string& script : service.page_scripts) app->host_page_scripts.push_back(script);
  }

  if (app->platform == nullptr) return fail("no window platform");
  // The inspector's address goes into the environment before any service starts a thread.
  if (builder.remote_inspector_port) {
    app->platform->open_remote_inspector(*builder.remote_inspector_port);
  }
  app->loop = g_main_loop_new(nullptr, FALSE);

  auto initialise = [&](std::size_t index) -> Status {
    const Service& service = app->services[index];
    if (!service.initialise) return {};
    Status status = service.initialise(app);
    if (!status)
      return fail("failed to initialise service " + service.name + ": " + status.error());
    return {};
  };
  // A build that fails once services have started leaves none of their socket files behind.
  auto failed = [&](Status status) -> Result<AppHandle> {
    run_exit_hooks(app);
    return std::move(status).take_error();
  };
  for (std::size_t i = registered; i < app->services.size(); ++i) {
    if (Status status = initialise(i); !status) return failed(std::move(status));
  }
  for (std::size_t i = 0; i < registered; ++i) {
    if (Status status = initialise(i); !status) return failed(std::move(status));
  }
  // The window layer starts only now: a second launch has handed over and ended by here, so
  // it never needs a display.
  if (Status status = app->platform->init(app->context); !status) return failed(std::move(status));
  if (Status status = start_page_channel(app); !status) return failed(std::move(status));
  return AppHandle(std::move(app));
}

}  // namespace corlith
