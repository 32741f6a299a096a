/*
 * The builder is filled here and the GLib main loop is driven until the process ends.
 * run_event_loop queues a one-shot idle step that makes the configured windows, runs the setup
 * step and reports Ready; it then runs the loop until a signal or exit_app quits it. After that
 * come the Exit event, the services' exit hooks in reverse order, a flush of stdio and _exit. The
 * exit status lives on App and is written only on the main thread.
 */
#include "corlith/core/app.hpp"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "corlith/core/app_internal.hpp"
#include "corlith/core/main_thread.hpp"
#include "corlith/core/window.hpp"
#include "corlith/ipc/channel.hpp"
#include "corlith/ipc/invoke_key.hpp"
#include "generated/host_scripts.hpp"

namespace corlith {

AppBuilder::AppBuilder() : state(std::make_unique<StateRegistry>()) {}
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

void run_exit_hooks(const AppHandle& app) {
  for (auto service = app->services.rbegin(); service != app->services.rend(); ++service) {
    // A service with no exit hook is skipped.
    if (service->on_exit) service->on_exit(app);
  }
}

namespace {

gboolean quit_on_signal(gpointer data) {
  auto* app = static_cast<App*>(data);
  app->exit_status = 0;
  if (app->loop != nullptr) g_main_loop_quit(app->loop);
  // The source stays registered, so later signals keep reaching this handler instead of their
  // default action.
  return G_SOURCE_CONTINUE;
}

}  // namespace

AppBuilder create_app_builder(std::unique_ptr<Platform> platform) {
  AppBuilder builder;
  builder.platform = std::move(platform);
  auto key = make_invoke_key();
  // A failed key is fatal, so a builder is never returned without one.
  if (!key) fatal(key.error());
  builder.invoke_key = std::move(*key);
  // The channel's host object first: every other script reaches the host through it.
  builder.host_page_scripts.push_back(
      render_internals_script(HOST_INTERNALS_SCRIPT, builder.invoke_key));
  builder.host_page_scripts.emplace_back(HOST_OPENER_SCRIPT);
  builder.host_page_scripts.emplace_back(HOST_DIALOG_SCRIPT);
  builder.host_page_scripts.emplace_back(HOST_DRAG_REGION_SCRIPT);
  return builder;
}

void add_plugin(AppBuilder& builder, Service service) {
  builder.services.push_back(std::move(service));
}

void set_setup_step(AppBuilder& builder, SetupStep step) { builder.setup = std::move(step); }

void open_remote_inspector(AppBuilder& builder, std::uint16_t port) {
  builder.remote_inspector_port = port;
}

void add_host_page_script(AppBuilder& builder, std::string source) {
  builder.host_page_scripts.push_back(std::move(source));
}

void run_event_loop(const AppHandle& app, const RunEventCallback& on_event) {
  assert_main_thread("run_event_loop");
  struct Ready {
    AppHandle app;
    RunEventCallback on_event;
  };
  // The idle source first runs once the loop is running; it returns G_SOURCE_REMOVE so it runs
  // once only, and GLib's destroy notify then frees Ready.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* ready = static_cast<Ready*>(data);
        // Exceptions from window creation, the setup step or the Ready listener are fatal under
        // the same prefix as a failed status.
        try {
          if (Status status = create_configured_windows(ready->app); !status) {
            fatal("Failed to setup app: " + status.error());
          }
          if (ready->app->setup) {
            Status status = ready->app->setup(ready->app);
            if (!status) fatal("Failed to setup app: " + status.error());
          }
          if (ready->on_event) ready->on_event(ready->app, RunEvent::Ready);
        } catch (const std::exception& e) {
          fatal(std::string("Failed to setup app: ") + e.what());
        }
        return G_SOURCE_REMOVE;
      },
      new Ready{app, on_event}, [](gpointer data) { delete static_cast<Ready*>(data); });
  // Ending by a signal is an ordinary exit: the services still clean up.
  g_unix_signal_add(SIGINT, quit_on_signal, app.get());
  g_unix_signal_add(SIGTERM, quit_on_signal, app.get());

  g_main_loop_run(app->loop);

  if (on_event) on_event(app, RunEvent::Exit);
  run_exit_hooks(app);
  // _exit skips stdio flushing, so buffered output is written out here first.
  std::fflush(stdout);
  std::fflush(stderr);
  // Workers may still run tasks; nothing of theirs must be torn down under them.
  ::_exit(app->exit_status);
}

Status create_configured_windows(const AppHandle& app) {
  for (const WindowConfig& entry : app->context.config.windows) {
    if (!entry.create) continue;
    auto builder = webview_window_from_config(app, entry);
    // The first failing entry stops the loop; windows already built stay open.
    if (!builder) return std::move(builder).take_error();
    auto made = build_webview_window(app, *builder);
    if (!made) return std::move(made).take_error();
  }
  return {};
}

void exit_app(const AppHandle& app, int status) {
  // The status and the quit are applied on the main thread, because loop and exit_status are
  // touched only there.
  run_on_main_thread([app, status] {
    app->exit_status = status;
    if (app->loop != nullptr) g_main_loop_quit(app->loop);
  });
}

const AppContext& app_context(const AppHandle& app) { return app->context; }
const Config& app_config(const AppHandle& app) { return app->context.config; }

std::vector<std::string> service_names(const AppHandle& app) {
  std::vector<std::string> names;
  for (const Service& service : app->services) names.push_back(service.name);
  return names;
}

StateRegistry& app_state(const AppHandle& app) { return *app->state; }

Platform& app_platform(const AppHandle& app) { return *app->platform; }

}  // namespace corlith
