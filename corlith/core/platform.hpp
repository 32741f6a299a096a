#pragma once
// What the window layer gives the host. Implemented by corlith/gtk; tests give a stand-in.
#include <cstdint>
#include <functional>

#include "corlith/base/result.hpp"
#include "corlith/core/asset_protocol.hpp"
#include "corlith/core/config.hpp"
#include "corlith/core/dialog_requests.hpp"
#include "corlith/core/menu.hpp"
#include "corlith/core/window.hpp"
#include "corlith/ipc/ipc_parts.hpp"
#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

// What the host answers on its two schemes.
struct SchemeHandlers {
  // The page channel ("ipc", at ipc://localhost); `respond` runs once, on the main thread.
  std::function<void(SchemeRequest, std::function<void(SchemeResponse)> respond)> ipc;
  // Asked before a channel request's body is touched: refuse it unread, read it into a
  // place of the channel's own (the request then goes to `ipc` with that part, and its
  // bytes filled in, as SchemeRequest::part), or read it into the request.
  std::function<BodyPlan(const SchemeRequest& head)> ipc_body;
  // The local asset protocol ("corlith", at corlith://localhost); the URL's path.
  std::function<AssetResponse(std::string_view path)> asset;
  // A web view's main frame committed a new page.
  std::function<void(const std::string& webview_label)> page_changed;
};

// What the menu bar's items do beyond the window layer's own work.
struct MenuActions {
  std::function<void(const std::string& id)> activate;  // an own item
  std::function<void()> quit;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Main thread, while the application is built, once the services have started.
  virtual Status init(const AppContext& context) = 0;

  // Main thread, before init: the engine's remote inspector on 127.0.0.1:port, and developer
  // extras in every web view. A layer without an inspector ignores it.
  virtual void open_remote_inspector(std::uint16_t /*port*/) {}

  // Main thread. on_destroyed runs on the main thread once the window is gone.
  virtual Result<WebviewWindow> create_webview_window(const AppContext& context,
                                                      const WebviewWindowBuilder& builder,
                                                      std::function<void()> on_destroyed) = 0;

  // Main thread, once, after the services started and before any window exists.
  virtual Status serve_schemes(SchemeHandlers handlers) = 0;

  // Main thread: a native dialog over the labelled window.
  virtual void show_file_dialog(const std::string& window_label, FileDialogRequest request,
                                std::function<void(std::vector<std::string>)> done) = 0;
  virtual void show_message_dialog(const std::string& window_label, MessageDialogRequest request,
                                   std::function<void(bool)> done) = 0;
  // Main thread. Installs the application's menu bar in place of the previous one; a layer
  // without menus accepts it and shows nothing.
  // NOLINTNEXTLINE(performance-unnecessary-value-param): the platforms keep the actions
  virtual Status set_menu(const Menu& /*menu*/, MenuActions /*actions*/) { return {}; }
};

}  // namespace corlith
