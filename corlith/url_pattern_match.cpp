// Matching one component.
//
// A component is matched by a walk over the set of offsets that the parts so far can end at:
// linear per part for fixed text, named groups and wildcards, with no recursion and no
// backtracking, and it answers exactly what the standard's generated regular expression would.
// A regexp group is tried with std::regex on every span from a reachable offset; std::regex
// recurses per character and costs a call per span, so components with regexp groups see
// bounded input only.
#include <regex>

#include "corlith/url_detail.hpp"
#include "corlith/url_pattern_detail.hpp"

namespace corlith::url_pattern_detail {
namespace {

// Longest text that a component with a regexp group is matched against; longer text does not
// match it.
constexpr std::size_t kRegexpInputLimit = 512;

}  // namespace

// The standard's regular expression for the parts, in the dialect std::regex reads.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  const std::string segment =
      options.delimiter.empty() ? std::string("[\\s\\S]+?") : "[^" + escape_regexp_string(options.delimiter) + "]+?";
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
    std::string value = part.value;
    if (part.type == PartType::kSegmentWildcard) value = segment;
    if (part.type == PartType::kFullWildcard) value = "[^\\n\\r]*";
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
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
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == Modifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return result;
}

// --- The walk over positions ----------------------------------------------------------------

namespace {

using Positions = std::vector<char>;  // reachable[i]: the parts so far can end at offset i

bool any(const Positions& s) {
  for (char c : s) {
    if (c) return true;
  }
  return false;
}

char fold(char c, bool ignore_case) { return ignore_case ? url_detail::ascii_lower(c) : c; }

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
  Positions out(from.size(), 0);
  bool active = false;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (from[i]) active = true;
    if (active) out[i] = 1;
    if (i < input.size() && (input[i] == '\n' || input[i] == '\r')) active = false;
  }
  return out;
}

// Every span from a reachable offset that the group's expression matches whole.
Positions step_regexp(const Positions& from, std::string_view input, const std::regex& re) {
  Positions out(from.size(), 0);
  for (std::size_t p = 0; p <= input.size(); ++p) {
    if (!from[p]) continue;
    for (std::size_t e = p; e <= input.size(); ++e) {
      if (!out[e] && std::regex_match(input.begin() + p, input.begin() + e, re)) out[e] = 1;
    }
  }
  return out;
}

void unite(Positions& into, const Positions& other) {
  for (std::size_t i = 0; i < into.size(); ++i) into[i] = into[i] || other[i];
}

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

}  // namespace

bool walk_matches(const std::vector<Part>& parts, const Options& options, std::string_view input) {
  const bool icase = options.ignore_case;
  Positions s(input.size() + 1, 0);
  s[0] = 1;
  for (const Part& part : parts) {
    if (part.type == PartType::kFixedText) {
      s = apply_modifier(s, part.modifier, [&](const Positions& f) { return step_literal(f, input, part.value, icase); });
    } else {
      const auto value = [&](const Positions& f) {
        switch (part.type) {
          case PartType::kSegmentWildcard:
            return step_segment(f, input, options.delimiter);
          case PartType::kRegexp:
            return step_regexp(f, input, *part.regex);
          default:
            return step_full(f, input);
        }
      };
      const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
      if (part.prefix.empty() && part.suffix.empty()) {
        s = apply_modifier(s, part.modifier, value);
      } else if (single) {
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
        s = apply_modifier(s, part.modifier == Modifier::kZeroOrMore ? Modifier::kOptional : Modifier::kNone, body);
      }
    }
    if (!any(s)) return false;
  }
  return s[input.size()] != 0;
}

bool match_component(const std::vector<Part>& parts, const Options& options, std::string_view input) {
  // The common forms need no walk: nothing, fixed text, and a wildcard after fixed text.
  const auto same = [&](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (fold(a[i], options.ignore_case) != fold(b[i], options.ignore_case)) return false;
    }
    return true;
  };
  if (parts.empty()) return input.empty();
  bool all_fixed = true, has_regexp = false;
  for (const Part& part : parts) {
    all_fixed = all_fixed && part.type == PartType::kFixedText && part.modifier == Modifier::kNone;
    has_regexp = has_regexp || part.type == PartType::kRegexp;
  }
  if (all_fixed) {
    std::size_t at = 0;
    for (const Part& part : parts) {
      if (input.size() - at < part.value.size() || !same(input.substr(at, part.value.size()), part.value)) {
        return false;
      }
      at += part.value.size();
    }
    return at == input.size();
  }
  const Part& first = parts[0];
  if (parts.size() == 1 && first.type == PartType::kFullWildcard && first.modifier == Modifier::kNone &&
      first.suffix.empty()) {
    return input.size() >= first.prefix.size() && same(input.substr(0, first.prefix.size()), first.prefix) &&
           input.find_first_of("\n\r", first.prefix.size()) == std::string_view::npos;
  }
  if (has_regexp && input.size() > kRegexpInputLimit) return false;
  try {
    return walk_matches(parts, options, input);
  } catch (const std::regex_error&) {
    return false;  // std::regex gave up (complexity); refuse rather than guess
  }
}

}  // namespace corlith::url_pattern_detail
