// Compiling the eight components and matching them.
//
// Components made of fixed text, named groups and wildcards are matched by a set-of-positions
// walk over the parts (linear per part, no recursion, no backtracking), which answers exactly
// what the standard's generated regular expression would. Components with regexp groups go to
// std::regex, whose matcher recurses per input character, so those see bounded input only.
#include "corlith/url_pattern.hpp"

#include <array>
#include <regex>

#include "corlith/url_detail.hpp"
#include "corlith/url_pattern_detail.hpp"
#include "corlith/utf8.hpp"

namespace corlith {
namespace url_pattern_detail {

// Longest component text handed to std::regex; a longer one does not match.
constexpr std::size_t kRegexpInputLimit = 2048;

// One compiled component. When has_regexp_groups is false, parts drive the position walk.
// Otherwise regex, generated from the same parts, does all the matching. pattern is the text the
// getters return. regex is held by shared_ptr, so copies of a Component share one compiled
// expression.
struct Component {
  std::string pattern;
  std::vector<Part> parts;
  Options options;
  bool has_regexp_groups = false;
  std::shared_ptr<const std::regex> regex;

  bool matches(std::string_view input) const;
};

// create() builds this through std::make_shared and moves it into compiled_, so copies of a
// UrlPattern share the same components. They are indexed by the Index enum below.
struct CompiledPattern {
  std::array<Component, 8> components;  // protocol, username, password, hostname, port, pathname, search, hash
};

namespace {

// The order must match the array comment in CompiledPattern. test() and the getters read
// components only through these names.
enum Index { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };

// --- Regular expressions of regexp groups ---------------------------------------------------

bool is_syntax_character(char c) {
  // These are the ECMAScript syntax characters. An escaped one stands for itself, so
  // check_regexp_group accepts such an escape both inside and outside a class.
  return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos;
}

// The standard compiles groups with the Unicode-sets flag; std::regex knows only the plain
// ECMAScript grammar. Refuse what the two read differently, and what the flag makes an error.
Status check_regexp_group(std::string_view re) {
  const auto unsupported = [&](const char* what) {
    return fail(std::string("unsupported URL pattern syntax: ") + what + " in regexp group \"" + std::string(re) + "\"");
  };
  const auto invalid = [&] { return fail("invalid URL pattern: bad regexp group \"" + std::string(re) + "\""); };
  // in_class is true between an unescaped '[' and its ']'. Escapes and operators are judged by
  // different rules there.
  bool in_class = false;
  int groups = 0;
  for (std::size_t i = 0; i < re.size(); ++i) {
    const char c = re[i];
    // An escape consumes the following character as well, so a group ending in a lone backslash is
    // invalid.
    if (c == '\\') {
      if (i + 1 >= re.size()) return invalid();
      const char e = re[++i];
      // These four escapes are reported as unsupported rather than invalid, so the message says
      // the syntax is known but not handled.
      if (e == 'p' || e == 'P' || e == 'k' || e == 'q') return unsupported("a property, name or string escape");
      if (e == 'u') {
        if (i + 1 < re.size() && re[i + 1] == '{') return unsupported("a code point escape");
        for (int k = 0; k < 4; ++k) {
          if (i + 1 >= re.size() || !url_detail::is_ascii_hex(re[i + 1])) return invalid();
          ++i;
        }
        continue;
      }
      // \x needs exactly two hex digits, as in \x41. One digit or none fails.
      if (e == 'x') {
        for (int k = 0; k < 2; ++k) {
          if (i + 1 >= re.size() || !url_detail::is_ascii_hex(re[i + 1])) return invalid();
          ++i;
        }
        continue;
      }
      // \c needs one ASCII letter, as in \cJ. The letter is consumed with the escape.
      if (e == 'c') {
        if (i + 1 >= re.size() || !url_detail::is_ascii_alpha(re[i + 1])) return invalid();
        ++i;
        continue;
      }
      // A digit escape from 1 to 9 is invalid inside a class. Outside a class it is a back
      // reference and is reported as unsupported.
      if (e >= '1' && e <= '9') {
        if (in_class) return invalid();
        return unsupported("a back reference");
      }
      // \0 is accepted only when no digit follows it. For example, \0 passes but \01 fails.
      if (e == '0') {
        if (i + 1 < re.size() && url_detail::is_ascii_digit(re[i + 1])) return invalid();
        continue;
      }
      if (std::string_view("dDsSwWfnrtv").find(e) != std::string_view::npos) continue;
      // \b and \B are boundaries outside a class only. Inside a class, \b and \- are accepted as
      // class escapes instead.
      if (!in_class && (e == 'b' || e == 'B')) continue;
      if (in_class && (e == 'b' || e == '-')) continue;
      if (in_class && std::string_view("&!#%,:;<=>@`~").find(e) != std::string_view::npos) continue;
      if (is_syntax_character(e)) continue;
      return invalid();
    }
    if (in_class) {
      if (c == ']') {
        in_class = false;
      } else if (c == '[' || (i + 1 < re.size() && re[i + 1] == c && (c == '&' || c == '-'))) {
        return unsupported("a nested class or set operation");
      } else if (std::string_view("(){}/|").find(c) != std::string_view::npos) {
        return invalid();
      } else if (i + 1 < re.size() && re[i + 1] == c && std::string_view("&!#$%*+,.:;<=>?@^`~-").find(c) != std::string_view::npos) {
        return invalid();
      }
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        // A '^' right after '[' is skipped as negation, so it is never judged as a class member.
        if (i + 1 < re.size() && re[i + 1] == '^') ++i;
        break;
      case '(':
        // "(?" must be followed by ':', '=' or '!'. "(?<" covers both named groups and
        // look-behind, so both are refused together.
        if (i + 1 < re.size() && re[i + 1] == '?') {
          if (i + 2 >= re.size()) return invalid();
          const char k = re[i + 2];
          if (k == '<') return unsupported("a named group or look-behind");
          if (k != ':' && k != '=' && k != '!') return invalid();
        } else {
          ++groups;
        }
        break;
      // Outside a class, a ']' or '}' with no opener fails. Real quantifier braces are consumed
      // whole by the '{' case.
      case ']':
      case '}':
        return invalid();
      case '{': {
        // Only a well-formed quantifier may open a brace.
        std::size_t j = i + 1;
        // j walks {n}, {n,} or {n,m}, and i then jumps to the closing brace. For example, "{2,5}"
        // passes, while "{,5}", "{a}" or an unclosed "{2" fail.
        std::size_t digits = 0;
        while (j < re.size() && url_detail::is_ascii_digit(re[j])) ++j, ++digits;
        if (digits == 0) return invalid();
        if (j < re.size() && re[j] == ',') {
          ++j;
          while (j < re.size() && url_detail::is_ascii_digit(re[j])) ++j;
        }
        if (j >= re.size() || re[j] != '}') return invalid();
        i = j;
        break;
      }
      default:
        break;
    }
  }
  // A class still open at the end, as in "[abc", is invalid.
  if (in_class) return invalid();
  (void)groups;
  return {};
}

// Maps a modifier to its quantifier text. kNone gives the empty string, so fixed text and groups
// without a modifier get no quantifier.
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

// The standard's regular expression for the parts, in the dialect std::regex reads.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  // segment is the lazy expression for one or more characters other than the delimiter. With an
  // empty delimiter it accepts any character, including line breaks.
  const std::string segment =
      options.delimiter.empty() ? std::string("[\\s\\S]+?") : "[^" + escape_regexp_string(options.delimiter) + "]+?";
  // The ^ and $ anchors make regex_match and the walk agree that the whole component text must
  // match.
  std::string result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::kFixedText) {
      if (part.modifier == Modifier::kNone) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_text(part.modifier);
      }
      continue;
    }
    // Regexp groups keep their own text as value. The two wildcards replace it with fixed
    // expressions, and the full wildcard excludes only CR and LF.
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard) value = segment;
    if (part.type == PartType::kFullWildcard) value = "[^\\n\\r]*";
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
    // Without a prefix or suffix, '*' and '+' go inside the capture, so one group spans every
    // repetition.
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + value + ")" + modifier_text(part.modifier);
      } else {
        result += "((?:" + value + ")" + modifier_text(part.modifier) + ")";
      }
      continue;
    }
    if (single) {
      result += "(?:" + prefix + "(" + value + ")" + suffix + ")" + modifier_text(part.modifier);
      continue;
    }
    // With a prefix or suffix, a repeated group becomes prefix value (suffix prefix value)*
    // suffix. For example, prefix "/", an empty suffix and '+' match "/a/b" as "/" "a" then "/"
    // "b". For '*' the whole thing is optional.
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return result;
}

