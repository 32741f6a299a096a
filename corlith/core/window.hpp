#pragma once
// Windows and web views, behind an interface the window layer implements. Every call here
// may be made from any thread: work on the objects travels to the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/core/app_handle.hpp"
#include "corlith/core/config.hpp"

namespace corlith {

class Window {
 public:
  explicit Window(std::string label) : label_(std::move(label)) {}
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  const std::string& label() const { return label_; }

  // Window-layer side, main thread only; harmless once the window is gone.
  virtual void show_now() = 0;
  virtual void focus_now() = 0;
  // For the window service, main thread only. A drag starts from the current press and
  // does nothing without one.
  virtual void start_dragging_now() = 0;
  virtual void toggle_maximize_now() = 0;
  virtual void minimize_now() = 0;
  virtual void close_now() = 0;
  virtual void set_title_now(const std::string& title) = 0;
  virtual std::string title_now() const = 0;
  virtual bool is_maximized_now() const = 0;

 private:
  std::string label_;
};

struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

class Webview {
 public:
  Webview(std::string label, std::string window_label,
          std::optional<std::string> additional_browser_args)
      : label_(std::move(label)),
        window_label_(std::move(window_label)),
        additional_browser_args_(std::move(additional_browser_args)) {}
  Webview(const Webview&) = delete;
  Webview& operator=(const Webview&) = delete;
  virtual ~Webview() = default;

  const std::string& label() const { return label_; }
  const std::string& window_label() const { return window_label_; }
  // Recorded as given; this engine does not read them.
  const std::optional<std::string>& additional_browser_args() const {
    return additional_browser_args_;
  }

  // Window-layer side, main thread only; harmless once the view is gone.
  virtual void navigate_now(const std::string& url) = 0;
  virtual void evaluate_script_now(const std::string& script) = 0;

 private:
  std::string label_;
  std::string window_label_;
  std::optional<std::string> additional_browser_args_;
};

struct WebviewWindow {
  std::shared_ptr<Window> window;
  std::shared_ptr<Webview> webview;
};

// A window builder and web-view builder filled from a configuration entry.
struct WebviewWindowBuilder {
  WindowConfig config;                   // a copy of the entry
  std::vector<InitScript> init_scripts;  // the host's scripts first
};

Result<WebviewWindowBuilder> webview_window_from_config(const AppHandle& app,
                                                        const WindowConfig& entry);

void set_additional_browser_args(WebviewWindowBuilder& builder, std::string args);

// Appended after the scripts already there; runs at document start in the top frame only.
void add_page_init_script(WebviewWindowBuilder& builder, std::string source);

// On the main thread: creates the window and its web view (same label), which starts
// loading the entry's URL, and records both in the host's tables.
Result<WebviewWindow> build_webview_window(const AppHandle& app,
                                           const WebviewWindowBuilder& builder);

// Each queues its request to the main thread (runs it at once there); an error only when
// the request cannot be delivered.
Status show_window(const std::shared_ptr<Window>& window);
Status focus_window(const std::shared_ptr<Window>& window);
Status navigate_webview(const std::shared_ptr<Webview>& webview, std::string url);
Status evaluate_script(const std::shared_ptr<Webview>& webview, std::string script);

// Lookups in the host's tables, under their lock; exact, case-sensitive labels.
std::shared_ptr<Window> find_window_by_label(const AppHandle& app, std::string_view label);
std::shared_ptr<Webview> find_webview_by_label(const AppHandle& app, std::string_view label);
std::vector<std::shared_ptr<Webview>> webviews_of_window(const AppHandle& app,
                                                         std::string_view window_label);

// The web view with this label and the window holding it, only when every web view of that
// window carries the window's label (a window holding exactly its own web view).
std::optional<WebviewWindow> find_webview_window_by_label(const AppHandle& app,
                                                          std::string_view label);

}  // namespace corlith
