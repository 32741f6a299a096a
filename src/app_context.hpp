#pragma once
// The application context compiled from corlith.conf.json (generated at build time).
#include "corlith/core/config.hpp"

// Called once per process, on the configuration thread, with the embedded asset table.
corlith::AppContext build_app_context(corlith::EmbeddedAssets assets);
