#pragma once
// Pieces of the URL pattern compiler: tokenizer, pattern-string parser, component texts.
#include <cstddef>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/url/url_pattern.hpp"

namespace corlith::url_pattern_detail {

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset in the input
  std::string value;
};

// Strict turns every tokenizing error into a failure; lenient records an invalid-char token.
enum class Policy { kStrict, kLenient };
Result<std::vector<Token>> tokenize(std::string_view input, Policy policy);

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type = PartType::kFixedText;
  std::string value;  // fixed text, or the regexp of a regexp part
  Modifier modifier = Modifier::kNone;
  std::string name;
  std::string prefix;
  std::string suffix;
  std::shared_ptr<const std::regex> regex;  // a regexp part's own expression, once compiled
};

struct Options {
  std::string delimiter;  // "" or one character
  std::string prefix;     // "" or one character
  bool ignore_case = false;
};

// Canonicalises a piece of fixed text for one component.
using EncodingCallback = Result<std::string> (*)(std::string_view);

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encode);
// The standard's regular expression for the parts (in std::regex's dialect), and the walk
// over positions that answers the same; regexp parts need their `regex` compiled.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options);
bool walk_matches(const std::vector<Part>& parts, const Options& options, std::string_view input);
// What a component answers: the walk, with shortcuts for the common forms, and no match for
// text longer than a regexp group may see.
bool match_component(const std::vector<Part>& parts, const Options& options,
                     std::string_view input);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);
std::string segment_wildcard_regexp(const Options& options);
std::string escape_pattern_string(std::string_view input);
const char* modifier_text(Modifier modifier);  // "", "?", "*" or "+"
std::string escape_regexp_string(std::string_view input);
bool is_valid_name_code_point(char c, bool first);

// The constructor string read into its components.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

enum class InitType { kPattern, kUrl };
// Whether a protocol pattern matches one of the special schemes.
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern);
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type);

// Encoding callbacks of the components.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace corlith::url_pattern_detail
