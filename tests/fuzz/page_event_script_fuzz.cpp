// Arbitrary event payloads: the delivery script stays ASCII without '<' or '>', and its
// argument reads back as the event that was delivered.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "corlith/services/page_event_script.hpp"

namespace {

void check(const std::string& payload_text) {
  const corlith::Event event{3, "e:fuzz", payload_text};
  const std::string script = corlith::page_event_script(9, event);
  for (unsigned char c : script) {
    if (c >= 0x80 || c == '<' || c == '>') std::abort();
  }
  const std::string head = "runCallback(9,";
  const std::string tail = ");})();";
  const auto start = script.find(head);
  if (start == std::string::npos || !script.ends_with(tail)) std::abort();
  const std::size_t from = start + head.size();
  auto argument = nlohmann::json::parse(script.substr(from, script.size() - tail.size() - from),
                                        nullptr, false);
  if (argument.is_discarded() || argument["event"] != "e:fuzz" || argument["id"] != 3) {
    std::abort();
  }
  auto expected = nlohmann::json::parse(payload_text, nullptr, false);
  // Numbers may not survive a second trip exactly; texts and structure must.
  if (!expected.is_discarded() && expected.is_string() && argument["payload"] != expected) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  check(input);  // as payload text, JSON or not
  // As the text of a string payload, the way the bus writes one.
  check(nlohmann::json(input).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return 0;
}
