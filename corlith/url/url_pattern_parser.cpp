// The pattern syntax: tokenizer, the parser of one component's pattern string, and the
// canonical pattern text written back from the parts.
#include <string>

#include "corlith/url/url_pattern_detail.hpp"

namespace corlith::url_pattern_detail {
namespace {

// Callers hand in valid UTF-8; a stray byte still counts as one code point.
std::size_t code_point_length(std::string_view s, std::size_t i) {
  // The lead byte sets how many bytes to expect: 0xF0 and up expects 4, 0xE0 expects 3, 0xC0
  // expects 2, and anything lower expects 1. Only the continuation bytes that are actually present
  // are counted, so a sequence cut short by the end of input or by a non-continuation byte gives a
  // shorter length.
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 1;
  if (b >= 0xF0) {
    n = 4;
  } else if (b >= 0xE0) {
    n = 3;
  } else if (b >= 0xC0) {
    n = 2;
  }
  // Starting at 1 means the result is never zero, so every caller that advances by it always makes
  // progress.
  std::size_t len = 1;
  while (len < n && i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80)
    ++len;
  return len;
}

// Group names and regexp bodies are read byte by byte, so the tokenizer uses this to turn away any
// code point outside ASCII before it looks at its first byte.
bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// `index` is the start of the token being read, and `next_index` is just past `code_point`, which
// is a view into `input`. Each token records `index` as its position, and adding a token moves
// `index` to where the next token starts.
struct Tokenizer {
  std::string_view input;
  Policy policy;
  std::vector<Token> tokens;
  std::size_t index = 0;
  std::size_t next_index = 0;
  std::string_view code_point;

  void get_next_code_point() {
    const std::size_t n = code_point_length(input, next_index);
    code_point = input.substr(next_index, n);
    next_index += n;
  }
  void seek_and_get_next_code_point(std::size_t at) {
    next_index = at;
    get_next_code_point();
  }
  // The value is a copy of the given span and can differ from the token's own extent; for an
  // escaped character, for example, the value leaves out the backslash.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens.push_back({type, index, std::string(input.substr(value_position, value_length))});
    index = next_position;
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  // Records a token that covers only the code point just read, from `index` to `next_index`.
  void add_token(TokenType type) { add_token(type, next_index, index); }
  // Strict policy stops at the first bad token and reports its offset. Otherwise the span becomes
  // a kInvalidChar token and `index` moves to `next_position`, so tokenizing carries on after it.
  Status tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy == Policy::kStrict)
      return fail("invalid URL pattern: bad token at offset " + std::to_string(value_position));
    add_token(TokenType::kInvalidChar, next_position, value_position);
    return {};
  }
};

}  // namespace

// ASCII letters, "$" and "_" are allowed anywhere in a name, and digits are allowed everywhere
// except first: ":a1" names "a1", while ":1a" has no name at all.
bool is_valid_name_code_point(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') return true;
  return !first && c >= '0' && c <= '9';
}

