/*
 * Turns one event into a self-invoking script that passes {event, id, payload} to the page's
 * callback. The argument is made script-safe by script_json_literal.
 */
#include "corlith/services/page_event_script.hpp"

namespace corlith {

std::string script_json_literal(const nlohmann::json& value) {
  // ensure_ascii leaves only ASCII; '<' and '>' can then stand only inside strings.
  const std::string ascii = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(ascii.size());
  for (char c : ascii) {
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else {
      out += c;
    }
  }
  return out;
}

std::string page_event_script(std::uint64_t handler, const Event& event) {
  // Parsed without exceptions, so invalid text comes back as the discarded value.
  nlohmann::json payload = nlohmann::json::parse(event.payload, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  const nlohmann::json argument = {{"event", event.name}, {"id", event.id}, {"payload", payload}};
  return "(function(){var i=window.__CORLITH_INTERNALS__;"
         "if(i&&typeof i.runCallback==='function')i.runCallback(" +
         std::to_string(handler) + "," + script_json_literal(argument) + ");})();";
}

}  // namespace corlith
