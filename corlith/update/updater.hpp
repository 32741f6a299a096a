#pragma once
// The self-updater: manifest from the endpoints, the shell's version rule, the platform entry,
// the archive downloaded into memory, verified, then installed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/core/semver.hpp"
#include "corlith/update/http_client.hpp"
#include "corlith/update/update_install.hpp"
#include "corlith/update/update_manifest.hpp"

namespace corlith {

// The `updater` settings of the configuration.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the minisign public-key file
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::string> proxy;
};

// Decides whether an offered release is to be installed; carries no data.
using VersionRule = bool (*)(Semver current, UpdateManifest offered);

struct Updater {
  UpdaterConfig config;
  Semver current_version;
  VersionRule rule = nullptr;
  std::vector<std::string> platform_keys;  // tried in order
  InstallOptions install;                  // bundle filled in
};

// An offered release and the download chosen for this platform.
struct Update {
  Semver version;
  UpdateManifest release;
  UpdatePlatformEntry download;
};

inline constexpr std::string_view kUpdaterUserAgent = "corlith-updater/0.1.0";

// install.bundle empty: the application folder of the running executable, named package_name.
Result<Updater> build_updater(UpdaterConfig config, Semver current_version, VersionRule rule,
                              std::string_view package_name, InstallOptions install = {});

// The endpoint with "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}"
// filled in, their percent-encoded forms first.
std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view target, std::string_view arch,
                          std::string_view bundle_type);

// None when no release is offered (status 204, or the rule says no).
Result<std::optional<Update>> check_for_update(const Updater& updater);

// Downloads the archive into memory, verifies it, installs it.
Status download_and_install(const Updater& updater, const Update& update);

}  // namespace corlith
