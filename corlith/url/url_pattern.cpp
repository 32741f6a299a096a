// Compiling the eight components of a pattern, and the pattern's public face.
#include "corlith/url/url_pattern.hpp"

#include <array>
#include <regex>

#include "corlith/base/utf8.hpp"
#include "corlith/url/url_detail.hpp"
#include "corlith/url/url_pattern_detail.hpp"

namespace corlith {
namespace url_pattern_detail {

// One compiled component: `pattern` is the canonical text regenerated from `parts`, `options` is
// what `matches` uses, and `has_regexp_groups` is true once any part is a regexp group.
struct Component {
  std::string pattern;
  std::vector<Part> parts;
  Options options;
  bool has_regexp_groups = false;

  // Delegates to match_component with this component's own parts and options, so the same parts
  // always match the same way.
  bool matches(std::string_view input) const;
};

// Instances are built only in UrlPattern::create and then held behind a shared_ptr to const, so
// copies of a UrlPattern share one set of components.
struct CompiledPattern {
  std::array<Component, 8>
      components;  // protocol, username, password, hostname, port, pathname, search, hash
};

namespace {

// The order must agree with `components`; create, both test overloads and the accessors all index
// the array through these names.
enum Index { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash };

// --- Regular expressions of regexp groups ---------------------------------------------------

bool is_syntax_character(char c) {
  return std::string_view("^$\\.*+?()[]{}|/").find(c) != std::string_view::npos;
}

// The standard compiles groups with the Unicode-sets flag; std::regex knows only the plain
// ECMAScript grammar. Refuse what the two read differently, what the flag makes an error, and
// what would see past the group's own span (anchors, boundaries, look-around).
Status check_regexp_group(std::string_view re) {
  // Two kinds of failure: `unsupported` for syntax that std::regex would read differently or that
  // could see past the group's span, and `invalid` for text that is malformed under the
  // Unicode-sets flag.
  const auto unsupported = [&](const char* what) {
    return fail(std::string("unsupported URL pattern syntax: ") + what + " in regexp group \"" +
                std::string(re) + "\"");
  };
  const auto invalid = [&] {
    return fail("invalid URL pattern: bad regexp group \"" + std::string(re) + "\"");
  };
  // Escapes and metacharacters mean different things inside [...], so every branch below depends
  // on this flag.
  bool in_class = false;
  for (std::size_t i = 0; i < re.size(); ++i) {
    const char c = re[i];
    if (c == '\\') {
      // A trailing lone backslash escapes nothing.
      if (i + 1 >= re.size()) return invalid();
      const char e = re[++i];
      if (e == 'p' || e == 'P' || e == 'k' || e == 'q')
        return unsupported("a property, name or string escape");
      if (e == 'u') {
        if (i + 1 < re.size() && re[i + 1] == '{') return unsupported("a code point escape");
        for (int k = 0; k < 4; ++k) {
          if (i + 1 >= re.size() || !url_detail::is_ascii_hex(re[i + 1])) return invalid();
          ++i;
        }
        continue;
      }
      // "\x" needs exactly two hex digits, so "\x4" is invalid.
      if (e == 'x') {
        for (int k = 0; k < 2; ++k) {
          if (i + 1 >= re.size() || !url_detail::is_ascii_hex(re[i + 1])) return invalid();
          ++i;
        }
        continue;
      }
      // A control escape takes exactly one ASCII letter, as in "\cJ".
      if (e == 'c') {
        if (i + 1 >= re.size() || !url_detail::is_ascii_alpha(re[i + 1])) return invalid();
        ++i;
        continue;
      }
      // Back references are refused outside a class and malformed inside one.
      if (e >= '1' && e <= '9') {
        if (in_class) return invalid();
        return unsupported("a back reference");
      }
      // "\0" is accepted only when no digit follows; "\01" is invalid.
      if (e == '0') {
        if (i + 1 < re.size() && url_detail::is_ascii_digit(re[i + 1])) return invalid();
        continue;
      }
      // Class escapes and control-character escapes mean the same in both grammars.
      if (std::string_view("dDsSwWfnrtv").find(e) != std::string_view::npos) continue;
      // Each group is matched on its own span, so nothing in it may look past the span's ends.
      if (!in_class && (e == 'b' || e == 'B')) return unsupported("a word boundary");
      // Inside a class "\b" is a backspace and "\-" a literal hyphen.
      if (in_class && (e == 'b' || e == '-')) continue;
      if (in_class && std::string_view("&!#%,:;<=>@`~").find(e) != std::string_view::npos) continue;
      if (is_syntax_character(e)) continue;
      // Anything else, such as "\a" or "\z", is an identity escape that the Unicode-sets flag
      // rejects.
      return invalid();
    }
    if (in_class) {
      // A ']' closes the class. An opening '[' or a doubled "&&" or "--" marks a set expression. A
      // single reserved character, or a doubled punctuator such as "..", is malformed. For
      // example, "[a&&b]" is unsupported and "[a(]" is invalid.
      if (c == ']') {
        in_class = false;
      } else if (c == '[' || (i + 1 < re.size() && re[i + 1] == c && (c == '&' || c == '-'))) {
        return unsupported("a nested class or set operation");
      } else if (std::string_view("(){}/|").find(c) != std::string_view::npos ||
                 (i + 1 < re.size() && re[i + 1] == c &&
                  std::string_view("&!#$%*+,.:;<=>?@^`~-").find(c) != std::string_view::npos)) {
        return invalid();  // reserved in a class under the Unicode-sets flag
      }
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        // The negating caret is skipped so that it is not checked as a class member, for example
        // as the first of a doubled "^^".
        if (i + 1 < re.size() && re[i + 1] == '^') ++i;
        break;
      case '(':
        // Plain capturing groups pass. After "(?" only ':' is allowed: "(?<" and "(?=" are
        // refused, and "(?i" is invalid.
        if (i + 1 < re.size() && re[i + 1] == '?') {
          if (i + 2 >= re.size()) return invalid();
          const char k = re[i + 2];
          if (k == '<') return unsupported("a named group or look-behind");
          if (k == '=' || k == '!') return unsupported("a look-ahead");
          if (k != ':') return invalid();
        }
        break;
      // Each group is matched on its own span, so an anchor would test that span's ends rather
      // than the component's.
      case '^':
      case '$':
        return unsupported("an anchor");
      // Outside a class, a stray closer is an error under the Unicode-sets flag.
      case ']':
      case '}':
        return invalid();
      // Only {n}, {n,} and {n,m} are accepted, and i jumps to the closing brace. For "a{2,5}" the
      // scan reads '2', the comma and '5', then stops on '}'. "{,3}" fails because it has no
      // leading digits.
      case '{': {
        // Only a well-formed quantifier may open a brace.
        std::size_t j = i + 1;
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
  // The class was never closed, as in "[abc".
  if (in_class) return invalid();
  return {};
}

// --- Components -----------------------------------------------------------------------------

Result<Component> compile_component(std::string_view input, EncodingCallback encode,
                                    const Options& options) {
  // The callback canonicalises each piece of fixed text for this component, so fixed parts are
  // stored in URL-canonical form.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return std::move(parts).take_error();
  Component c;
  c.parts = std::move(*parts);
  c.options = options;
  // The accessors return this regenerated text, not the caller's input.
  c.pattern = generate_pattern_string(c.parts, options);
  auto flags = std::regex::ECMAScript;
  if (options.ignore_case) flags |= std::regex::icase;
  // Each regexp part is checked before compiling and then compiled on its own, wrapped in a
  // non-capturing group so that "a|b" becomes "(?:a|b)".
  for (Part& part : c.parts) {
    if (part.type != PartType::kRegexp) continue;
    // Set before the check; if the check fails, the whole component is discarded along with the
    // flag.
    c.has_regexp_groups = true;
    if (auto s = check_regexp_group(part.value); !s) return std::move(s).take_error();
    try {
      part.regex = std::make_shared<const std::regex>("(?:" + part.value + ")", flags);
    } catch (const std::regex_error&) {
      return fail("invalid URL pattern: bad regexp group \"" + part.value + "\"");
    }
  }
  return c;
}

// The aggregates read delimiter, then prefix, then ignore_case. Hostnames split on '.' with no
// prefix, and pathnames split on '/' with '/' as the prefix. ignore_case is overwritten for
// pathnames in create.
const Options kDefaultOptions{};
const Options kHostnameOptions{".", "", false};
const Options kPathnameOptions{"/", "/", false};

// Matches the compiled protocol pattern against each special scheme name, so a pattern such as
// "http{s}?" counts because it matches "http".
bool matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

// An IPv6 pattern starts with '[' or with an escaped or grouped bracket ("\[" or "{["). An input
// shorter than two characters, even "[", returns false.
bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

bool Component::matches(std::string_view input) const {
  return match_component(parts, options, input);
}

// Compiles the protocol text on its own with default options; the constructor-string parser uses
// this to choose between authority and pathname.
Result<bool> protocol_pattern_matches_special_scheme(std::string_view protocol_pattern) {
  auto protocol = compile_component(protocol_pattern, canonicalize_protocol, kDefaultOptions);
  if (!protocol) return std::move(protocol).take_error();
  return matches_special_scheme(*protocol);
}

}  // namespace url_pattern_detail

using namespace url_pattern_detail;

Result<UrlPattern> UrlPattern::create(std::string source, const UrlPatternInit& init,
                                      UrlPatternOptions options) {
  // As a pattern, absent components stay absent unless the base URL supplies them.
  auto processed_or = process_init(init, InitType::kPattern);
  if (!processed_or) return std::move(processed_or).take_error();
  UrlPatternInit processed = std::move(*processed_or);
  // Every component still absent matches anything, for example a constructor string with no hash
  // gets hash "*".
  for (auto* f :
       {&processed.protocol, &processed.username, &processed.password, &processed.hostname,
        &processed.port, &processed.pathname, &processed.search, &processed.hash}) {
    if (!*f) *f = "*";
  }
  // Only literal special schemes qualify, because is_special_scheme sees the raw pattern text. For
  // "https" with port "443" the port becomes "", and "http{s}?" keeps its port as given.
  if (url_detail::is_special_scheme(*processed.protocol)) {
    const auto port = url_detail::default_port(*processed.protocol);
    if (port && *processed.port == std::to_string(*port)) processed.port = "";
  }

  auto compiled = std::make_shared<CompiledPattern>();
  auto& c = compiled->components;
  // Moves a successful compile into its slot, or passes the error up so that create returns on the
  // first failing component.
  const auto put = [](Component& slot, Result<Component> r) -> Status {
    if (!r) return std::move(r).take_error();
    slot = std::move(*r);
    return {};
  };
  if (auto s = put(c[kProtocol],
                   compile_component(*processed.protocol, canonicalize_protocol, kDefaultOptions));
      !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kUsername],
                   compile_component(*processed.username, canonicalize_username, kDefaultOptions));
      !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kPassword],
                   compile_component(*processed.password, canonicalize_password, kDefaultOptions));
      !s) {
    return std::move(s).take_error();
  }
  // The hostname's fixed text is canonicalised as IPv6 or as a normal host, depending on the shape
  // of the pattern text.
  const EncodingCallback host_encode = hostname_pattern_is_ipv6(*processed.hostname)
                                           ? canonicalize_ipv6_hostname
                                           : canonicalize_hostname;
  if (auto s =
          put(c[kHostname], compile_component(*processed.hostname, host_encode, kHostnameOptions));
      !s) {
    return std::move(s).take_error();
  }
  if (auto s =
          put(c[kPort], compile_component(*processed.port, canonicalize_port, kDefaultOptions));
      !s) {
    return std::move(s).take_error();
  }
  // The caller's ignore_case reaches only pathname, search and hash; protocol through port were
  // compiled case-sensitive above.
  Options compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // If the protocol pattern can match a special scheme, the pathname splits on '/'. Otherwise it
  // is treated as an opaque path with no delimiter or prefix.
  if (matches_special_scheme(c[kProtocol])) {
    Options path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    if (auto s = put(c[kPathname],
                     compile_component(*processed.pathname, canonicalize_pathname, path_options));
        !s) {
      return std::move(s).take_error();
    }
  } else if (auto s = put(c[kPathname],
                          compile_component(*processed.pathname, canonicalize_opaque_pathname,
                                            compile_options));
             !s) {
    return std::move(s).take_error();
  }
  if (auto s = put(c[kSearch],
                   compile_component(*processed.search, canonicalize_search, compile_options));
      !s) {
    return std::move(s).take_error();
  }
  if (auto s =
          put(c[kHash], compile_component(*processed.hash, canonicalize_hash, compile_options));
      !s) {
    return std::move(s).take_error();
  }
  UrlPattern pattern;
  pattern.source_ = std::move(source);
  pattern.compiled_ = std::move(compiled);
  return pattern;
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string) {
  return compile(constructor_string, std::nullopt, {});
}

Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                       std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  // Invalid UTF-8 is replaced before tokenizing, so token byte offsets and the stored source refer
  // to the same text.
  const std::string text = utf8_replace_invalid(constructor_string);
  auto init = parse_constructor_string(text);
  if (!init) return std::move(init).take_error();
  // Without a scheme, nothing but a base URL could supply the protocol.
  if (!base_url && !init->protocol) {
    return fail("invalid URL pattern: \"" + text + "\" names no scheme and has no base URL");
  }
  // process_init inherits components from this base for the ones the string leaves out.
  if (base_url) init->base_url = utf8_replace_invalid(*base_url);
  return create(text, *init, options);
}

