#pragma once
// UTF-8 validity of byte strings that may hold NUL bytes (GLib's check stops at NUL).
#include <string_view>

namespace corlith {

// Shortest forms only; no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace corlith
