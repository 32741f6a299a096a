#pragma once
// Opening an address in the user's default browser through the system's URL opener.
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"

namespace tracel {

inline constexpr std::string_view SYSTEM_URL_OPENER = "/usr/bin/xdg-open";

// Runs `program` with `argument` as its only argument (no shell), standard input, output and
// error on the null device and no other inherited descriptors, and waits for it to exit.
// Success only for exit status 0; otherwise the system's error, or a text naming the program
// and how it ended.
corlith::Status run_url_opener(const std::string& program, const std::string& argument);

// run_url_opener with the system's opener.
corlith::Status open_in_default_browser(const std::string& url);

}  // namespace tracel