// --- The walk over positions ----------------------------------------------------------------

using Positions = std::vector<char>;  // reachable[i]: the parts so far can end at offset i

// The walk uses this to stop as soon as a part leaves no offset reachable.
bool any(const Positions& s) {
  for (char c : s) {
    if (c) return true;
  }
  return false;
}

char fold(char c, bool ignore_case) { return ignore_case ? url_detail::ascii_lower(c) : c; }

// Each reachable p where literal occurs makes p + literal.size() reachable. The loop bound keeps p
// + k inside input. For example, from {0} on "abc", literal "ab" gives {2}. An empty literal
// returns from unchanged, which lets empty prefixes and suffixes pass straight through.
Positions step_literal(const Positions& from, std::string_view input, std::string_view literal, bool ignore_case) {
  Positions out(from.size(), 0);
  for (std::size_t p = 0; p + literal.size() <= input.size(); ++p) {
    if (!from[p]) continue;
    bool same = true;
    for (std::size_t k = 0; k < literal.size() && same; ++k) {
      same = fold(input[p + k], ignore_case) == fold(literal[k], ignore_case);
    }
    if (same) out[p + literal.size()] = 1;
  }
  return out;
}

// One or more characters other than the delimiter.
Positions step_segment(const Positions& from, std::string_view input, const std::string& delimiter) {
  // One left-to-right sweep. active turns on at a reachable offset and off at the delimiter's
  // first character. Each non-delimiter character read while active makes the offset after it
  // reachable. For example, on "a.b" with delimiter ".", from {0,2} gives {1,3}. A start offset is
  // never itself added, so at least one character is consumed.
  Positions out(from.size(), 0);
  bool active = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (from[i]) active = true;
    if (!delimiter.empty() && input[i] == delimiter[0]) {
      active = false;
    } else if (active) {
      out[i + 1] = 1;
    }
  }
  return out;
}

