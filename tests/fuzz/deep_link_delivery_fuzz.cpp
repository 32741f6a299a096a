// The deep-link socket takes bytes from any local process of the same user: decoding must
// never fail on them, a delivery that decodes must encode back to the same bytes, and the
// scheme filter must take any decoded text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corlith/core/deep_link_delivery.hpp"
#include "corlith/services/deep_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto urls = corlith::decode_deep_link_delivery(bytes);
  if (!urls) return 0;
  if (corlith::encode_deep_link_delivery(*urls) != bytes) __builtin_trap();
  for (const std::string& url : corlith::deep_link_urls(*urls, {"orrendal-tracel"})) {
    if (!url.starts_with("orrendal-tracel:")) __builtin_trap();
  }
  return 0;
}
