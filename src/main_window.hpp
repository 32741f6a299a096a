#pragma once
// The one way the shell finds its main window.
#include <optional>

#include "corlith/core/window.hpp"

namespace tracel {

// The window labelled "main" holding exactly the web view labelled "main", or nothing.
std::optional<corlith::WebviewWindow> get_main_window(const corlith::AppHandle& app);

}  // namespace tracel