// Any run of characters without a line break.
Positions step_full(const Positions& from, std::string_view input) {
  // Zero or more characters: a reachable offset is added itself, along with every later one up to
  // and including the offset just before a CR or LF. For example, on "a\nb", from {0} gives {0,1}.
  // The loop runs to input.size() so the end can be reached.
  Positions out(from.size(), 0);
  bool active = false;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (from[i]) active = true;
    if (active) out[i] = 1;
    if (i < input.size() && (input[i] == '\n' || input[i] == '\r')) active = false;
  }
  return out;
}

// Every Positions is sized input.size() + 1, so the two vectors line up index for index.
void unite(Positions& into, const Positions& other) {
  for (std::size_t i = 0; i < into.size(); ++i) into[i] = into[i] || other[i];
}

// This is the closure of step, including from, which gives zero or more repetitions. Only offsets
// never seen before are stepped again, so each offset enters the frontier at most once. The loop
// therefore ends even when step can return its own start, as step_full does.
template <class Step>
Positions repeat(const Positions& from, Step step) {
  Positions all = from;
  Positions frontier = from;
  while (any(frontier)) {
    Positions next = step(frontier);
    Positions fresh(next.size(), 0);
    for (std::size_t i = 0; i < next.size(); ++i) {
      if (next[i] && !all[i]) fresh[i] = all[i] = 1;
    }
    frontier = std::move(fresh);
  }
  return all;
}

// '?' unites one step with the start, '*' is the closure, and '+' is one step followed by the
// closure. For example, literal "a" with '+' on "aa", from {0}, first steps to {1}, and the
// closure adds {2}.
template <class Step>
Positions apply_modifier(const Positions& from, Modifier modifier, Step step) {
  switch (modifier) {
    case Modifier::kNone:
      return step(from);
    case Modifier::kOptional: {
      Positions out = step(from);
      unite(out, from);
      return out;
    }
    case Modifier::kZeroOrMore:
      return repeat(from, step);
    case Modifier::kOneOrMore:
      return repeat(step(from), step);
  }
  return from;
}

