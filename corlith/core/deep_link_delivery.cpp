/*
 * Writes and parses the deep-link delivery format: URLs each closed by one NUL byte.
 */
#include "corlith/core/deep_link_delivery.hpp"

#include "corlith/base/utf8.hpp"

namespace corlith {

std::string encode_deep_link_delivery(const std::vector<std::string>& urls) {
  std::string bytes;
  for (const std::string& url : urls) {
    bytes += url;
    bytes += '\0';
  }
  return bytes;
}

std::optional<std::vector<std::string>> decode_deep_link_delivery(std::string_view bytes) {
  if (bytes.empty() || bytes.back() != '\0' || !utf8_is_valid(bytes)) return std::nullopt;
  std::vector<std::string> urls;
  while (!bytes.empty()) {
    std::size_t nul = bytes.find('\0');
    // A NUL at the front means an empty URL, which rejects the whole delivery. The checked
    // trailing NUL keeps find from failing.
    if (nul == 0) return std::nullopt;
    urls.emplace_back(bytes.substr(0, nul));
    bytes.remove_prefix(nul + 1);
  }
  return urls;
}

}  // namespace corlith
