#pragma once
// The GTK 3 and WebKitGTK window layer.
#include <memory>

#include "corlith/core/platform.hpp"

namespace corlith {

std::unique_ptr<Platform> make_gtk_platform();

}  // namespace corlith