// s starts as {0}, the empty prefix. Each part maps s to the offsets where it can end, and the
// input matches when the final set holds input.size().
bool walk_parts(const Component& c, std::string_view input) {
  const bool icase = c.options.ignore_case;
  Positions s(input.size() + 1, 0);
  s[0] = 1;
  for (const Part& part : c.parts) {
    if (part.type == PartType::kFixedText) {
      s = apply_modifier(s, part.modifier, [&](const Positions& f) { return step_literal(f, input, part.value, icase); });
    } else {
      // Only the two wildcards reach this branch, because Component::matches sends components with
      // regexp groups to std::regex instead.
      const auto value = [&](const Positions& f) {
        return part.type == PartType::kSegmentWildcard ? step_segment(f, input, c.options.delimiter)
                                                       : step_full(f, input);
      };
      const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
      if (part.prefix.empty() && part.suffix.empty()) {
        s = apply_modifier(s, part.modifier, value);
      } else if (single) {
        // prefix, value and suffix run in sequence, and '?' makes the whole triple optional, as in
        // the generated (?:prefix(value)suffix)?.
        s = apply_modifier(s, part.modifier, [&](const Positions& f) {
          return step_literal(value(step_literal(f, input, part.prefix, icase)), input, part.suffix, icase);
        });
      } else {
        // prefix value (suffix prefix value)* suffix, all of it optional for "*".
        const auto body = [&](const Positions& f) {
          Positions first = value(step_literal(f, input, part.prefix, icase));
          Positions more = repeat(first, [&](const Positions& g) {
            return value(step_literal(step_literal(g, input, part.suffix, icase), input, part.prefix, icase));
          });
          return step_literal(more, input, part.suffix, icase);
        };
        // The inner repeat already supplies the repetitions. So '+' runs body once, and '*' either
        // runs it or skips it.
        s = apply_modifier(s, part.modifier == Modifier::kZeroOrMore ? Modifier::kOptional : Modifier::kNone, body);
      }
    }
    // Later parts cannot bring back an empty set, so the walk gives up at once.
    if (!any(s)) return false;
  }
  return s[input.size()] != 0;
}

// --- Components -----------------------------------------------------------------------------

Result<Component> compile_component(std::string_view input, EncodingCallback encode, const Options& options) {
  // encode is applied by parse_pattern_string. pattern is regenerated from the parts, so the
  // getters return generate_pattern_string's text rather than input.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::move(parts).take_error();
  Component c;
  c.parts = std::move(*parts);
  c.options = options;
  c.pattern = generate_pattern_string(c.parts, options);
  // Every regexp group is checked before a regex is built, and the first failing group's error is
  // returned.
  for (const Part& part : c.parts) {
    if (part.type != PartType::kRegexp) continue;
    c.has_regexp_groups = true;
    if (auto s = check_regexp_group(part.value); !s) return std::move(s).take_error();
  }
  // When any regexp group is present, the whole component, including its fixed text and wildcards,
  // is matched by one std::regex. A regex_error during construction becomes a failure that quotes
  // the component's input.
  if (c.has_regexp_groups) {
    auto flags = std::regex::ECMAScript;
    if (options.ignore_case) flags |= std::regex::icase;
    try {
      c.regex = std::make_shared<const std::regex>(generate_regexp(c.parts, options), flags);
    } catch (const std::regex_error&) {
      return fail("invalid URL pattern: bad regular expression in \"" + std::string(input) + "\"");
    }
  }
  return c;
}

// create() copies these and sets ignore_case itself only for pathname, search and hash. The other
// components use them as given.
const Options kDefaultOptions{};
const Options kHostnameOptions{".", "", false};
const Options kPathnameOptions{"/", "/", false};

// The protocol pattern counts as special if it matches any one of the six schemes. For example,
// "*" counts, because it matches "ftp".
bool matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

// Looks for '[' first, or '[' after '{' or a backslash, as in "[::1]" or "{[". Text shorter than
// two characters never counts.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

