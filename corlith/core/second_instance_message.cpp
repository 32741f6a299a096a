/*
 * Encodes and decodes the message a second launch sends. For cwd "/h" and arguments "app" and "-x"
 * the bytes are "/h", NUL, NUL, "app", NUL, "-x".
 */
#include "corlith/core/second_instance_message.hpp"

#include "corlith/base/utf8.hpp"

namespace corlith {

std::string build_second_instance_message(std::string_view cwd,
                                          const std::vector<std::string>& args) {
  std::string message(cwd);
  message.append(2, '\0');
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) message.push_back('\0');
    // Invalid sequences are replaced so that the parser's whole-message UTF-8 check passes.
    message += utf8_replace_invalid(args[i]);
  }
  return message;
}

std::optional<SecondInstanceMessage> parse_second_instance_message(std::string_view bytes) {
  if (!utf8_is_valid(bytes)) return std::nullopt;
  SecondInstanceMessage message;
  // The first NUL pair ends cwd, because no argument can start the split earlier.
  std::size_t pair = bytes.find(std::string_view("\0\0", 2));
  if (pair == std::string_view::npos) return message;
  message.cwd = std::string(bytes.substr(0, pair));
  std::string_view rest = bytes.substr(pair + 2);
  // The split always yields at least one argument: nothing after the pair gives one empty string.
  while (true) {
    std::size_t nul = rest.find('\0');
    message.args.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return message;
}

}  // namespace corlith
