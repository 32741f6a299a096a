#pragma once
// The application: builder, services, managed state, setup step and event loop.
//
// Order of a start: create_app_builder, add_plugin for each service, register_managed_state,
// set_setup_step, build_application (corlith/services/application.hpp: event loop, the host's core
// services, then the registered ones, each initialised in order, then the window layer),
// run_event_loop (setup step once the loop is ready). The handle is shared: clone it for every
// task, thread or listener that keeps it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corlith/base/fatal.hpp"
#include "corlith/base/result.hpp"
#include "corlith/core/app_handle.hpp"
#include "corlith/core/config.hpp"
#include "corlith/core/state.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

class Platform;

// A host service ("plugin"). Its name is also the service part of its page commands.
struct Service {
  std::string name;
  std::function<Status(const AppHandle&)> initialise = {};  // empty: nothing to start
  std::function<void(const AppHandle&)> on_exit = {};       // empty: nothing to clean up
  // Run at document start in the top frame of every web view, after the host's own
  // scripts and before the application's, in service order.
  std::vector<std::string> page_scripts = {};
  // The service's page commands, made once the application is built; empty: none.
  std::function<CommandService(const AppHandle&)> commands = {};
};

using SetupStep = std::function<Status(const AppHandle&)>;

enum class RunEvent { Ready, Exit };
using RunEventCallback = std::function<void(const AppHandle&, RunEvent)>;

struct AppBuilder {
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  std::unique_ptr<Platform> platform;
  std::vector<Service> services;
  std::unique_ptr<StateRegistry> state;
  SetupStep setup;                             // empty by default
  std::vector<std::string> host_page_scripts;  // injected before every other page script
  std::string invoke_key;                      // this launch's key for the page channel
  std::optional<std::uint16_t> remote_inspector_port;
};

// The builder on the native window layer (defined by corlith/gtk).
AppBuilder create_app_builder();
AppBuilder create_app_builder(std::unique_ptr<Platform> platform);

void add_plugin(AppBuilder& builder, Service service);

template <class T, class... Args>
void register_managed_state(AppBuilder& builder, Args&&... args) {
  builder.state->manage<T>(std::forward<Args>(args)...);
}

void set_setup_step(AppBuilder& builder, SetupStep step);

// The engine's remote inspector on 127.0.0.1:port, with developer extras in every web view.
// Anyone on this machine who can reach the port can inspect and drive the pages.
void open_remote_inspector(AppBuilder& builder, std::uint16_t port);

// For the host's own page scripts (the page channel's), which run first in every web view.
void add_host_page_script(AppBuilder& builder, std::string source);

// On the main thread. Runs the setup step once the loop is ready ("Failed to setup app: {}"
// is fatal), then the loop until exit_app; then the services' exit hooks run and the
// process ends with the loop's exit status.
[[noreturn]] void run_event_loop(const AppHandle& app, const RunEventCallback& on_event);

// From any thread: asks the event loop to stop with this status.
void exit_app(const AppHandle& app, int status);

const AppContext& app_context(const AppHandle& app);
const Config& app_config(const AppHandle& app);

// Service names in the host's order: the registered services, then the core services.
std::vector<std::string> service_names(const AppHandle& app);

StateRegistry& app_state(const AppHandle& app);

// Registers state after the build (a service doing so at initialisation).
template <class T, class... Args>
T& manage_state(const AppHandle& app, Args&&... args) {
  return app_state(app).manage<T>(std::forward<Args>(args)...);
}

template <class T>
T* try_managed_state(const AppHandle& app) {
  return app_state(app).find<T>();
}

// Fatal "state() called before manage() for {}" when no value of the type is managed.
template <class T>
T& lookup_managed_state(const AppHandle& app) {
  T* found = try_managed_state<T>(app);
  if (found == nullptr) fatal("state() called before manage() for " + type_name(typeid(T)));
  return *found;
}

}  // namespace corlith
