#pragma once
// ORRENDAL_TRACEL_REMOTE_DEBUG_PORT: a non-zero port adds a remote-debugging argument and
// opens the engine's remote inspector on that port of the loopback address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tracel {

inline constexpr const char* kRemoteDebugPortVariable = "ORRENDAL_TRACEL_REMOTE_DEBUG_PORT";

// Unicode White_Space trimmed, then at most one '+' and ASCII digits, at most 65535.
std::optional<std::uint16_t> parse_remote_debug_port(std::string_view value);

// The port the variable's value asks for: nothing when it holds no port or holds 0.
std::optional<std::uint16_t> remote_debug_port(std::string_view value);

// The web view's additional browser arguments for the variable's value, or nothing when it
// does not hold a port or holds 0.
std::optional<std::string> remote_debug_browser_args(std::string_view value);

}  // namespace tracel
