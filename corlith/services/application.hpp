#pragma once
// The host assembled: the application record, the core services and the registered ones, the
// window layer and the page channel over them all.
#include "corlith/base/result.hpp"
#include "corlith/core/app.hpp"

namespace corlith {

// On the main thread. Creates the event loop, adds the core services after the registered
// ones, initialises the core services and the registered services in that order, then the
// platform. An error ends the build; the services' exit hooks have run by then.
Result<AppHandle> build_application(AppBuilder builder, AppContext context);

}  // namespace corlith