// Only present fields are copied, after UTF-8 repair, so absent ones stay absent and create turns
// them into "*". The source stays empty.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  UrlPatternInit clean;
  const std::array<std::pair<const std::optional<std::string>*, std::optional<std::string>*>, 9>
      fields = {{
          {&init.protocol, &clean.protocol},
          {&init.username, &clean.username},
          {&init.password, &clean.password},
          {&init.hostname, &clean.hostname},
          {&init.port, &clean.port},
          {&init.pathname, &clean.pathname},
          {&init.search, &clean.search},
          {&init.hash, &clean.hash},
          {&init.base_url, &clean.base_url},
      }};
  for (auto [from, to] : fields) {
    if (*from) *to = utf8_replace_invalid(**from);
  }
  return create(std::string(), clean, options);
}

// Each URL component is compared directly, left to right, stopping at the first mismatch. An
// absent query or fragment is matched as "".
bool UrlPattern::test(const Url& url) const {
  const auto& c = compiled_->components;
  return c[kProtocol].matches(url.scheme()) && c[kUsername].matches(url.username()) &&
         c[kPassword].matches(url.password()) && c[kHostname].matches(url.hostname()) &&
         c[kPort].matches(url.port()) && c[kPathname].matches(url.pathname()) &&
         c[kSearch].matches(url.query().value_or("")) &&
         c[kHash].matches(url.fragment().value_or(""));
}

