#pragma once
// The bytes a second launch writes to the running instance: the working directory, two NUL
// bytes, then the arguments (program path first) joined by single NUL bytes. The end of
// the stream ends the message.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corlith {

struct SecondInstanceMessage {
  std::string cwd;
  std::vector<std::string> args;
};

// cwd must already be valid UTF-8 or empty; arguments that are not valid UTF-8 have their
// bad sequences replaced, so the running instance still takes the message.
std::string build_second_instance_message(std::string_view cwd,
                                          const std::vector<std::string>& args);

// Nothing when the bytes are not valid UTF-8. Without a NUL pair both parts are empty.
std::optional<SecondInstanceMessage> parse_second_instance_message(std::string_view bytes);

}  // namespace corlith
