// Manifest and signature texts come from the update host; parsing must never fault, and a
// version that parses must print to text that parses back to the same version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corlith/core/semver.hpp"
#include "corlith/update/minisign.hpp"
#include "corlith/update/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto manifest = corlith::parse_update_manifest(text)) {
    (void)corlith::select_platform_entry(*manifest, corlith::current_update_platform_keys());
  }
  (void)corlith::parse_minisign_signature(text);
  (void)corlith::parse_minisign_public_key(text);
  (void)corlith::is_rfc3339_date_time(text);
  if (auto version = corlith::parse_semver(text)) {
    auto again = corlith::parse_semver(corlith::to_string(*version));
    if (!again || !(*again == *version) || (*version <=> *again) != 0) std::abort();
  }
  return 0;
}