// Unlike the pattern path, a kUrl process_init starts every field at "", so the dereferences below
// always have a value. Any canonicalisation error makes the test false rather than an error.
bool UrlPattern::test(const UrlPatternInit& input) const {
  UrlPatternInit clean;
  const std::array<std::pair<const std::optional<std::string>*, std::optional<std::string>*>, 9>
      fields = {{
          {&input.protocol, &clean.protocol},
          {&input.username, &clean.username},
          {&input.password, &clean.password},
          {&input.hostname, &clean.hostname},
          {&input.port, &clean.port},
          {&input.pathname, &clean.pathname},
          {&input.search, &clean.search},
          {&input.hash, &clean.hash},
          {&input.base_url, &clean.base_url},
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

const std::string& UrlPattern::protocol() const { return compiled_->components[kProtocol].pattern; }
const std::string& UrlPattern::username() const { return compiled_->components[kUsername].pattern; }
const std::string& UrlPattern::password() const { return compiled_->components[kPassword].pattern; }
const std::string& UrlPattern::hostname() const { return compiled_->components[kHostname].pattern; }
const std::string& UrlPattern::port() const { return compiled_->components[kPort].pattern; }
const std::string& UrlPattern::pathname() const { return compiled_->components[kPathname].pattern; }
const std::string& UrlPattern::search() const { return compiled_->components[kSearch].pattern; }
const std::string& UrlPattern::hash() const { return compiled_->components[kHash].pattern; }

// True if any of the eight components holds a regexp group.
bool UrlPattern::has_regexp_groups() const {
  for (const auto& c : compiled_->components) {
    if (c.has_regexp_groups) return true;
  }
  return false;
}

Result<UrlPattern> compile_remote_pattern(std::string_view source) {
  const std::string text = utf8_replace_invalid(source);
  auto init = parse_constructor_string(text);
  if (!init) return std::move(init).take_error();
  // Unlike compile, there is no base URL here, so a scheme is always required.
  if (!init->protocol) return fail("invalid URL pattern: \"" + text + "\" names no scheme");
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  if (init->hostname && !init->port) init->port = "";
  return UrlPattern::create(text, *init, {});
}

}  // namespace corlith
