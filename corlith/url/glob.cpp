/*
 * Each pattern becomes a list of tokens, one per unit of text (a whole UTF-8 sequence): a literal,
 * a one-unit wildcard, or a run wildcard that may be limited to host-name characters. Label and
 * URL syntaxes differ only in which units become wildcards, and both are checked by match_tokens,
 * which keeps the set of pattern positions reachable after each unit instead of backtracking.
 * path_glob_match repeats that walk one level up, matching pattern components against path names,
 * with "**" acting as a run over whole names.
 */
#include "corlith/url/glob.hpp"

#include <vector>

namespace corlith {
namespace {

// One unit of text: a whole UTF-8 sequence, so "?" never splits a character.
// Continuation bytes join only a lead byte; stray ones stand alone.
std::size_t unit_length(std::string_view text, std::size_t at) {
  // Bytes below 0xC0 are ASCII or stray continuation bytes and count alone; a lead byte takes up
  // to three continuation bytes, so C3 A9 ("é") is one unit of length 2.
  if (static_cast<unsigned char>(text[at]) < 0xC0) return 1;
  std::size_t n = 1;
  while (n < 4 && at + n < text.size() &&
         (static_cast<unsigned char>(text[at + n]) & 0xC0) == 0x80) {
    ++n;
  }
  return n;
}

enum class TokenKind { literal, any_one, any_run };

struct Token {
  TokenKind kind = TokenKind::literal;
  std::string_view text;   // the literal unit
  bool host_only = false;  // a run limited to host-name characters
};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_units(std::string_view a, std::string_view b, bool fold_case) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_case ? ascii_lower(a[i]) != ascii_lower(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

bool is_host_unit(std::string_view unit) {
  if (unit.size() != 1) return false;
  const char c = unit[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Runs the pattern as a set of live positions over the text, one unit at a time: linear in
// the text for any number of runs, with no backtracking blow-up.
bool match_tokens(const std::vector<Token>& tokens, std::string_view text, bool fold_case) {
  // live[i] means the first i tokens can match the text read so far; index tokens.size() means the
  // whole pattern has.
  std::vector<char> live(tokens.size() + 1, 0);
  std::vector<char> next(tokens.size() + 1, 0);
  // A run may match nothing, so a live run also makes the next position live; scanning upwards
  // passes this along a chain of consecutive runs in one sweep.
  auto close = [&](std::vector<char>& set) {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (set[i] && tokens[i].kind == TokenKind::any_run) set[i + 1] = 1;
    }
  };
  live[0] = 1;
  close(live);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = unit_length(text, at);
    const std::string_view unit = text.substr(at, n);
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!live[i]) continue;
      const Token& t = tokens[i];
      switch (t.kind) {
        case TokenKind::literal:
          if (equal_units(t.text, unit, fold_case)) next[i + 1] = 1, any = true;
          break;
        case TokenKind::any_one:
          next[i + 1] = 1, any = true;
          break;
        case TokenKind::any_run:
          // A run consumes the unit and stays at its own position, so it can go on taking units.
          if (!t.host_only || is_host_unit(unit)) next[i] = 1, any = true;
          break;
      }
    }
    if (!any) return false;
    close(next);
    live.swap(next);
    at += n;
  }
  // Example: "a*b" on "axb". Start {0}, closed to {0}. "a" gives {1}, closed {1,2}. "x": the run
  // keeps {1} and "b" fails, closed {1,2}. "b" gives {1} and {3}, closed {1,2,3}. live[3] is set,
  // so it matches. Empty text matches only when the closure of {0} reaches the end, that is when
  // every token is a run.
  return live[tokens.size()] != 0;
}

std::vector<Token> label_tokens(std::string_view pattern) {
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t n = unit_length(pattern, at);
    const std::string_view unit = pattern.substr(at, n);
    if (unit == "*") {
      tokens.push_back({TokenKind::any_run, {}, false});
    } else if (unit == "?") {
      tokens.push_back({TokenKind::any_one, {}, false});
    } else {
      tokens.push_back({TokenKind::literal, unit, false});
    }
    at += n;
  }
  return tokens;
}

