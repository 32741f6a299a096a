// From a constructor string or a set of component values to the eight component patterns:
// the constructor-string reader, base-URL inheritance and the components' canonical forms.
#include <array>

#include "corlith/url/url.hpp"
#include "corlith/url/url_detail.hpp"
#include "corlith/url/url_pattern_detail.hpp"

namespace corlith::url_pattern_detail {
namespace {

using url_detail::EncodeSet;

// --- Constructor string ---------------------------------------------------------------------

enum class State {
  // kInit lasts until a protocol suffix or the end is seen. kAuthority only scans ahead, then
  // rewinds into kUsername or kHostname. kDone is set once, at the end token.
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone
};

// kInit, kAuthority and kDone have no field, so leaving them stores nothing.
std::optional<std::string>* field(UrlPatternInit& init, State state) {
  switch (state) {
    case State::kProtocol:
      return &init.protocol;
    case State::kUsername:
      return &init.username;
    case State::kPassword:
      return &init.password;
    case State::kHostname:
      return &init.hostname;
    case State::kPort:
      return &init.port;
    case State::kPathname:
      return &init.pathname;
    case State::kSearch:
      return &init.search;
    case State::kHash:
      return &init.hash;
    default:
      return nullptr;
  }
}

// Walks the lenient tokens once, slicing component texts out of `input` by token offset.
// `component_start` is the first token of the current component. Each iteration resets
// `token_increment` to 1; rewind and change_state set it to 0, so the token they position at is
// read next rather than skipped.
struct ConstructorParser {
  std::string_view input;
  std::vector<Token> tokens;
  UrlPatternInit result;
  std::size_t component_start = 0;
  std::size_t token_index = 0;
  std::size_t token_increment = 1;
  int group_depth = 0;
  int ipv6_bracket_depth = 0;
  bool protocol_matches_special_scheme = false;
  State state = State::kInit;

  // Indexes past the end resolve to the last token, so lookahead such as token_index + 2 needs no
  // bounds check; `tokens` must not be empty.
  const Token& safe_token(std::size_t i) const {
    return i < tokens.size() ? tokens[i] : tokens.back();
  }

