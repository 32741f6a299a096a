#include "src/update_version.hpp"

#include <string>
#include <utility>

namespace tracel {

bool url_has_version_path(std::string_view version_text, std::string_view url_text) {
  std::string path = "/tracel/";
  path += version_text;
  path += '/';
  return url_text.find(path) != std::string_view::npos;
}

// Both arguments are handed over by the updater and released here.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool accept_update_version(corlith::Semver current, corlith::UpdateManifest offered) {
  if (!(offered.version > current)) return false;
  const std::string version_text = corlith::to_string(offered.version);
  if (const auto* single = std::get_if<corlith::UpdatePlatformEntry>(&offered.download)) {
    return url_has_version_path(version_text, single->url.href());
  }
  const auto& platforms = std::get<corlith::UpdatePlatforms>(offered.download);
  if (platforms.empty()) return false;
  // Every platform counts, not only this machine's: a manifest either publishes the whole
  // release under its own version path or is refused everywhere.
  for (const auto& [key, entry] : platforms) {
    if (!url_has_version_path(version_text, entry.url.href())) return false;
  }
  return true;
}

}  // namespace tracel
