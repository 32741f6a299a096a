#pragma once
// The updater service: its settings from the configuration and the application's version rule,
// kept as managed state for the checks that build an updater from them.
#include <chrono>
#include <nlohmann/json.hpp>

#include "corlith/base/result.hpp"
#include "corlith/core/app.hpp"
#include "corlith/update/updater.hpp"

namespace corlith {

struct UpdaterService {
  UpdaterConfig config;
  VersionRule rule = nullptr;
};

// The `updater` settings: "endpoints" (list of texts) and "pubkey" (text); absent settings
// give an empty configuration, which the updater refuses when it is built.
Result<UpdaterConfig> updater_config_from_settings(const nlohmann::json* settings);

// How long quit waits for an install's final step before the process ends anyway.
inline constexpr std::chrono::milliseconds kQuitWaitForInstall = std::chrono::seconds(20);

// "updater": reads its settings when it starts and keeps them with the rule; at quit it waits
// for an install's final step (kQuitWaitForInstall at most).
Service updater_plugin(VersionRule rule);

}  // namespace corlith