  // Only literal tokens count, so a ':' that belongs to a name or regexp token never ends a
  // component.
  bool is_non_special_pattern_char(std::size_t i, std::string_view value) const {
    const Token& t = safe_token(i);
    if (t.value != value) return false;
    return t.type == TokenType::kChar || t.type == TokenType::kEscapedChar ||
           t.type == TokenType::kInvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index, ":"); }
  bool is_next_authority_slashes() const {
    return is_non_special_pattern_char(token_index + 1, "/") &&
           is_non_special_pattern_char(token_index + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index, "/"); }
  // A literal '?' always starts the search. A modifier '?' does too, unless it follows a name,
  // regexp, group close or asterisk, where it makes that part optional. In "/foo?x" it starts the
  // search; in "/:id?" it is a modifier. The first lookup is unclamped and relies on token_index
  // being in range.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index, "?")) return true;
    if (tokens[token_index].value != "?") return false;
    if (token_index == 0) return true;
    const TokenType previous = safe_token(token_index - 1).type;
    return !(previous == TokenType::kName || previous == TokenType::kRegexp ||
             previous == TokenType::kClose || previous == TokenType::kAsterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index, "#"); }
  bool is_group_open() const { return tokens[token_index].type == TokenType::kOpen; }
  bool is_group_close() const { return tokens[token_index].type == TokenType::kClose; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index, "]"); }

  // The text runs from the start token's offset up to, but not including, the current token.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start).index;
    const std::size_t end = tokens[token_index].index;
    return std::string(input.substr(start, end - start));
  }

  // Goes back to the start of the component so that a new state rereads the same tokens.
  void rewind() {
    token_index = component_start;
    token_increment = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state = s;
  }

  // Stores the finished component, fills components that the jump leaves out, skips the separator
  // tokens, and starts the next component.
  void change_state(State new_state, std::size_t skip) {
    if (auto* f = field(result, state)) *f = make_component_string();
    if (state != State::kInit && new_state != State::kDone) {
      const bool before_host = state == State::kProtocol || state == State::kAuthority ||
                               state == State::kUsername || state == State::kPassword;
      const bool before_path = before_host || state == State::kHostname || state == State::kPort;
      if (before_host &&
          (new_state == State::kPort || new_state == State::kPathname ||
           new_state == State::kSearch || new_state == State::kHash) &&
          !result.hostname) {
        result.hostname = "";
      }
      if (before_path && (new_state == State::kSearch || new_state == State::kHash) &&
          !result.pathname) {
        result.pathname = protocol_matches_special_scheme ? "/" : "";
      }
      if ((before_path || state == State::kPathname) && new_state == State::kHash &&
          !result.search) {
        result.search = "";
      }
    }
    state = new_state;
    token_index += skip;
    component_start = token_index;
    token_increment = 0;
  }

  // Compiles the protocol text read so far; an invalid protocol pattern aborts the parse with that
  // error.
  Status compute_protocol_matches_special_scheme() {
    auto matches = protocol_pattern_matches_special_scheme(make_component_string());
    if (!matches) return std::move(matches).take_error();
    protocol_matches_special_scheme = *matches;
    return {};
  }

  Status run() {
    while (token_index < tokens.size()) {
      token_increment = 1;
      if (tokens[token_index].type == TokenType::kEnd) {
        if (state == State::kInit) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          token_index += token_increment;
          continue;
        }
        if (state == State::kAuthority) {
          rewind_and_set_state(State::kHostname);
          token_index += token_increment;
          continue;
        }
        change_state(State::kDone, 0);
        break;
      }
      // Inside {...} every token is skipped, so separators within a group never change component.
      // The closing token still reaches the state switch below.
      if (group_depth > 0) {
        if (is_group_close()) {
          --group_depth;
        } else {
          token_index += token_increment;
          continue;
        }
      }
      if (is_group_open()) {
        ++group_depth;
        token_index += token_increment;
        continue;
      }
      switch (state) {
        case State::kInit:
          // The text before this ':' was a protocol, so parsing restarts from the first token in
          // kProtocol.
          if (is_protocol_suffix()) rewind_and_set_state(State::kProtocol);
          break;
        case State::kProtocol:
          if (is_protocol_suffix()) {
            if (auto s = compute_protocol_matches_special_scheme(); !s) return s;
            State next = State::kPathname;
            std::size_t skip = 1;
            if (is_next_authority_slashes()) {
              next = State::kAuthority;
              skip = 3;
            } else if (protocol_matches_special_scheme) {
              next = State::kAuthority;
            }
            change_state(next, skip);
          }
          break;
        case State::kAuthority:
          // Finding '@' means the authority has credentials. Finding a path, search or hash start
          // first means it has none.
          if (is_identity_terminator()) {
            rewind_and_set_state(State::kUsername);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::kHostname);
          }
          break;
        case State::kUsername:
          if (is_password_prefix()) {
            change_state(State::kPassword, 1);
          } else if (is_identity_terminator()) {
            change_state(State::kHostname, 1);
          }
          break;
        case State::kPassword:
          if (is_identity_terminator()) change_state(State::kHostname, 1);
          break;
        case State::kHostname:
          // Brackets are counted so that the colons of "[::1]:8080" do not end the hostname; only
          // the ':' after ']' starts the port.
          if (is_ipv6_open()) {
            ++ipv6_bracket_depth;
          } else if (is_ipv6_close()) {
            --ipv6_bracket_depth;
          } else if (is_port_prefix() && ipv6_bracket_depth == 0) {
            change_state(State::kPort, 1);
          } else if (is_pathname_start()) {
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPort:
          if (is_pathname_start()) {
            change_state(State::kPathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kPathname:
          if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else if (is_hash_prefix()) {
            change_state(State::kHash, 1);
          }
          break;
        case State::kSearch:
          if (is_hash_prefix()) change_state(State::kHash, 1);
          break;
        case State::kHash:
        case State::kDone:
          break;
      }
      token_index += token_increment;
    }
    // A parsed host with no port gets the empty port, so only URLs without a port match it.
    if (result.hostname && !result.port) result.port = "";
    return {};
  }
};

// --- Component values -----------------------------------------------------------------------

std::string escape_base_url_string(std::string_view input, InitType type) {
  if (type != InitType::kPattern) return std::string(input);
  return escape_pattern_string(input);
}

// For patterns, an escaped or grouped slash such as "\/" or "{/" also counts as leading.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::kUrl) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// An absent or empty protocol is canonicalised as special.
bool is_special_or_empty(const std::optional<std::string>& protocol) {
  return !protocol || protocol->empty() || url_detail::is_special_scheme(*protocol);
}

