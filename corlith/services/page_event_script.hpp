#pragma once
// The script that hands one event to a page listener's callback in its web view.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "corlith/core/event_bus.hpp"

namespace corlith {

// Calls the page's callback `handler` with {event, id, payload}; does nothing in a page
// without the host object or without that callback. A payload text that is not JSON
// arrives as null.
std::string page_event_script(std::uint64_t handler, const Event& event);

// A JSON value as script source that stays one inert expression wherever it lands: every
// non-ASCII character and '<', '>' escaped, so U+2028, U+2029, "</script" and "<!--" are
// plain string content.
std::string script_json_literal(const nlohmann::json& value);

}  // namespace corlith
