/*
 * Drives one update round. check_for_update fetches the manifest from the configured endpoints,
 * applies the version rule and picks the platform entry. download_and_install then fetches the
 * archive and passes it to verify_and_install_update. Both requests are built by request_for from
 * the same configured headers, timeout and proxy.
 */
#include "corlith/update/updater.hpp"

namespace corlith {
namespace {

constexpr std::string_view kTarget = "linux";
constexpr std::string_view kBundleType = "app";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

HttpRequest request_for(const Updater& updater, std::string url, const char* accept) {
  HttpRequest request;
  request.url = std::move(url);
  // The default Accept is added only when the configuration sets none. The configured headers
  // follow, and User-Agent is appended after them.
  if (!has_header(updater.config.headers, "Accept")) request.headers.emplace_back("Accept", accept);
  request.headers.insert(request.headers.end(), updater.config.headers.begin(),
                         updater.config.headers.end());
  request.headers.emplace_back("User-Agent", std::string(kUpdaterUserAgent));
  request.timeout = updater.config.timeout;
  request.proxy = updater.config.proxy;
  return request;
}

}  // namespace

Result<Updater> build_updater(UpdaterConfig config, Semver current_version, VersionRule rule,
                              std::string_view package_name, InstallOptions install) {
  // This check runs first, so the empty configuration from absent settings fails here. An empty
  // install.bundle is then filled from the running executable, which must sit in
  // <prefix>/lib/<package_name>/bin.
  if (config.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  if (install.bundle.empty()) {
    auto bundle = running_bundle_path(package_name);
    if (!bundle) return std::move(bundle).take_error();
    install.bundle = std::move(*bundle);
  }
  return Updater{std::move(config), std::move(current_version), rule,
                 current_update_platform_keys(), std::move(install)};
}

std::string fill_endpoint(std::string_view endpoint, std::string_view current_version,
                          std::string_view target, std::string_view arch,
                          std::string_view bundle_type) {
  std::string url(endpoint);
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"current_version", current_version},
      {"target", target},
      {"arch", arch},
      {"bundle_type", bundle_type}};
  // Each placeholder is filled first in its percent-encoded form ("%7B%7Barch%7D%7D"), then in its
  // literal form ("{{arch}}").
  for (const auto& [name, value] : fields) {
    replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : fields) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
  }
  return url;
}

Result<std::optional<Update>> check_for_update(const Updater& updater) {
  const std::string current = to_string(updater.current_version);
  std::optional<Error> last_error;
  std::optional<UpdateManifest> manifest;
  // Endpoints are tried in order until one yields a parsed manifest. A transport or parse failure
  // is kept as the last error. A status outside 200 to 299 just moves on to the next endpoint,
  // while 204 ends the check at once with no update.
  for (const auto& endpoint : updater.config.endpoints) {
    const std::string url = fill_endpoint(endpoint, current, kTarget, build_arch(), kBundleType);
    auto response = http_get(request_for(updater, url, "application/json"));
    if (!response) {
      last_error = std::move(response).take_error();
      continue;
    }
    if (response->status == 204) return std::optional<Update>();
    if (response->status < 200 || response->status > 299) continue;
    const auto& body = response->body;
    auto parsed = parse_update_manifest(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed) {
      last_error = std::move(parsed).take_error();
      continue;
    }
    manifest = std::move(*parsed);
    break;
  }
  if (!manifest) {
    // When no endpoint gave a manifest, the last kept error is returned, or the generic text when
    // only bad statuses were seen.
    if (last_error) return std::move(*last_error);
    return fail("Could not fetch a valid release JSON from the remote");
  }
  // The rule comes before the platform entry is chosen and before any download.
  if (!updater.rule(updater.current_version, *manifest)) return std::optional<Update>();
  auto download = select_platform_entry(*manifest, updater.platform_keys);
  if (!download) return std::move(download).take_error();
  Semver version = manifest->version;
  return std::optional<Update>(
      Update{std::move(version), std::move(*manifest), std::move(*download)});
}

Status download_and_install(const Updater& updater, const Update& update) {
  auto response =
      http_get(request_for(updater, update.download.url.href(), "application/octet-stream"));
  if (!response) return std::move(response).take_error();
  if (response->status < 200 || response->status > 299) {
    return fail("Download request failed with status: " + status_text(response->status));
  }
  return verify_and_install_update(response->body, update.download.signature, updater.config.pubkey,
                                   updater.install);
}

}  // namespace corlith
