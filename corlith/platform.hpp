#pragma once
// What the window layer gives the host. Implemented by corlith/gtk; tests give a stand-in.
#include <functional>

#include "corlith/config.hpp"
#include "corlith/menu.hpp"
#include "corlith/result.hpp"
#include "corlith/window.hpp"

namespace corlith {

// What the menu bar's items do beyond the window layer's own work.
struct MenuActions {
  std::function<void(const std::string& id)> activate;  // an own item
  std::function<void()> quit;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Main thread, while the application is built and before any service starts.
  virtual Status init(const AppContext& context) = 0;

  // Main thread. on_destroyed runs on the main thread once the window is gone.
  virtual Result<WebviewWindow> create_webview_window(const AppContext& context,
                                                      const WebviewWindowBuilder& builder,
                                                      std::function<void()> on_destroyed) = 0;

  // Main thread. Installs the application's menu bar in place of the previous one; a layer
  // without menus accepts it and shows nothing.
  virtual Status set_menu(const Menu& /*menu*/, MenuActions /*actions*/) { return {}; }
};

}  // namespace corlith
