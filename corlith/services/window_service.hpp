#pragma once
// The window service's page commands: start_dragging, toggle_maximize (and its internal
// twin), minimize, close, set_title, title, is_maximized.
#include <functional>
#include <memory>
#include <string_view>

#include "corlith/core/window.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

// The window with this label, or none; `find` may be called on any thread.
using WindowFinder = std::function<std::shared_ptr<Window>(std::string_view)>;

// Service "window". Its commands run on the main thread, where the window's calls belong.
// Each acts on the window named by the optional "label" argument, else the calling window.
CommandService make_window_service(WindowFinder find);

}  // namespace corlith