// Input longer than kRegexpInputLimit (2048) fails before std::regex sees it. A regex_error thrown
// while matching is also reported as no match.
bool Component::matches(std::string_view input) const {
  if (!has_regexp_groups) return walk_parts(*this, input);
  if (input.size() > kRegexpInputLimit) return false;
  try {
    return std::regex_match(input.begin(), input.end(), *regex);
  } catch (const std::regex_error&) {
    return false;
  }
}

// Compiles only the protocol, as create() does. Parse and regexp-group errors are returned instead
// of a bool.
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern) {
  auto protocol = compile_component(protocol_pattern, canonicalize_protocol, kDefaultOptions);
  if (!protocol) return std::move(protocol).take_error();
  return matches_special_scheme(*protocol);
}

}  // namespace url_pattern_detail

using namespace url_pattern_detail;

// Processes init as a pattern, fills every absent component with "*", then compiles the components
// in a fixed order and returns the first failure. Protocol must come before pathname, because the
// pathname's options and encoder depend on it.
Result<UrlPattern> UrlPattern::create(std::string source, const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed_or = process_init(init, InitType::kPattern);
  if (!processed_or) return std::move(processed_or).take_error();
  UrlPatternInit processed = std::move(*processed_or);
  for (auto* f : {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
                  &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
    if (!*f) *f = "*";
  }
  // For a special scheme, a port equal to its default port is replaced by the empty port. For
  // example, if default_port gives 443 for "https", then "443" becomes "".
  if (url_detail::is_special_scheme(*processed.protocol)) {
    const auto port = url_detail::default_port(*processed.protocol);
    if (port && *processed.port == std::to_string(*port)) processed.port = "";
  }

  auto compiled = std::make_shared<CompiledPattern>();
  auto& c = compiled->components;
  const auto put = [](Component& slot, Result<Component> r) -> Status {
    if (!r) return std::move(r).take_error();
    slot = std::move(*r);
    return {};
  };
  if (auto s = put(c[kProtocol], compile_component(*processed.protocol, canonicalize_protocol, kDefaultOptions)); !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kUsername], compile_component(*processed.username, canonicalize_username, kDefaultOptions)); !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kPassword], compile_component(*processed.password, canonicalize_password, kDefaultOptions)); !s) {
    return std::move(s).take_error();
  }
  // An IPv6-looking hostname gets canonicalize_ipv6_hostname, and any other gets
  // canonicalize_hostname.
  const EncodingCallback host_encode =
      hostname_pattern_is_ipv6(*processed.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname;
  if (auto s = put(c[kHostname], compile_component(*processed.hostname, host_encode, kHostnameOptions)); !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kPort], compile_component(*processed.port, canonicalize_port, kDefaultOptions)); !s) {
    return std::move(s).take_error();
  }
  // These are used for an opaque pathname, search and hash. They are the defaults with the
  // caller's ignore_case.
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // With a special-scheme protocol, the pathname uses kPathnameOptions and path canonicalization.
  // Otherwise it is compiled as an opaque path.
  if (matches_special_scheme(c[kProtocol])) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    if (auto s = put(c[kPathname], compile_component(*processed.pathname, canonicalize_pathname, path_options)); !s) {
      return std::move(s).take_error();
    }
  } else if (auto s = put(c[kPathname],
                          compile_component(*processed.pathname, canonicalize_opaque_pathname, compile_options));
             !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kSearch], compile_component(*processed.search, canonicalize_search, compile_options)); !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kHash], compile_component(*processed.hash, canonicalize_hash, compile_options)); !s) {
    return std::move(s).take_error();
  }
  UrlPattern pattern;
  pattern.source_ = std::move(source);
  pattern.compiled_ = std::move(compiled);
  return pattern;
}

// Uses no base URL and default options, so a string that names no scheme fails.
Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
  return compile(constructor_string, std::nullopt, {});
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string, std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  // Invalid UTF-8 is replaced before parsing, and the replaced text is what source() later
  // returns.
  const std::string text = utf8_replace_invalid(constructor_string);
  auto init = parse_constructor_string(text);
  if (!init) return std::move(init).take_error();
  if (!base_url && !init->protocol) {
    return fail("invalid URL pattern: \"" + text + "\" names no scheme and has no base URL");
  }
  if (base_url) init->base_url = utf8_replace_invalid(*base_url);
  return create(text, *init, options);
}

