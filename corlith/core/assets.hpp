#pragma once
// The embedded asset table: pages compiled into the program, stored brotli-compressed,
// with the CSP hash sources of their inline scripts and styles.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corlith {

enum class CspHashKind { script, style };

struct CspHash {
  CspHashKind kind;
  std::string_view source;  // "'sha256-...'", quotes included
};

struct EmbeddedAsset {
  std::string_view path;    // request path, with a leading "/"
  std::string_view brotli;  // the stored, compressed bytes
};

struct PageCspHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

// Views over constant data; cheap to copy and move.
struct EmbeddedAssets {
  std::span<const EmbeddedAsset> assets;
  std::span<const CspHash> global_hashes;
  std::span<const PageCspHashes> page_hashes;
};

// The decompressed bytes of the asset at exactly `path`, or nothing when there is none
// (stored bytes that do not decompress count as none).
std::optional<std::string> get_embedded_asset(const EmbeddedAssets& assets, std::string_view path);

std::vector<std::string_view> list_embedded_assets(const EmbeddedAssets& assets);

// The hashes that apply to `page`: the global ones, then the page's own.
std::vector<CspHash> embedded_csp_hashes(const EmbeddedAssets& assets, std::string_view page);

// Nothing to prepare for compiled-in data; kept so the asset interface is complete.
void setup_embedded_assets(const EmbeddedAssets& assets);

}  // namespace corlith
