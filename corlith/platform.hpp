#pragma once
// What the window layer gives the host. Implemented by corlith/gtk; tests give a stand-in.
#include <functional>

#include "corlith/config.hpp"
#include "corlith/result.hpp"
#include "corlith/window.hpp"

namespace corlith {

class Platform {
 public:
  virtual ~Platform() = default;

  // Main thread, while the application is built and before any service starts.
  virtual Status init(const AppContext& context) = 0;

  // Main thread. on_destroyed runs on the main thread once the window is gone.
  virtual Result<WebviewWindow> create_webview_window(const AppContext& context,
                                                      const WebviewWindowBuilder& builder,
                                                      std::function<void()> on_destroyed) = 0;
};

}  // namespace corlith
