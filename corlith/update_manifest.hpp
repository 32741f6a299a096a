#pragma once
// The update host's manifest: one release, either for one platform or per platform.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "corlith/result.hpp"
#include "corlith/semver.hpp"

namespace corlith {

struct UpdatePlatformEntry {
  std::string url;        // the download URL in its serialised form
  std::string signature;  // Base64 text of the minisign signature file
};

using UpdatePlatforms = std::map<std::string, UpdatePlatformEntry>;

struct UpdateManifest {
  Semver version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, checked
  // Single-platform form (top-level "url" and "signature") or the "platforms" map.
  std::variant<UpdatePlatformEntry, UpdatePlatforms> download;
};

}  // namespace corlith
