#pragma once
// The host's core services: paths, events, windows, web views, application, resources,
// images, menus.
#include <vector>

#include "corlith/core/app.hpp"

namespace corlith {

// In the order they follow the registered services. Names carry the "core:" prefix, which the
// page leaves out of a command key.
std::vector<Service> core_services();

}  // namespace corlith
