#pragma once
// The setup step: builds the main window from the configuration's "main" entry.
#include "corlith/core/app.hpp"

namespace tracel {

// Run once by the host on the main thread when the event loop is ready.
corlith::Status setup_app(const corlith::AppHandle& app);

}  // namespace tracel
