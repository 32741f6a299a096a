#pragma once
// The shell's rule for which offered releases the updater may install.
#include <string_view>

#include "corlith/core/semver.hpp"
#include "corlith/update/update_manifest.hpp"

namespace tracel {

// True only when the offer is newer than the running version (build metadata breaking ties)
// and every download URL of the offer lies under "/tracel/<offered version>/".
bool accept_update_version(corlith::Semver current, corlith::UpdateManifest offered);

// Whether the URL text holds "/tracel/<version_text>/" anywhere, compared byte for byte.
bool url_has_version_path(std::string_view version_text, std::string_view url_text);

}  // namespace tracel
