#pragma once
// The page scripts of scripts/, embedded at build time, passed to the web view as they are.
#include <string_view>

extern const std::string_view BRIDGE_SCRIPT;
extern const std::string_view CHROME_SCRIPT;
extern const std::string_view FRESHNESS_SCRIPT;
