#pragma once
// The per-launch key that every page command must carry.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "corlith/base/result.hpp"

namespace corlith {

// 16 bytes from the system's entropy source, written as 20 characters.
Result<std::string> make_invoke_key();

// Z85: every 4 bytes as 5 printable characters, none of them a quote or a backslash.
// The length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace corlith