// Each present field, base_url included, goes through utf8_replace_invalid, and absent fields stay
// absent. source() is empty for patterns built this way.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  UrlPatternInit clean;
  const std::array<std::pair<const std::optional<std::string>*, std::optional<std::string>*>, 9> fields = {{
      {&init.protocol, &clean.protocol}, {&init.username, &clean.username}, {&init.password, &clean.password},
      {&init.hostname, &clean.hostname}, {&init.port, &clean.port}, {&init.pathname, &clean.pathname},
      {&init.search, &clean.search}, {&init.hash, &clean.hash}, {&init.base_url, &clean.base_url},
  }};
  for (auto [from, to] : fields) {
    if (*from) *to = utf8_replace_invalid(**from);
  }
  return create(std::string(), clean, options);
}

// Every component must match, and && stops at the first miss. An absent query or fragment is
// tested as the empty string.
bool UrlPattern::test(const Url& url) const {
  const auto& c = compiled_->components;
  return c[kProtocol].matches(url.scheme()) && c[kUsername].matches(url.username()) &&
         c[kPassword].matches(url.password()) && c[kHostname].matches(url.hostname()) &&
         c[kPort].matches(url.port()) && c[kPathname].matches(url.pathname()) &&
         c[kSearch].matches(url.query().value_or("")) && c[kHash].matches(url.fragment().value_or(""));
}

// Fields are cleaned as in compile() and then processed as a URL. An input that fails processing
// matches nothing instead of reporting an error.
bool UrlPattern::test(const UrlPatternInit& input) const {
  UrlPatternInit clean;
  const std::array<std::pair<const std::optional<std::string>*, std::optional<std::string>*>, 9> fields = {{
      {&input.protocol, &clean.protocol}, {&input.username, &clean.username}, {&input.password, &clean.password},
      {&input.hostname, &clean.hostname}, {&input.port, &clean.port}, {&input.pathname, &clean.pathname},
      {&input.search, &clean.search}, {&input.hash, &clean.hash}, {&input.base_url, &clean.base_url},
  }};
  for (auto [from, to] : fields) {
    if (*from) *to = utf8_replace_invalid(**from);
  }
  auto processed = process_init(clean, InitType::kUrl);
  if (!processed) return false;
  const auto& c = compiled_->components;
  return c[kProtocol].matches(*processed->protocol) && c[kUsername].matches(*processed->username) &&
         c[kPassword].matches(*processed->password) && c[kHostname].matches(*processed->hostname) &&
         c[kPort].matches(*processed->port) && c[kPathname].matches(*processed->pathname) &&
         c[kSearch].matches(*processed->search) && c[kHash].matches(*processed->hash);
}

// Each getter returns its component's generated pattern string, which create() has already filled.
const std::string& UrlPattern::protocol() const { return compiled_->components[kProtocol].pattern; }
const std::string& UrlPattern::username() const { return compiled_->components[kUsername].pattern; }
const std::string& UrlPattern::password() const { return compiled_->components[kPassword].pattern; }
const std::string& UrlPattern::hostname() const { return compiled_->components[kHostname].pattern; }
const std::string& UrlPattern::port() const { return compiled_->components[kPort].pattern; }
const std::string& UrlPattern::pathname() const { return compiled_->components[kPathname].pattern; }
const std::string& UrlPattern::search() const { return compiled_->components[kSearch].pattern; }
const std::string& UrlPattern::hash() const { return compiled_->components[kHash].pattern; }

bool UrlPattern::has_regexp_groups() const {
  for (const auto& c : compiled_->components) {
    if (c.has_regexp_groups) return true;
  }
  return false;
}

// No base URL is accepted here, so a source without a scheme is always an error.
Result<UrlPattern> compile_remote_pattern(std::string_view source) {
  const std::string text = utf8_replace_invalid(source);
  auto init = parse_constructor_string(text);
  if (!init) return std::move(init).take_error();
  if (!init->protocol) return fail("invalid URL pattern: \"" + text + "\" names no scheme");
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  // This gives the empty port rather than the "*" that create() would otherwise fill in, so a
  // host-only remote pattern accepts only an empty port.
  if (init->hostname && !init->port) init->port = "";
  return UrlPattern::create(text, *init, {});
}

}  // namespace corlith
