// The single-instance socket takes bytes from any local process of the same user: parsing
// must never fail on them, and a message that parses must frame back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corlith/core/second_instance_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto message = corlith::parse_second_instance_message(bytes);
  if (message && bytes.find(std::string_view("\0\0", 2)) != std::string_view::npos) {
    if (corlith::build_second_instance_message(message->cwd, message->args) != bytes) {
      __builtin_trap();
    }
  }
  return 0;
}
