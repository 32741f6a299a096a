#pragma once
// The application record behind AppHandle. Host code only; the shell uses app.hpp.
#include <glib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "corlith/access/base_dirs.hpp"
#include "corlith/access/fs_scope.hpp"
#include "corlith/core/app.hpp"
#include "corlith/core/event_bus.hpp"
#include "corlith/core/platform.hpp"
#include "corlith/core/resource_table.hpp"
#include "corlith/core/window.hpp"
#include "corlith/ipc/channel.hpp"

namespace corlith {

struct WindowTables {
  std::mutex lock;
  std::vector<std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<Webview>> webviews;
};

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() {
    if (loop != nullptr) g_main_loop_unref(loop);
  }

  AppContext context;
  std::unique_ptr<Platform> platform;
  std::vector<Service> services;  // registered ones, then the core services
  std::unique_ptr<StateRegistry> state;
  SetupStep setup;
  std::vector<std::string> host_page_scripts;
  WindowTables tables;
  EventBus events;  // the core event service's listeners
  std::string invoke_key;
  // The file service's run-time scope, widened by the dialog service; and the folders its
  // patterns name.
  std::shared_ptr<FsRuntimeScope> fs_scope = std::make_shared<FsRuntimeScope>();
  BaseDirectories base_dirs;
  // What the pages hold by id (files opened through the file service), per web view.
  std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
  std::unique_ptr<Channel> channel;  // made once the services have started
  GMainLoop* loop = nullptr;         // main thread only
  int exit_status = 0;               // main thread only
};

Platform& app_platform(const AppHandle& app);
// The services' exit hooks, last service first.
void run_exit_hooks(const AppHandle& app);

// Main thread, once the loop is ready and before the setup step: the configuration's
// window entries marked `create`.
Status create_configured_windows(const AppHandle& app);

}  // namespace corlith
