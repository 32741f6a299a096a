#include "corlith/services/application.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "corlith/core/app_internal.hpp"
#include "corlith/core/asset_protocol.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/core/task_pool.hpp"
#include "corlith/services/channel_access.hpp"
#include "corlith/services/core_services.hpp"
#include "corlith/services/page_event_script.hpp"

namespace corlith {
namespace {

// Pages name a core service without its "core:" prefix.
std::string page_service_name(std::string_view name) {
  constexpr std::string_view kCorePrefix = "core:";
  if (name.starts_with(kCorePrefix)) name.remove_prefix(kCorePrefix.size());
  return std::string(name);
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
  CommandTables tables;
  for (const Service& service : app->services) {
    // A running service without page commands still answers "Command {} not found".
    tables[page_service_name(service.name)] =
        service.commands ? service.commands(app) : CommandTable{};
  }
  DispatchSeams seams{table_admission(app->context.access), spawn_async_task, run_on_main_thread};
  app->channel = std::make_unique<Channel>(app->invoke_key, std::move(tables), std::move(seams));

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

Status initialise(const AppHandle& app, const Service& service) {
  if (!service.initialise) return {};
  if (Status status = service.initialise(app); !status) {
    return fail("failed to initialise service " + service.name + ": " + status.error());
  }
  return {};
}

// The core services, then the registered ones, then the window layer, which starts only now:
// a second launch has handed over and ended by here, so it never needs a display.
Status start(const AppHandle& app, std::size_t registered) {
  for (std::size_t i = registered; i < app->services.size(); ++i) {
    TRY(initialise(app, app->services[i]));
  }
  for (std::size_t i = 0; i < registered; ++i) TRY(initialise(app, app->services[i]));
  TRY(app->platform->init(app->context));
  return start_page_channel(app);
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
  for (Service& service : core_services()) app->services.push_back(std::move(service));
  for (const Service& service : app->services) {
    for (const std::string& script : service.page_scripts) app->host_page_scripts.push_back(script);
  }

  if (app->platform == nullptr) return fail("no window platform");
  // The inspector's address goes into the environment before any service starts a thread.
  if (builder.remote_inspector_port) {
    app->platform->open_remote_inspector(*builder.remote_inspector_port);
  }
  app->loop = g_main_loop_new(nullptr, FALSE);

  if (Status started = start(app, registered); !started) {
    // A build that fails once services have started leaves none of their socket files behind.
    run_exit_hooks(app);
    return std::move(started).take_error();
  }
  return AppHandle(std::move(app));
}

}  // namespace corlith
