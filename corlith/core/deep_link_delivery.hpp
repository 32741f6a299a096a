#pragma once
// The bytes a launch sends to the running instance's deep-link service: each URL followed by
// one NUL byte, nothing else; the end of the stream ends the delivery. Arguments cannot hold
// a NUL byte, so no URL needs escaping.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corlith {

// Larger deliveries are dropped unread.
inline constexpr std::size_t DEEP_LINK_DELIVERY_LIMIT = std::size_t{1} << 20;

std::string encode_deep_link_delivery(const std::vector<std::string>& urls);

// Nothing unless the bytes are valid UTF-8, hold at least one URL and end with a NUL byte
// (a cut-off delivery), and no URL is empty.
std::optional<std::vector<std::string>> decode_deep_link_delivery(std::string_view bytes);

}  // namespace corlith
