/*
 * Embedded assets are served with a Content-Security-Policy. A request path maps to an asset key
 * with fallbacks, and the key's extension picks the MIME type. For HTML pages the nonce
 * placeholders are filled with fresh random nonces; these and the asset's recorded hashes are then
 * added to the policy's style-src and script-src directives.
 */
#include "corlith/core/asset_protocol.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <optional>

namespace corlith {

namespace {

struct Found {
  std::string key;
  std::string bytes;
};

std::optional<Found> find_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  // Empty or "/" means the index page, and a missing leading slash is added, so "app.js" looks up
  // "/app.js".
  std::string key(request_path.empty() || request_path == "/" ? "index.html" : request_path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  // Keys are tried in order: "/about", "/about.html", "/about/index.html", then "/index.html", so
  // an unknown path gets the index page when one is embedded.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = get_embedded_asset(assets, candidate))
      return Found{candidate, std::move(*bytes)};
  }
  return std::nullopt;
}

std::string mime_type_for(std::string_view key) {
  struct Entry {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Entry, 10> table{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/vnd.microsoft.icon"},
      {".wasm", "application/wasm"},
  }};
  // The first suffix match wins and case counts, so "x.mjs" already matches ".js", with the same
  // type; unknown extensions become octet-stream.
  for (const auto& entry : table) {
    if (key.ends_with(entry.extension)) return std::string(entry.mime);
  }
  return "application/octet-stream";
}

std::string fresh_nonce() {
  std::array<unsigned char, 16> random{};
  randombytes_buf(random.data(), random.size());
  constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length counts a terminating NUL: 16 bytes encode to 24 characters, and the resize
  // drops the NUL.
  std::string text(sodium_base64_ENCODED_LEN(random.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), random.data(), random.size(), variant);
  text.resize(text.find('\0'));
  return text;
}

// Replaces every occurrence of `placeholder` with one fresh nonce; returns that nonce, or
// nothing when the page has no such placeholder.
std::optional<std::string> fill_nonce(std::string& page, std::string_view placeholder) {
  auto at = page.find(placeholder);
  if (at == std::string::npos) return std::nullopt;
  std::string nonce = fresh_nonce();
  // Searching resumes after the inserted nonce, so it is never rescanned, and every occurrence
  // gets the same nonce.
  for (; at != std::string::npos; at = page.find(placeholder, at + nonce.size())) {
    page.replace(at, placeholder.size(), nonce);
  }
  return nonce;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string_view directive_name(std::string_view directive) {
  return directive.substr(0, directive.find_first_of(" \t\r\n"));
}

// The sources of a trimmed directive, with the blank before them.
std::string_view directive_sources(std::string_view directive) {
  return directive.substr(directive_name(directive).size());
}

}  // namespace

std::string extend_csp_directive(std::string_view policy, std::string_view directive,
                                 const std::vector<std::string>& sources) {
  std::vector<std::string> directives;
  // The text is split on ';' up to and including the last segment, and each part is trimmed; empty
  // parts are dropped, so "a;;b;" keeps two directives.
  for (size_t start = 0; start <= policy.size();) {
    const auto end = std::min(policy.find(';', start), policy.size());
    if (auto part = trim(policy.substr(start, end - start)); !part.empty()) {
      directives.emplace_back(part);
    }
    start = end + 1;
  }
  // Browsers obey the first of repeated directives, so that one is extended.
  std::string* target = nullptr;
  for (auto& d : directives) {
    if (target == nullptr && directive_name(d) == directive) target = &d;
  }
  // A new directive starts with the sources of every default-src directive. "default-src 'self'"
  // plus nonce N for script-src gives "script-src 'self' 'nonce-N'", because a declared script-src
  // no longer falls back to default-src.
  if (target == nullptr) {
    std::string added(directive);
    for (const auto& d : directives) {
      if (directive_name(d) == "default-src") added += directive_sources(d);
    }
    directives.push_back(std::move(added));
    target = &directives.back();
  }
  for (const auto& source : sources) *target += " " + source;
  std::string joined;
  // Directives are rejoined with "; ", so the policy's original spacing and empty parts are not
  // kept.
  for (const auto& d : directives) joined += (joined.empty() ? "" : "; ") + d;
  return joined;
}

AssetResponse serve_app_asset(const EmbeddedAssets& assets, std::string_view request_path,
                              std::string_view policy) {
  auto found = find_asset(assets, request_path);
  if (!found) return AssetResponse{404, "text/plain", {}, "asset not found"};
  // Nonces need a working random source; without one no page is served at all.
  if (sodium_init() < 0) return AssetResponse{500, "text/plain", {}, "random source unavailable"};

  AssetResponse response{200, mime_type_for(found->key), {}, std::move(found->bytes)};
  std::string csp(policy);
  // Only HTML bodies are rewritten; other types get the policy unchanged.
  if (response.mime_type == "text/html") {
    std::vector<std::string> style_sources;
    std::vector<std::string> script_sources;
    if (auto nonce = fill_nonce(response.body, STYLE_NONCE_PLACEHOLDER)) {
      style_sources.push_back("'nonce-" + *nonce + "'");
    }
    if (auto nonce = fill_nonce(response.body, SCRIPT_NONCE_PLACEHOLDER)) {
      script_sources.push_back("'nonce-" + *nonce + "'");
    }
    for (const auto& hash : embedded_csp_hashes(assets, found->key)) {
      // A hash of script kind goes to script-src, and every other kind goes to style-src.
      auto& list = hash.kind == CspHashKind::script ? script_sources : style_sources;
      list.emplace_back(hash.source);
    }
    // An empty policy stays empty, so no directive is added and no header is sent, even when
    // nonces were filled in.
    if (!csp.empty() && !style_sources.empty())
      csp = extend_csp_directive(csp, "style-src", style_sources);
    if (!csp.empty() && !script_sources.empty())
      csp = extend_csp_directive(csp, "script-src", script_sources);
  }
  if (!csp.empty()) response.headers.emplace_back("Content-Security-Policy", std::move(csp));
  return response;
}

}  // namespace corlith
