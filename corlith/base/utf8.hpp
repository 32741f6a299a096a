#pragma once
// UTF-8 repair: every invalid sequence becomes U+FFFD, as a browser's decoder does.
#include <string>
#include <string_view>

namespace corlith {

std::string utf8_replace_invalid(std::string_view bytes);
bool utf8_is_valid(std::string_view bytes);

}  // namespace corlith
