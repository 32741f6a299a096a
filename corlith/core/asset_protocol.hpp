#pragma once
// The local asset protocol: answers requests to the application's local address from the
// embedded asset table, under the configured content-security policy.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corlith/core/assets.hpp"

namespace corlith {

inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__CORLITH_STYLE_NONCE__";
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__CORLITH_SCRIPT_NONCE__";

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// `request_path` is the URL's path (no query). Every path falls back to "/index.html"; a
// 404 comes only from a table without a usable "/index.html". An empty `policy` sends no
// Content-Security-Policy header.
AssetResponse serve_app_asset(const EmbeddedAssets& assets, std::string_view request_path,
                              std::string_view policy);

// The policy with `sources` appended to `directive`; a directive the policy lacks is added
// with default-src's sources first, so it allows no less than before.
std::string extend_csp_directive(std::string_view policy, std::string_view directive,
                                 const std::vector<std::string>& sources);

}  // namespace corlith
