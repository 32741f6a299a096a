/*
 * Builds web-view windows and keeps the host's tables of windows and web views under
 * app->tables.lock. build_webview_window checks that the label is free, has the platform create
 * the pair with a close callback, and records both. That callback, forget_window, removes them by
 * window label and exits the app when no window remains. The show, focus, navigate and script
 * calls only check for null and post the work to the main thread.
 */
#include "corlith/core/window.hpp"

#include <algorithm>

#include "corlith/core/app_internal.hpp"
#include "corlith/core/main_thread.hpp"

namespace corlith {

Result<WebviewWindowBuilder> webview_window_from_config(const AppHandle& app,
                                                        const WindowConfig& entry) {
  if (entry.label.empty()) return fail("a window label must not be empty");
  WebviewWindowBuilder builder;
  builder.config = entry;
  // The host's page scripts go first, so scripts added later with add_page_init_script run after
  // them.
  for (const std::string& source : app->host_page_scripts) {
    builder.init_scripts.push_back(InitScript{source, true});
  }
  return builder;
}

void set_additional_browser_args(WebviewWindowBuilder& builder, std::string args) {
  builder.config.additional_browser_args = std::move(args);
}

void add_page_init_script(WebviewWindowBuilder& builder, std::string source) {
  builder.init_scripts.push_back(InitScript{std::move(source), true});
}

namespace {

// Drops the window and its web views from the tables; the loop ends with the last window.
void forget_window(const std::weak_ptr<App>& weak, const std::string& label) {
  // The close callback holds only a weak reference, so an open window does not keep the app alive.
  // Once the app is gone there is nothing to update.
  AppHandle app = weak.lock();
  if (!app) return;
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(app->tables.lock);
    auto& windows = app->tables.windows;
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [&](const auto& w) { return w->label() == label; }),
                  windows.end());
    auto& views = app->tables.webviews;
    views.erase(std::remove_if(views.begin(), views.end(),
                               [&](const auto& v) { return v->window_label() == label; }),
                views.end());
    last = windows.empty();
  }
  // The exit is requested after the block has released the table lock.
  if (last) exit_app(app, 0);
}

}  // namespace

Result<WebviewWindow> build_webview_window(const AppHandle& app,
                                           const WebviewWindowBuilder& builder) {
  assert_main_thread("build_webview_window");
  // Copied, since the close callback below holds its own label after the builder is gone.
  const std::string label = builder.config.label;
  {
    std::lock_guard<std::mutex> hold(app->tables.lock);
    for (const auto& window : app->tables.windows) {
      if (window->label() == label)
        return fail("a window with label `" + label + "` already exists");
    }
  }
  std::weak_ptr<App> weak = app;
  auto made = app->platform->create_webview_window(app->context, builder,
                                                   [weak, label] { forget_window(weak, label); });
  // A failed creation records nothing in the tables.
  if (!made) return made;
  std::lock_guard<std::mutex> hold(app->tables.lock);
  app->tables.windows.push_back(made->window);
  app->tables.webviews.push_back(made->webview);
  return made;
}

Status show_window(const std::shared_ptr<Window>& window) {
  if (!window) return fail("window not found");
  // Returns once the request is queued. The shared pointer captured by value keeps the window
  // object alive until the main thread runs the call.
  run_on_main_thread([window] { window->show_now(); });
  return {};
}

Status focus_window(const std::shared_ptr<Window>& window) {
  if (!window) return fail("window not found");
  run_on_main_thread([window] { window->focus_now(); });
  return {};
}

Status navigate_webview(const std::shared_ptr<Webview>& webview, std::string url) {
  if (!webview) return fail("webview not found");
  run_on_main_thread([webview, url = std::move(url)] { webview->navigate_now(url); });
  return {};
}

Status evaluate_script(const std::shared_ptr<Webview>& webview, std::string script) {
  if (!webview) return fail("webview not found");
  run_on_main_thread(
      [webview, script = std::move(script)] { webview->evaluate_script_now(script); });
  return {};
}

std::shared_ptr<Window> find_window_by_label(const AppHandle& app, std::string_view label) {
  std::lock_guard<std::mutex> hold(app->tables.lock);
  for (const auto& window : app->tables.windows) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::shared_ptr<Webview> find_webview_by_label(const AppHandle& app, std::string_view label) {
  std::lock_guard<std::mutex> hold(app->tables.lock);
  for (const auto& webview : app->tables.webviews) {
    if (webview->label() == label) return webview;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Webview>> webviews_of_window(const AppHandle& app,
                                                         std::string_view window_label) {
  std::lock_guard<std::mutex> hold(app->tables.lock);
  std::vector<std::shared_ptr<Webview>> found;
  for (const auto& webview : app->tables.webviews) {
    if (webview->window_label() == window_label) found.push_back(webview);
  }
  return found;
}

std::optional<WebviewWindow> find_webview_window_by_label(const AppHandle& app,
                                                          std::string_view label) {
  std::lock_guard<std::mutex> hold(app->tables.lock);
  std::shared_ptr<Webview> webview;
  for (const auto& candidate : app->tables.webviews) {
    if (candidate->label() == label) {
      webview = candidate;
      break;
    }
  }
  if (!webview) return std::nullopt;
  std::shared_ptr<Window> window;
  for (const auto& candidate : app->tables.windows) {
    // Keeps the last window with a matching label; build_webview_window refuses duplicate window
    // labels.
    if (candidate->label() == webview->window_label()) window = candidate;
  }
  if (!window) return std::nullopt;
  // Any web view in that window with a different label disqualifies it. Example: a window "main"
  // holding views "main" and "side" gives nothing for "main".
  for (const auto& other : app->tables.webviews) {
    if (other->window_label() == window->label() && other->label() != window->label()) {
      return std::nullopt;
    }
  }
  return WebviewWindow{window, webview};
}

}  // namespace corlith
