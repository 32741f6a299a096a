#pragma once
// The update host's manifest: one release, either for one platform or per platform.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/core/semver.hpp"
#include "corlith/url/url.hpp"

namespace corlith {

struct UpdatePlatformEntry {
  Url url;                // the download URL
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

// Parses the manifest text; every failure carries the text the update check logs.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

// Whether text is an RFC 3339 date and time ("2026-12-15T20:11:19Z", "...T20:11:19.5+01:00").
bool is_rfc3339_date_time(std::string_view text);

// A key of the "platforms" map: "{target}-{arch}-{bundle_type}", or "{target}-{arch}".
std::string update_platform_key(std::string_view target, std::string_view arch,
                                std::string_view bundle_type);
std::string update_platform_key(std::string_view target, std::string_view arch);
// The keys of the running build: "linux-x86_64-app", "linux-x86_64" (or aarch64).
std::vector<std::string> current_update_platform_keys();
// The build's architecture name: "x86_64" or "aarch64".
std::string_view build_arch();

// The download of the release: the single-platform entry, or the first key present.
Result<UpdatePlatformEntry> select_platform_entry(const UpdateManifest& manifest,
                                                  const std::vector<std::string>& keys);

}  // namespace corlith
