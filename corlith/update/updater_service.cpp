/*
 * Reads the updater settings from the application configuration and registers a service. The
 * service keeps those settings as managed state together with the version rule, and at quit it
 * waits for a running install's final step.
 */
#include "corlith/update/updater_service.hpp"

namespace corlith {

Result<UpdaterConfig> updater_config_from_settings(const nlohmann::json* settings) {
  UpdaterConfig config;
  // A null pointer or JSON null gives an empty configuration. Keys other than "endpoints" and
  // "pubkey" are ignored, and one non-text endpoint fails the whole list.
  if (settings == nullptr || settings->is_null()) return config;
  if (!settings->is_object()) return fail("the updater settings must be an object");
  if (auto endpoints = settings->find("endpoints"); endpoints != settings->end()) {
    if (!endpoints->is_array()) return fail("`endpoints` must be a list of URLs");
    for (const nlohmann::json& endpoint : *endpoints) {
      if (!endpoint.is_string()) return fail("`endpoints` must be a list of URLs");
      config.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  if (auto pubkey = settings->find("pubkey"); pubkey != settings->end()) {
    if (!pubkey->is_string()) return fail("`pubkey` must be a text");
    config.pubkey = pubkey->get<std::string>();
  }
  return config;
}

Service updater_plugin(VersionRule rule) {
  Service service{"updater"};
  service.initialise = [rule](const AppHandle& app) -> Status {
    auto config = updater_config_from_settings(plugin_settings(app_config(app), "updater"));
    if (!config) return std::move(config).take_error();
    manage_state<UpdaterService>(app, UpdaterService{std::move(*config), rule});
    return {};
  };
  // Quit lets an install that is swapping the bundle finish, within bounds.
  service.on_exit = [](const AppHandle&) {
    (void)wait_for_install_final_step(kQuitWaitForInstall);
  };
  return service;
}

}  // namespace corlith