// Each pass reads the code point at `index` and either adds a token or reports an error; both
// paths move `index` forward. The list always ends with one kEnd token that has an empty value.
Result<std::vector<Token>> tokenize(std::string_view input, Policy policy) {
  Tokenizer t{input, policy, {}, 0, 0, {}};
  while (t.index < input.size()) {
    t.seek_and_get_next_code_point(t.index);
    const std::string_view cp = t.code_point;
    if (cp == "*") {
      t.add_token(TokenType::kAsterisk);
      continue;
    }
    if (cp == "+" || cp == "?") {
      t.add_token(TokenType::kOtherModifier);
      continue;
    }
    if (cp == "\\") {
      // A backslash in the last byte has nothing to escape.
      if (t.index == input.size() - 1) {
        if (auto s = t.tokenizing_error(t.next_index, t.index); !s)
          return std::move(s).take_error();
        continue;
      }
      // Only the escaped code point is kept: "\*" gives a kEscapedChar token whose value is "*",
      // and `index` moves past both code points.
      const std::size_t escaped_index = t.next_index;
      t.get_next_code_point();
      t.add_token(TokenType::kEscapedChar, t.next_index, escaped_index);
      continue;
    }
    if (cp == "{") {
      t.add_token(TokenType::kOpen);
      continue;
    }
    if (cp == "}") {
      t.add_token(TokenType::kClose);
      continue;
    }
    if (cp == ":") {
      // Name characters are scanned from just after the colon; `name_position == name_start` tells
      // the check which character is the first.
      std::size_t name_position = t.next_index;
      const std::size_t name_start = name_position;
      while (name_position < input.size()) {
        t.seek_and_get_next_code_point(name_position);
        if (!is_ascii(t.code_point)) {
          // Names may hold any identifier letter; only ASCII ones are read here.
          return fail("unsupported URL pattern syntax: non-ASCII group name");
        }
        if (!is_valid_name_code_point(t.code_point[0], name_position == name_start)) break;
        name_position = t.next_index;
      }
      // A colon with no valid name after it, as in ":/", is an error that covers only the colon
      // itself.
      if (name_position <= name_start) {
        if (auto s = t.tokenizing_error(name_start, t.index); !s) return std::move(s).take_error();
        continue;
      }
      t.add_token(TokenType::kName, name_position, name_start);
      continue;
    }
    if (cp == "(") {
      // `depth` counts unescaped parentheses. A backslash takes its next code point along with it,
      // and an inner "(" must be followed by "?".
      int depth = 1;
      std::size_t regexp_position = t.next_index;
      const std::size_t regexp_start = regexp_position;
      bool error = false;
      while (regexp_position < input.size()) {
        t.seek_and_get_next_code_point(regexp_position);
        // The body may not begin with "?", so "(?...)" right after the opening parenthesis is
        // refused.
        if (!is_ascii(t.code_point) || (regexp_position == regexp_start && t.code_point == "?")) {
          if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
            return std::move(s).take_error();
          error = true;
          break;
        }
        if (t.code_point == "\\") {
          if (regexp_position == input.size() - 1) {
            if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
              return std::move(s).take_error();
            error = true;
            break;
          }
          t.get_next_code_point();
          if (!is_ascii(t.code_point)) {
            if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
              return std::move(s).take_error();
            error = true;
            break;
          }
          regexp_position = t.next_index;
          continue;
        }
        if (t.code_point == ")") {
          --depth;
          if (depth == 0) {
            regexp_position = t.next_index;
            break;
          }
        } else if (t.code_point == "(") {
          ++depth;
          if (regexp_position == input.size() - 1) {
            if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
              return std::move(s).take_error();
            error = true;
            break;
          }
          // This looks ahead one code point for the "?", then rewinds so that the "?" is scanned
          // again as an ordinary code point on the next pass.
          const std::size_t temporary_position = t.next_index;
          t.get_next_code_point();
          if (t.code_point != "?") {
            if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
              return std::move(s).take_error();
            error = true;
            break;
          }
          t.next_index = temporary_position;
        }
        regexp_position = t.next_index;
      }
      if (error) continue;
      if (depth != 0) {
        if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
          return std::move(s).take_error();
        continue;
      }
      // `regexp_position` stands just past the closing ")". For "(ab)" at offset 0 it is 4 and
      // `regexp_start` is 1, which gives a length of 4 - 1 - 1 = 2 and the value "ab".
      const std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (auto s = t.tokenizing_error(regexp_start, t.index); !s)
          return std::move(s).take_error();
        continue;
      }
      // The token's position is the "(" and its value is the text inside the parentheses.
      t.add_token(TokenType::kRegexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    t.add_token(TokenType::kChar);
  }
  // kEnd is placed at the end of the input with a zero-length value.
  t.add_token(TokenType::kEnd, t.index, t.index);
  return std::move(t.tokens);
}

// --- Pattern strings ------------------------------------------------------------------------

namespace {

// This is the text that marks a full wildcard, so a regexp group written "(.*)" is stored exactly
// as a bare "*" is.
constexpr std::string_view kFullWildcardRegexp = ".*";

// Plain text piles up in `pending_fixed_value` until a group or the end of input flushes it into
// one kFixedText part. `next_numeric_name` numbers unnamed groups 0, 1, 2 and so on.
struct PatternParser {
  std::vector<Token> tokens;
  EncodingCallback encode;
  std::string segment_wildcard;
  const Options& options;
  std::vector<Part> parts;
  std::string pending_fixed_value;
  std::size_t index = 0;
  int next_numeric_name = 0;

  const Token* try_consume(TokenType type) {
    if (index >= tokens.size() || tokens[index].type != type) return nullptr;
    return &tokens[index++];
  }
  const Token* try_consume_modifier() {
    if (auto* t = try_consume(TokenType::kOtherModifier)) return t;
    return try_consume(TokenType::kAsterisk);
  }
  // A "*" is a full wildcard only when no name comes before it; after ":id" it is left unconsumed
  // so the caller can read it as a modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* t = try_consume(TokenType::kRegexp);
    if (!name && !t) t = try_consume(TokenType::kAsterisk);
    return t;
  }
  // Empty text always encodes to empty text; the callbacks see only the rest.
  Result<std::string> encode_text(std::string_view text) const {
    // Encoding callbacks are never called with empty text.
    if (text.empty()) return std::string();
    return encode(text);
  }
  // Joins plain and escaped characters; inside braces this gives the prefix and the suffix.
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* t = try_consume(TokenType::kChar);
      if (!t) t = try_consume(TokenType::kEscapedChar);
      if (!t) break;
      result += t->value;
    }
    return result;
  }
  // `pending_fixed_value` is cleared only after encoding succeeds; a failure returns the error
  // with the text still pending.
  Status maybe_add_part_from_pending() {
    if (pending_fixed_value.empty()) return {};
    auto encoded = encode_text(pending_fixed_value);
    if (!encoded) return std::move(encoded).take_error();
    pending_fixed_value.clear();
    Part part;
    part.type = PartType::kFixedText;
    part.value = std::move(*encoded);
    parts.push_back(std::move(part));
    return {};
  }
  // A modifier token of "?" is kOptional, "*" is kZeroOrMore, and any other token is kOneOrMore.
  Status add_part(const std::string& prefix, const Token* name_token,
                  const Token* regexp_or_wildcard, const std::string& suffix,
                  const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token) {
      if (modifier_token->value == "?") {
        modifier = Modifier::kOptional;
      } else if (modifier_token->value == "*") {
        modifier = Modifier::kZeroOrMore;
      } else {
        modifier = Modifier::kOneOrMore;
      }
    }
    // Text with no group and no modifier, such as "{abc}", simply joins the pending fixed text.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::kNone) {
      pending_fixed_value += prefix;
      return {};
    }
    if (auto s = maybe_add_part_from_pending(); !s) return s;
    // Fixed text with a modifier, such as "{abc}?", becomes a part of its own; "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_text(prefix);
      if (!encoded) return std::move(encoded).take_error();
      Part part;
      part.type = PartType::kFixedText;
      part.value = std::move(*encoded);
      part.modifier = modifier;
      parts.push_back(std::move(part));
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard;
    } else if (regexp_or_wildcard->type == TokenType::kAsterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    // A regexp whose text equals the segment wildcard or ".*" is stored as that wildcard type with
    // an empty value. With delimiter "/", ":id([^\/]+?)" therefore parses just as ":id" does.
    PartType type = PartType::kRegexp;
    if (regexp_value == segment_wildcard) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      // An unnamed group takes the next counter value, so it gets a name that starts with a digit;
      // user names can never start with one.
      name = std::to_string(next_numeric_name++);
    }
    // Names must be unique within the component, and the check scans every part added so far.
    for (const auto& existing : parts) {
      if (existing.name == name)
        return fail("invalid URL pattern: duplicate group name \"" + name + "\"");
    }
    auto encoded_prefix = encode_text(prefix);
    if (!encoded_prefix) return std::move(encoded_prefix).take_error();
    auto encoded_suffix = encode_text(suffix);
    if (!encoded_suffix) return std::move(encoded_suffix).take_error();
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts.push_back(std::move(part));
    return {};
  }
};

}  // namespace