Result<std::string> canonicalize_port_for(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  auto port = url_detail::canonical_port(value, protocol);
  if (!port) return fail("invalid URL pattern: bad port \"" + std::string(value) + "\"");
  return std::move(*port);
}

// For non-special schemes, the hostname is canonicalised in its opaque form.
Result<std::string> canonicalize_opaque_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto host = url_detail::canonical_hostname(value, false);
  if (!host) return fail("invalid URL pattern: bad hostname \"" + std::string(value) + "\"");
  return std::move(*host);
}

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, Policy::kLenient);
  if (!tokens) return std::move(tokens).take_error();
  // The parser starts with empty results and every index at zero.
  ConstructorParser parser{input, std::move(*tokens), {}};
  if (auto s = parser.run(); !s) return std::move(s).take_error();
  return std::move(parser.result);
}

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  // URL inputs start with every field "", so test can dereference them all. Pattern fields stay
  // absent unless set below, and create turns them into "*".
  if (type == InitType::kUrl) {
    result.protocol = result.username = result.password = result.hostname = result.port =
        result.pathname = result.search = result.hash = "";
  }
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse_url(*init.base_url);
    if (!parsed) return fail("invalid URL pattern: bad base URL \"" + *init.base_url + "\"");
    base = std::move(*parsed);
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(),
               o = init.port.has_value(), u = init.username.has_value(),
               w = init.password.has_value(), path = init.pathname.has_value(),
               s = init.search.has_value(), f = init.hash.has_value();
    if (!p) result.protocol = escape_base_url_string(base->scheme(), type);
    if (type != InitType::kPattern && !p && !h && !o && !u) {
      result.username = escape_base_url_string(base->username(), type);
    }
    if (type != InitType::kPattern && !p && !h && !o && !u && !w) {
      result.password = escape_base_url_string(base->password(), type);
    }
    if (!p && !h) result.hostname = escape_base_url_string(base->hostname(), type);
    if (!p && !h && !o) result.port = escape_base_url_string(base->port(), type);
    if (!p && !h && !o && !path) result.pathname = escape_base_url_string(base->pathname(), type);
    if (!p && !h && !o && !path && !s) {
      result.search = escape_base_url_string(base->query().value_or(""), type);
    }
    if (!p && !h && !o && !path && !s && !f) {
      result.hash = escape_base_url_string(base->fragment().value_or(""), type);
    }
  }
  const bool pattern = type == InitType::kPattern;
  if (init.protocol) {
    std::string stripped = *init.protocol;
    // One trailing colon is dropped, so "https:" becomes "https".
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (pattern) {
      result.protocol = std::move(stripped);
    } else {
      auto canonical = canonicalize_protocol(stripped);
      if (!canonical) return std::move(canonical).take_error();
      result.protocol = std::move(*canonical);
    }
  }
  if (init.username) {
    if (pattern) {
      result.username = *init.username;
    } else {
      auto canonical = canonicalize_username(*init.username);
      if (!canonical) return std::move(canonical).take_error();
      result.username = std::move(*canonical);
    }
  }
  if (init.password) {
    if (pattern) {
      result.password = *init.password;
    } else {
      auto canonical = canonicalize_password(*init.password);
      if (!canonical) return std::move(canonical).take_error();
      result.password = std::move(*canonical);
    }
  }
  if (init.hostname) {
    if (pattern) {
      result.hostname = *init.hostname;
    } else {
      // Decided by the protocol already resolved above, whether given or inherited from the base
      // URL.
      auto canonical = is_special_or_empty(result.protocol)
                           ? canonicalize_hostname(*init.hostname)
                           : canonicalize_opaque_hostname(*init.hostname);
      if (!canonical) return std::move(canonical).take_error();
      result.hostname = std::move(*canonical);
    }
  }
  if (init.port) {
    if (pattern) {
      result.port = *init.port;
    } else {
      auto canonical = canonicalize_port_for(*init.port, result.protocol.value_or(""));
      if (!canonical) return std::move(canonical).take_error();
      result.port = std::move(*canonical);
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is resolved against the base's directory: with base "/a/b" and "c", the
    // result is "/a/c". For patterns, the base path is escaped first.
    if (base && !base->pathname().empty() && base->pathname()[0] == '/' &&
        !is_absolute_pathname(pathname, type)) {
      const std::string base_path = escape_base_url_string(base->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = std::move(pathname);
    } else {
      auto canonical = is_special_or_empty(result.protocol)
                           ? canonicalize_pathname(pathname)
                           : canonicalize_opaque_pathname(pathname);
      if (!canonical) return std::move(canonical).take_error();
      result.pathname = std::move(*canonical);
    }
  }
  if (init.search) {
    std::string stripped = *init.search;
    if (!stripped.empty() && stripped[0] == '?') stripped.erase(0, 1);
    if (pattern) {
      result.search = std::move(stripped);
    } else {
      auto canonical = canonicalize_search(stripped);
      if (!canonical) return std::move(canonical).take_error();
      result.search = std::move(*canonical);
    }
  }
  if (init.hash) {
    std::string stripped = *init.hash;
    if (!stripped.empty() && stripped[0] == '#') stripped.erase(0, 1);
    if (pattern) {
      result.hash = std::move(stripped);
    } else {
      auto canonical = canonicalize_hash(stripped);
      if (!canonical) return std::move(canonical).take_error();
      result.hash = std::move(*canonical);
    }
  }
  return result;
}

// --- Encoding callbacks ---------------------------------------------------------------------

Result<std::string> canonicalize_protocol(std::string_view value) {
  // The value is checked by parsing it as the scheme of a throwaway URL and reading the scheme
  // back; a value that cannot stand as a scheme fails.
  if (value.empty()) return std::string();
  auto url = parse_url(std::string(value) + "://dummy.invalid/");
  if (!url) return fail("invalid URL pattern: bad protocol \"" + std::string(value) + "\"");
  return url->scheme();
}

// Percent-encodes with the userinfo set and has no failure path.
Result<std::string> canonicalize_username(std::string_view value) {
  std::string out;
  url_detail::percent_encode_append(out, value, EncodeSet::kUserinfo);
  return out;
}

Result<std::string> canonicalize_password(std::string_view value) {
  return canonicalize_username(value);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  auto host = url_detail::canonical_hostname(value, true);
  if (!host) return fail("invalid URL pattern: bad hostname \"" + std::string(value) + "\"");
  return std::move(*host);
}

// Accepts only hex digits, brackets and colons, and lowercases them: "[::ABC]" becomes "[::abc]",
// while "[::g]" fails.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!url_detail::is_ascii_hex(c) && c != '[' && c != ']' && c != ':') {
      return fail("invalid URL pattern: bad IPv6 hostname \"" + std::string(value) + "\"");
    }
    out += url_detail::ascii_lower(c);
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value) {
  return canonicalize_port_for(value, "");
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A relative piece gets "/-" prepended so that it is canonicalised as an absolute path; the two
  // added characters are then cut off. For example, "foo" becomes "/-foo", which is canonicalised
  // and returned as "foo".
  const bool leading_slash = value[0] == '/';
  const std::string modified =
      (leading_slash ? std::string() : std::string("/-")) + std::string(value);
  auto path = url_detail::canonical_pathname(modified);
  if (!path) return fail("invalid URL pattern: bad pathname \"" + std::string(value) + "\"");
  return leading_slash ? std::move(*path) : path->substr(2);
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  // Empty stays empty. Otherwise the opaque-path form is used, with no segment handling.
  if (value.empty()) return std::string();
  auto path = url_detail::canonical_opaque_pathname(value);
  if (!path) return fail("invalid URL pattern: bad pathname \"" + std::string(value) + "\"");
  return std::move(*path);
}

Result<std::string> canonicalize_search(std::string_view value) {
  // Empty stays empty, since a search pattern often holds only a wildcard or fixed fragment.
  if (value.empty()) return std::string();
  auto search = url_detail::canonical_search(value);
  if (!search) return fail("invalid URL pattern: bad search \"" + std::string(value) + "\"");
  return std::move(*search);
}

Result<std::string> canonicalize_hash(std::string_view value) {
  // Same pattern as search: empty passes through, and other values get the fragment form or an
  // error.
  if (value.empty()) return std::string();
  auto hash = url_detail::canonical_hash(value);
  if (!hash) return fail("invalid URL pattern: bad hash \"" + std::string(value) + "\"");
  return std::move(*hash);
}

}  // namespace corlith::url_pattern_detail