std::vector<Token> url_tokens(std::string_view pattern) {
  // The host part: after "scheme://", up to the next "/".
  std::size_t host_begin = std::string_view::npos;
  std::size_t host_end = std::string_view::npos;
  if (const std::size_t sep = pattern.find("://"); sep != std::string_view::npos) {
    host_begin = sep + 3;
    host_end = pattern.find('/', host_begin);
    if (host_end == std::string_view::npos) host_end = pattern.size();
  }
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t n = unit_length(pattern, at);
    const std::string_view unit = pattern.substr(at, n);
    if (unit == "*") {
      // A star that ends the pattern may run past the host ("https://*").
      const bool in_host = host_begin != std::string_view::npos && at >= host_begin &&
                           at < host_end && at + 1 < pattern.size();
      tokens.push_back({TokenKind::any_run, {}, in_host});
    } else {
      tokens.push_back({TokenKind::literal, unit, false});
    }
    at += n;
  }
  return tokens;
}

// Tokens of one path-pattern component, and whether it begins with a literal ".".
std::vector<Token> name_tokens(std::string_view part, bool& leading_dot) {
  std::vector<Token> tokens;
  leading_dot = false;
  for (std::size_t at = 0; at < part.size();) {
    std::size_t n = unit_length(part, at);
    std::string_view unit = part.substr(at, n);
    // A backslash makes the next unit a literal, so "\*" matches only "*"; a backslash that ends
    // the component stays a literal backslash.
    if (unit == "\\" && at + 1 < part.size()) {
      at += 1;
      n = unit_length(part, at);
      tokens.push_back({TokenKind::literal, part.substr(at, n), false});
    } else if (unit == "*") {
      tokens.push_back({TokenKind::any_run, {}, false});
    } else if (unit == "?") {
      tokens.push_back({TokenKind::any_one, {}, false});
    } else {
      tokens.push_back({TokenKind::literal, unit, false});
    }
    // Set from the first token only, after any escape is resolved, so "\.x" also counts as
    // beginning with ".".
    if (tokens.size() == 1)
      leading_dot = tokens[0].kind == TokenKind::literal && tokens[0].text[0] == '.';
    at += n;
  }
  return tokens;
}

// Empty components are dropped, so "/a//b/" gives a and b.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

struct PathPart {
  bool globstar = false;
  bool leading_dot = false;
  std::vector<Token> tokens;
};

}  // namespace

bool label_glob_match(std::string_view pattern, std::string_view label) {
  // Labels are mostly literal ("main"): no tokens to build for those.
  if (pattern.find_first_of("*?") == std::string_view::npos) return pattern == label;
  return match_tokens(label_tokens(pattern), label, false);
}

bool url_glob_match(std::string_view pattern, std::string_view text) {
  return match_tokens(url_tokens(pattern), text, false);
}

bool path_glob_match(std::string_view pattern, std::string_view path, PathGlobOptions options) {
  const bool pattern_absolute = !pattern.empty() && pattern[0] == '/';
  const bool path_absolute = !path.empty() && path[0] == '/';
  if (pattern_absolute != path_absolute) return false;

  std::vector<PathPart> parts;
  for (std::string_view part : split_path(pattern)) {
    PathPart p;
    p.globstar = part == "**";
    if (!p.globstar) p.tokens = name_tokens(part, p.leading_dot);
    parts.push_back(std::move(p));
  }
  const std::vector<std::string_view> names = split_path(path);

  // Same live-set walk as for text, one path component at a time.
  std::vector<char> live(parts.size() + 1, 0);
  std::vector<char> next(parts.size() + 1, 0);
  auto close = [&](std::vector<char>& set) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (set[i] && parts[i].globstar) set[i + 1] = 1;
    }
  };
  live[0] = 1;
  close(live);
  for (std::string_view name : names) {
    const bool hidden = options.literal_leading_dot && name[0] == '.';
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (!live[i]) continue;
      const PathPart& p = parts[i];
      if (p.globstar) {
        // Like a run token, "**" consumes the name and stays live, while close lets it also match
        // zero names.
        if (!hidden) next[i] = 1, any = true;
      } else if ((!hidden || p.leading_dot) && match_tokens(p.tokens, name, options.ignore_case)) {
        next[i + 1] = 1, any = true;
      }
    }
    if (!any) return false;
    close(next);
    live.swap(next);
  }
  return live[parts.size()] != 0;
}

// Only "*", "?" and "\" gain a backslash; "/" stays, since split_path cuts pattern and path alike
// at it. "/a*b" becomes "/a\*b".
std::string escape_path_glob(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '*' || c == '?' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace corlith
