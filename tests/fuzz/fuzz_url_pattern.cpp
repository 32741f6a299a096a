// Fuzzes URL patterns: the first line is a pattern, the rest a URL. Compiling and matching
// must never crash, and for parts without regexp groups the walk over positions must agree
// with the standard's regular expression run by std::regex.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "corlith/url/url_pattern.hpp"
#include "corlith/url/url_pattern_detail.hpp"

namespace {

using namespace corlith::url_pattern_detail;

corlith::Result<std::string> identity(std::string_view text) { return std::string(text); }

void differential(std::string_view pattern, std::string_view input, const Options& options) {
  auto parts = parse_pattern_string(pattern, options, identity);
  if (!parts) return;
  int groups = 0;
  for (const Part& part : *parts) {
    if (part.type == PartType::kRegexp) return;
    if (part.type != PartType::kFixedText || part.modifier != Modifier::kNone) ++groups;
  }
  // Each group multiplies std::regex's backtracking; a few are enough to compare.
  if (groups > 3) return;
  // std::regex backtracks without limit on nested quantifiers; keep its input short.
  if (input.size() > 16) input = input.substr(0, 16);
  const bool walked = walk_matches(*parts, options, input);
  if (match_component(*parts, options, input) != walked) __builtin_trap();
  auto flags = std::regex::ECMAScript;
  if (options.ignore_case) flags |= std::regex::icase;
  bool matched = false;
  try {
    const std::regex re(generate_regexp(*parts, options), flags);
    matched = std::regex_match(input.begin(), input.end(), re);
  } catch (const std::regex_error&) {
    __builtin_trap();  // the generated expression of plain parts must always compile
  }
  if (walked != matched) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = text.find('\n');
  const std::string_view source = text.substr(0, newline);
  const std::string_view rest =
      newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

  auto url = corlith::parse_url(rest);
  for (auto pattern :
       {corlith::UrlPattern::compile(source), corlith::compile_remote_pattern(source)}) {
    if (!pattern.ok()) continue;
    if (url.ok()) (void)pattern->test(*url);
    corlith::UrlPatternInit init;
    init.pathname = std::string(rest);
    init.hostname = std::string(rest);
    (void)pattern->test(init);
  }
  if (source.size() <= 32) {
    differential(source, rest, Options{"/", "/", false});
    differential(source, rest, Options{".", "", true});
    differential(source, rest, Options{});
  }
  return 0;
}
