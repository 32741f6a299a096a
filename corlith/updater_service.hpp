#pragma once
// The updater service: its settings from the configuration and the application's version rule,
// kept as managed state for the checks that build an updater from them.
#include <nlohmann/json.hpp>

#include "corlith/app.hpp"
#include "corlith/result.hpp"
#include "corlith/updater.hpp"

namespace corlith {

struct UpdaterService {
  UpdaterConfig config;
  VersionRule rule = nullptr;
};

// The `updater` settings: "endpoints" (list of texts) and "pubkey" (text); absent settings
// give an empty configuration, which the updater refuses when it is built.
Result<UpdaterConfig> updater_config_from_settings(const nlohmann::json* settings);

// "updater": reads its settings when it starts and keeps them with the rule.
Service updater_plugin(VersionRule rule);

}  // namespace corlith
