#pragma once
// The service's addresses that the sign-in hand-off builds its URLs from.
#include <string_view>

namespace tracel {

// The apex host's origin, without a path.
inline constexpr std::string_view APEX_ORIGIN = "https://orrendal.com";

// The editor's root page: the main window's start page and where a sign-in returns to.
inline constexpr std::string_view REMOTE_URL = "https://tracel.orrendal.com/";

}  // namespace tracel
