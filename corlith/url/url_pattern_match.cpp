// Matching one component.
//
// A component is matched by a walk over the set of offsets that the parts so far can end at:
// linear per part for fixed text, named groups and wildcards, with no recursion and no
// backtracking, and it answers exactly what the standard's generated regular expression would.
// A regexp group is tried with std::regex on every span from a reachable offset; std::regex
// recurses per character and costs a call per span, so components with regexp groups see
// bounded input only.
#include <algorithm>
#include <iterator>
#include <regex>

#include "corlith/url/url_detail.hpp"
#include "corlith/url/url_pattern_detail.hpp"

namespace corlith::url_pattern_detail {
namespace {

// Longest text that a component with a regexp group is matched against; longer text does not
// match it.
constexpr std::size_t kRegexpInputLimit = 512;

}  // namespace

// The standard's regular expression for the parts, in the dialect std::regex reads.
std::string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  const std::string segment = options.delimiter.empty()
                                  ? std::string("[\\s\\S]+?")
                                  : "[^" + escape_regexp_string(options.delimiter) + "]+?";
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
    result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
              suffix + ")";
    if (part.modifier == Modifier::kZeroOrMore) result += "?";
  }
  result += "$";
  return result;
}

// --- The walk over positions ----------------------------------------------------------------

namespace {

// Offsets that the parts so far can end at, ascending, each once. Every step maps offsets to
// offsets at or after them, and visits each input character a bounded number of times.
using Offsets = std::vector<std::size_t>;

char fold(char c, bool ignore_case) { return ignore_case ? url_detail::ascii_lower(c) : c; }

Offsets merge(const Offsets& a, const Offsets& b) {
  Offsets out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

struct Walk {
  std::string_view input;
  const Options& options;

  Offsets literal(const Offsets& from, std::string_view text) const {
    Offsets out;
    for (std::size_t p : from) {
      if (input.size() - p < text.size()) break;
      bool same = true;
      for (std::size_t k = 0; k < text.size() && same; ++k) {
        same = fold(input[p + k], options.ignore_case) == fold(text[k], options.ignore_case);
      }
      if (same) out.push_back(p + text.size());
    }
    return out;
  }

  // Runs of characters up to the first `stop`: one or more of them (segment) or any number
  // (full). A start inside the previous start's run adds nothing new, so each run is walked once.
  template <class Stop>
  Offsets runs(const Offsets& from, bool at_least_one, Stop stop) const {
    Offsets out;
    bool have_previous = false;
    std::size_t previous_end = 0;
    for (std::size_t p : from) {
      if (have_previous && p <= previous_end) continue;
      std::size_t q = p;
      while (q < input.size() && !stop(input[q])) ++q;
      for (std::size_t e = at_least_one ? p + 1 : p; e <= q; ++e) out.push_back(e);
      have_previous = true;
      previous_end = q;
    }
    return out;
  }

  Offsets segment(const Offsets& from) const {
    const std::string& delimiter = options.delimiter;
    return runs(from, true, [&](char c) { return !delimiter.empty() && c == delimiter[0]; });
  }

  // Any run of characters without a line break.
  Offsets full(const Offsets& from) const {
    return runs(from, false, [](char c) { return c == '\n' || c == '\r'; });
  }

  // Every span from a reachable offset that the group's expression matches whole.
  Offsets regexp(const Offsets& from, const std::regex& re) const {
    std::vector<char> reached(input.size() + 1, 0);
    Offsets out;
    for (std::size_t p : from) {
      for (std::size_t e = p; e <= input.size(); ++e) {
        if (!reached[e] && std::regex_match(input.begin() + p, input.begin() + e, re)) {
          reached[e] = 1;
          out.push_back(e);
        }
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Zero or more applications of `step`; each offset is stepped from once.
  template <class Step>
  Offsets repeat(const Offsets& from, Step step) const {
    std::vector<char> seen(input.size() + 1, 0);
    for (std::size_t p : from) seen[p] = 1;
    Offsets frontier = from;
    while (!frontier.empty()) {
      Offsets fresh;
      for (std::size_t e : step(frontier)) {
        if (!seen[e]) {
          seen[e] = 1;
          fresh.push_back(e);
        }
      }
      frontier = std::move(fresh);
    }
    Offsets all;
    for (std::size_t e = 0; e < seen.size(); ++e) {
      if (seen[e]) all.push_back(e);
    }
    return all;
  }

  template <class Step>
  Offsets modify(const Offsets& from, Modifier modifier, Step step) const {
    switch (modifier) {
      case Modifier::kNone:
        return step(from);
      case Modifier::kOptional:
        return merge(step(from), from);
      case Modifier::kZeroOrMore:
        return repeat(from, step);
      case Modifier::kOneOrMore:
        return repeat(step(from), step);
    }
    return from;
  }

  Offsets part(const Offsets& from, const Part& part) const {
    if (part.type == PartType::kFixedText) {
      return modify(from, part.modifier, [&](const Offsets& f) { return literal(f, part.value); });
    }
    const auto value = [&](const Offsets& f) {
      switch (part.type) {
        case PartType::kSegmentWildcard:
          return segment(f);
        case PartType::kRegexp:
          return regexp(f, *part.regex);
        default:
          return full(f);
      }
    };
    if (part.prefix.empty() && part.suffix.empty()) return modify(from, part.modifier, value);
    if (part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional) {
      return modify(from, part.modifier, [&](const Offsets& f) {
        return literal(value(literal(f, part.prefix)), part.suffix);
      });
    }
    // prefix value (suffix prefix value)* suffix, all of it optional for "*".
    const auto body = [&](const Offsets& f) {
      const Offsets more = repeat(value(literal(f, part.prefix)), [&](const Offsets& g) {
        return value(literal(literal(g, part.suffix), part.prefix));
      });
      return literal(more, part.suffix);
    };
    return modify(
        from, part.modifier == Modifier::kZeroOrMore ? Modifier::kOptional : Modifier::kNone, body);
  }
};

}  // namespace

bool walk_matches(const std::vector<Part>& parts, const Options& options, std::string_view input) {
  const Walk walk{input, options};
  Offsets reached = {0};
  for (const Part& part : parts) {
    reached = walk.part(reached, part);
    if (reached.empty()) return false;
  }
  return reached.back() == input.size();
}

bool match_component(const std::vector<Part>& parts, const Options& options,
                     std::string_view input) {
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
      if (input.size() - at < part.value.size() ||
          !same(input.substr(at, part.value.size()), part.value)) {
        return false;
      }
      at += part.value.size();
    }
    return at == input.size();
  }
  const Part& first = parts[0];
  if (parts.size() == 1 && first.type == PartType::kFullWildcard &&
      first.modifier == Modifier::kNone && first.suffix.empty()) {
    return input.size() >= first.prefix.size() &&
           same(input.substr(0, first.prefix.size()), first.prefix) &&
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
