#include "src/main_window.hpp"

std::optional<corlith::WebviewWindow> get_main_window(const corlith::AppHandle& app) {
  return corlith::find_webview_window_by_label(app, "main");
}
