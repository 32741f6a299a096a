#pragma once
// The application context compiled from corlith.conf.json (generated at build time).
#include "corlith/core/config.hpp"

namespace tracel {

// Called once per process, on the configuration thread, with the embedded asset table.
corlith::AppContext build_app_context(corlith::EmbeddedAssets assets);

}  // namespace tracel