const char* modifier_text(Modifier m) {
  switch (m) {
    case Modifier::kOptional:
      return "?";
    case Modifier::kZeroOrMore:
      return "*";
    case Modifier::kOneOrMore:
      return "+";
    case Modifier::kNone:
      break;
  }
  return "";
}

namespace {

// Puts a backslash in front of each character that appears in `special` and copies every other
// character unchanged.
std::string escape_with(std::string_view input, std::string_view special) {
  std::string out;
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// The regexp escape set includes "/", so a "/" delimiter shows up as "\/" inside the generated
// regexp text.
std::string escape_regexp_string(std::string_view input) {
  return escape_with(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) {
  return escape_with(input, "+*?:{}()\\");
}

// Escapes the delimiter and places it inside a negated class with a lazy "+", the same text that
// add_part compares against to spot segment wildcards.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// A character right before a name, regexp or "*" becomes that group's prefix only if it equals
// options.prefix. With prefix "/", "/:id" gives a group with prefix "/", while "a:id" gives fixed
// text "a" followed by a group with no prefix.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encode) {
  auto tokens = tokenize(input, Policy::kStrict);
  if (!tokens) return std::move(tokens).take_error();
  PatternParser p{std::move(*tokens), encode, segment_wildcard_regexp(options), options, {}, {}};

  while (p.index < p.tokens.size()) {
    const Token* char_token = p.try_consume(TokenType::kChar);
    const Token* name_token = p.try_consume(TokenType::kName);
    const Token* regexp_or_wildcard = p.try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard) {
      std::string prefix = char_token ? char_token->value : std::string();
      if (!prefix.empty() && prefix != options.prefix) {
        p.pending_fixed_value += prefix;
        prefix.clear();
      }
      if (auto s = p.maybe_add_part_from_pending(); !s) return std::move(s).take_error();
      const Token* modifier_token = p.try_consume_modifier();
      if (auto s = p.add_part(prefix, name_token, regexp_or_wildcard, "", modifier_token); !s) {
        return std::move(s).take_error();
      }
      continue;
    }
    const Token* fixed_token = char_token;
    if (!fixed_token) fixed_token = p.try_consume(TokenType::kEscapedChar);
    if (fixed_token) {
      p.pending_fixed_value += fixed_token->value;
      continue;
    }
    // A brace group is read as prefix text, an optional name and regexp or wildcard, suffix text,
    // the closing "}", and then an optional modifier.
    if (p.try_consume(TokenType::kOpen)) {
      const std::string prefix = p.consume_text();
      const Token* inner_name = p.try_consume(TokenType::kName);
      const Token* inner_regexp = p.try_consume_regexp_or_wildcard(inner_name);
      const std::string suffix = p.consume_text();
      if (!p.try_consume(TokenType::kClose))
        return fail("invalid URL pattern: \"{\" without its \"}\"");
      const Token* modifier_token = p.try_consume_modifier();
      if (auto s = p.add_part(prefix, inner_name, inner_regexp, suffix, modifier_token); !s) {
        return std::move(s).take_error();
      }
      continue;
    }
    // Any other token flushes the pending text and must be kEnd, so a stray "}" or a modifier with
    // nothing before it fails here.
    if (auto s = p.maybe_add_part_from_pending(); !s) return std::move(s).take_error();
    if (!p.try_consume(TokenType::kEnd)) return fail("invalid URL pattern: unexpected token");
  }
  return std::move(p.parts);
}

// Writes the parts back in pattern syntax. Braces, explicit regexps and backslashes are added
// wherever the bare form would parse back into different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + modifier_text(part.modifier);
      }
      continue;
    }
    // Only counter-made names start with a digit, so such a name means the group was written
    // without a name. A group part's name is never empty, since add_part always sets one.
    const bool custom_name = !(part.name[0] >= '0' && part.name[0] <= '9');
    // The parser attaches only an options.prefix character as an implicit prefix and never a
    // suffix, so any other prefix, or any suffix at all, needs braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare ":id" followed by fixed text starting with a name character would take that text into
    // its name. Followed by an unnamed group, ":a" then "(\d+)" would read back as the single
    // group ":a(\d+)".
    if (!needs_grouping && custom_name && part.type == PartType::kSegmentWildcard &&
        part.modifier == Modifier::kNone && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::kFixedText) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(next->value[0], false);
      } else {
        needs_grouping = next->name[0] >= '0' && next->name[0] <= '9';
      }
    }
    // If the fixed text before this group ends with the prefix character, writing the group bare
    // would let the parser take that character as the group's prefix; braces keep it with the
    // fixed text.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::kFixedText && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::kRegexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::kSegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::kFullWildcard) {
      // After an unbraced group that has no modifier, a bare "*" would be read as that group's
      // modifier, so "(.*)" is written there instead.
      if (!custom_name &&
          (!previous || previous->type == PartType::kFixedText ||
           previous->modifier != Modifier::kNone || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    // Even inside braces, a suffix that starts with a name character right after ":id" would
    // extend the name, so it is escaped.
    if (part.type == PartType::kSegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(part.suffix[0], false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // The modifier goes after the closing brace so that it applies to the whole group.
    result += modifier_text(part.modifier);
  }
  return result;
}

}  // namespace corlith::url_pattern_detail
