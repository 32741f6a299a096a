/*
 * Finds a service's settings by exact name; the pointer points into the config's map.
 */
#include "corlith/core/config.hpp"

namespace corlith {

const nlohmann::json* plugin_settings(const Config& config, const std::string& service) {
  auto found = config.plugins.find(service);
  return found == config.plugins.end() ? nullptr : &found->second;
}

}  // namespace corlith
