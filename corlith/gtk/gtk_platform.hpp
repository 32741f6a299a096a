#pragma once
// The GTK 3 and WebKitGTK window layer: the Platform that assembles its windows, web views,
// URI schemes, dialogs and menus.
#include <memory>

#include "corlith/core/platform.hpp"

namespace corlith {

std::unique_ptr<Platform> make_gtk_platform();

}  // namespace corlith
