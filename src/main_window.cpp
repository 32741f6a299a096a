/*
 * Looks up the main window by its label, "main".
 */
#include "src/main_window.hpp"

namespace tracel {

std::optional<corlith::WebviewWindow> get_main_window(const corlith::AppHandle& app) {
  return corlith::find_webview_window_by_label(app, "main");
}

}  // namespace tracel
