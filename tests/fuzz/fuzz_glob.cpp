// Glob matchers on arbitrary patterns and texts: no crash, and an escaped path always
// matches itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corlith/url/glob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The pattern is the first line and the text is the rest, empty when there is no newline.
  const std::size_t cut = input.find('\n');
  const std::string_view pattern = input.substr(0, cut);
  const std::string_view text =
      cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

  (void)corlith::label_glob_match(pattern, text);
  (void)corlith::url_glob_match(pattern, text);
  (void)corlith::path_glob_match(pattern, text);
  (void)corlith::path_glob_match(
      pattern, text, corlith::PathGlobOptions{.literal_leading_dot = false, .ignore_case = true});

  // Escaping must make any text match itself under default path options. Matching text against
  // itself is required for labels only when it has no * or ?, and for URLs only when it has no *.
  if (!corlith::path_glob_match(corlith::escape_path_glob(text), text)) std::abort();
  if (text.find_first_of("*?") == std::string_view::npos && !corlith::label_glob_match(text, text))
    std::abort();
  if (text.find('*') == std::string_view::npos && !corlith::url_glob_match(text, text))
    std::abort();
  return 0;
}
