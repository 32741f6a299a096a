// URL patterns against the URL pattern test data, and the capability's two remote patterns.
#include "corlith/url/url_pattern.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "corlith/url/url_pattern_detail.hpp"
#include "testdata_path.hpp"

namespace {

using corlith::compile_remote_pattern;
using corlith::parse_url;
using corlith::Result;
using corlith::UrlPattern;
using corlith::UrlPatternInit;
using corlith::UrlPatternOptions;
using nlohmann::json;

// Casts to unsigned char first, because isxdigit on a negative char value is undefined.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The data holds lone UTF-16 surrogates, which a browser turns into U+FFFD at the API
// boundary; the JSON reader refuses them, so they are replaced in the text first.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  // Returns 1 for a high surrogate escape at i, 2 for a low one, and 0 for anything else,
  // including an escape cut short by the end of the text.
  const auto surrogate_at = [&](std::size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    for (std::size_t k = 2; k < 6; ++k) {
      if (!is_hex(text[i + k])) return 0;
    }
    const unsigned v = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    if (v >= 0xD800 && v <= 0xDBFF) return 1;
    if (v >= 0xDC00 && v <= 0xDFFF) return 2;
    return 0;
  };
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && backslashes % 2 == 0) {
      const int kind = surrogate_at(i);
      // A valid pair copies all 12 characters; i moves 11 because the loop step adds one more.
      if (kind == 1 && surrogate_at(i + 6) == 2) {
        out.append(text, i, 12);
        i += 11;
        continue;
      }
      if (kind != 0) {
        // Replaces one 6-character escape; i += 5 plus the loop step skips it. A high surrogate
        // not followed by a low one also ends up here.
        out += "\\uFFFD";
        i += 5;
        continue;
      }
    }
    // Reset on any other character, so only an unbroken run of backslashes counts.
    backslashes = text[i] == '\\' ? backslashes + 1 : 0;
    out += text[i];
  }
  return out;
}

json load_pattern_data() {
  // EXPECT_TRUE records a missing file, but the read still goes on, and the parse that follows
  // fails on the empty text.
  std::ifstream in(testdata_path("urlpattern/urlpatterntestdata.json"));
  EXPECT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(replace_lone_surrogates(text.str()));
}

// Component names as the data spells them, in the order that to_init's field list follows.
const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

UrlPatternInit to_init(const json& object) {
  UrlPatternInit init;
  // Pointers in the same order as kComponents, so index i maps a JSON key to its init field.
  std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password,
                                          &init.hostname, &init.port,     &init.pathname,
                                          &init.search,   &init.hash};
  for (int i = 0; i < 8; ++i) {
    if (object.contains(kComponents[i])) *fields[i] = object.at(kComponents[i]).get<std::string>();
  }
  if (object.contains("baseURL")) init.base_url = object.at("baseURL").get<std::string>();
  return init;
}

// An options argument is recognised only by its ignoreCase key; any other object after the first
// argument is ignored.
bool is_options(const json& value) { return value.is_object() && value.contains("ignoreCase"); }

// Builds the pattern as the data's constructor arguments describe; the combinations that the
// standard refuses (an init with a base URL, options before the base URL) are errors.
Result<UrlPattern> build_pattern(const json& args) {
  // An empty argument list compiles an empty init.
  if (args.empty()) return UrlPattern::compile(UrlPatternInit{});
  const json& first = args[0];
  std::optional<std::string> base;
  UrlPatternOptions options;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].is_string()) {
      // A string counts as the base URL only in second place; [pattern, options, base] fails.
      if (i != 1) return corlith::fail("base URL after options");
      base = args[i].get<std::string>();
    } else if (is_options(args[i])) {
      options.ignore_case = args[i].at("ignoreCase").get<bool>();
    }
  }
  // A pattern string takes both base and options; an init object reaches compile with options
  // only.
  if (first.is_string()) return UrlPattern::compile(first.get<std::string>(), base, options);
  if (base) return corlith::fail("init with a base URL");
  return UrlPattern::compile(to_init(first), options);
}

// Any name not listed falls to hash, so callers pass only kComponents names.
std::string component_of(const UrlPattern& p, const std::string& name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

// The expected pattern text of a component the data leaves out, as the data's own runner
// fills it in.
std::string expected_component(const json& entry, const std::string& component) {
  // Sources in order: an explicit expected value, then exactly_empty_components, then a non-empty
  // init value, then inheritance from earlier components or the base URL, and finally a wildcard.
  if (entry.contains("expected_obj") && entry["expected_obj"].is_object() &&
      entry["expected_obj"].contains(component)) {
    return entry["expected_obj"][component].get<std::string>();
  }
  if (entry.contains("exactly_empty_components")) {
    for (const auto& c : entry["exactly_empty_components"]) {
      if (c == component) return "";
    }
  }
  const json& args = entry["pattern"];
  const bool init_object = !args.empty() && args[0].is_object();
  // An empty init value does not count here and falls through to the later rules.
  if (init_object && args[0].contains(component) &&
      !args[0][component].get<std::string>().empty()) {
    return args[0][component].get<std::string>();
  }
  std::optional<corlith::Url> base;
  // The base comes from the init's baseURL or from a string second argument; a base that fails to
  // parse is ignored.
  if (init_object && args[0].contains("baseURL")) {
    auto parsed = parse_url(args[0]["baseURL"].get<std::string>());
    if (parsed) base = *parsed;
  } else if (args.size() > 1 && args[1].is_string()) {
    auto parsed = parse_url(args[1].get<std::string>());
    if (parsed) base = *parsed;
  }
  // For each component, the components before it in URL order that decide inheritance. Username
  // and password have none, and hostname's list holds only protocol.
  static const std::map<std::string, std::vector<std::string>> earlier = {
      {"protocol", {}},
      {"username", {}},
      {"password", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  // An earlier component that is given, even empty, makes this one a wildcard; the data's
  // own match groups show it so for {"pathname": "", "baseURL": ...}.
  if (init_object) {
    for (const auto& e : earlier.at(component)) {
      if (args[0].contains(e)) return "*";
    }
  }
  // Username and password never come from the base URL. The other components copy the base's
  // value, with a missing query or fragment taken as empty.
  if (base && component != "username" && component != "password") {
    if (component == "protocol") return base->scheme();
    if (component == "hostname") return base->hostname();
    if (component == "port") return base->port();
    if (component == "pathname") return base->pathname();
    if (component == "search") return base->query().value_or("");
    if (component == "hash") return base->fragment().value_or("");
  }
  return "*";
}

// nullopt: the call itself is an error (an init object together with a base URL).
std::optional<bool> run_match(const UrlPattern& pattern, const json& inputs) {
  // No inputs tests an empty init.
  if (inputs.empty()) return pattern.test(UrlPatternInit{});
  const json& first = inputs[0];
  if (first.is_object()) {
    // An init object with any further argument is the error case, reported as nullopt.
    if (inputs.size() > 1) return std::nullopt;
    return pattern.test(to_init(first));
  }
  corlith::Result<corlith::Url> url = corlith::fail("");
  if (inputs.size() > 1) {
    auto base = parse_url(inputs[1].get<std::string>());
    // A base that fails to parse makes the match false, not an error.
    if (!base) return false;
    url = parse_url(first.get<std::string>(), *base);
  } else {
    url = parse_url(first.get<std::string>());
  }
  // An input URL that fails to parse counts as no match.
  return url.ok() && pattern.test(*url);
}

// Cases left out for a known gap, by their constructor arguments, with the reason.
const std::map<std::string, std::string>& skipped_cases() {
  // Keys are the JSON dump of the constructor arguments, the same text SupportedCases uses as each
  // entry's label.
  static const std::map<std::string, std::string> skipped = {
      {"[\"http://\xF0\x9F\x9A\xB2.com/\"]",
       "libidn2 refuses U+1F6B2 (IDNA2008 disallowed, UTS46 valid)"},
  };
  return skipped;
}

TEST(UrlPatternTestData, SupportedCases) {
  const json data = load_pattern_data();
  // run counts cases checked, unsupported counts cases the compiler refused as unsupported, and
  // skipped counts cases found in skipped_cases.
  int run = 0, unsupported = 0, skipped = 0;
  for (const auto& entry : data) {
    const std::string label = entry["pattern"].dump();
    if (auto it = skipped_cases().find(label); it != skipped_cases().end()) {
      ++skipped;
      std::printf("  skipped: %s (%s)\n", label.c_str(), it->second.c_str());
      continue;
    }
    auto pattern = build_pattern(entry["pattern"]);
    // Only a compile error starting with "unsupported" skips a case; any other error is still
    // checked against expected_obj.
    if (!pattern && pattern.error().rfind("unsupported", 0) == 0) {
      ++unsupported;
      std::printf("  skipped as unsupported: %s (%s)\n", label.c_str(), pattern.error().c_str());
      continue;
    }
    ++run;
    // An expected_obj of "error" means compilation must fail; no components or matches are
    // checked.
    if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
      EXPECT_FALSE(pattern.ok()) << label;
      continue;
    }
    if (!pattern) {
      ADD_FAILURE() << label << " failed to compile: " << pattern.error();
      continue;
    }
    for (const char* component : kComponents) {
      EXPECT_EQ(component_of(*pattern, component), expected_component(entry, component))
          << label << " component " << component;
    }
    // Entries without expected_match test only the compiled components.
    if (!entry.contains("expected_match")) continue;
    const json inputs = entry.contains("inputs") ? entry["inputs"] : json::array();
    const std::optional<bool> got = run_match(*pattern, inputs);
    const json& expected = entry["expected_match"];
    // A string expected_match marks a call that must be an error. null means no match and any
    // other value means a match, so only match or no match is compared, never the groups.
    if (expected.is_string()) {
      EXPECT_FALSE(got.has_value()) << label << " with " << inputs.dump() << " should be an error";
    } else {
      EXPECT_EQ(got, std::optional<bool>(!expected.is_null()))
          << label << " with " << inputs.dump();
    }
  }
  // Every skipped_cases key must still appear in the data, so a stale entry fails the test.
  EXPECT_EQ(skipped, static_cast<int>(skipped_cases().size()));
  std::printf(
      "url pattern test data: %d cases run, %d skipped as unsupported, %d skipped for a known "
      "gap\n",
      run, unsupported, skipped);
}

// One URL and whether each of the two capability patterns should match it.
struct RemoteCase {
  const char* url;
  bool editor;  // matches "https://tracel.orrendal.com/*"
  bool apex;    // matches "https://orrendal.com/*"
};

TEST(RemotePattern, CapabilityPatterns) {
  auto editor = compile_remote_pattern("https://tracel.orrendal.com/*");
  auto apex = compile_remote_pattern("https://orrendal.com/*");
  ASSERT_TRUE(editor.ok()) << editor.error();
  ASSERT_TRUE(apex.ok()) << apex.error();
  // Absent parts are filled in: no port means only the default port matches, and search and hash
  // become wildcards.
  EXPECT_EQ(editor->port(), "");
  EXPECT_EQ(editor->search(), "*");
  EXPECT_EQ(editor->hash(), "*");
  EXPECT_EQ(apex->pathname(), "/*");

  // Host case is folded and :443 counts as the default port. A trailing dot, another subdomain,
  // another scheme or port, or a longer host does not match, and userinfo does not stop a match.
  const RemoteCase cases[] = {
      {"https://tracel.orrendal.com/", true, false},
      {"https://tracel.orrendal.com", true, false},
      {"https://tracel.orrendal.com/d/diagram-1?mode=edit#layer-2", true, false},
      {"https://TRACEL.orrendal.com:443/x", true, false},
      {"https://orrendal.com/", false, true},
      {"https://orrendal.com/api/me", false, true},
      {"https://orrendal.com/dashboard?tab=1#top", false, true},
      {"https://www.orrendal.com/", false, false},
      {"https://www.tracel.orrendal.com/", false, false},
      {"https://evil.orrendal.com/", false, false},
      {"https://orrendal.com.evil.example/", false, false},
      {"https://tracel.orrendal.com.evil.example/", false, false},
      {"https://evilorrendal.com/", false, false},
      {"http://tracel.orrendal.com/", false, false},
      {"http://orrendal.com/", false, false},
      {"wss://orrendal.com/", false, false},
      {"https://tracel.orrendal.com:8443/", false, false},
      {"https://orrendal.com:8443/", false, false},
      {"https://orrendal.com:80/", false, false},
      {"https://user@orrendal.com/", false, true},
      {"https://orrendal.com./", false, false},
      {"corlith://localhost/", false, false},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(editor->test(*url), c.editor) << c.url;
    EXPECT_EQ(apex->test(*url), c.apex) << c.url;
  }
}

// The host rules fill in absent parts only; parts that are written stay as they are.
TEST(RemotePattern, HostRules) {
  struct Case {
    const char* source;
    const char* url;
    bool match;
  };
  const Case cases[] = {
      {"https://orrendal.com", "https://orrendal.com/any/path?q#f", true},
      {"https://orrendal.com/", "https://orrendal.com/any/path", true},
      {"https://orrendal.com/api/*", "https://orrendal.com/dashboard", false},
      {"https://orrendal.com/api/*", "https://orrendal.com/api/me?x=1", true},
      {"https://orrendal.com/*?tab=1", "https://orrendal.com/dashboard?tab=2", false},
      {"https://orrendal.com:8443/*", "https://orrendal.com:8443/x", true},
      {"https://orrendal.com:8443/*", "https://orrendal.com/x", false},
      {"https://*.orrendal.com/*", "https://www.orrendal.com/x", true},
      {"https://*.orrendal.com/*", "https://orrendal.com/x", false},
  };
  for (const auto& c : cases) {
    auto pattern = compile_remote_pattern(c.source);
    ASSERT_TRUE(pattern.ok()) << c.source << ": " << pattern.error();
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(pattern->test(*url), c.match) << c.source << " against " << c.url;
  }
  // Refused: a source without a scheme, an unclosed group, and a name used twice.
  EXPECT_FALSE(compile_remote_pattern("tracel.orrendal.com/*").ok());
  EXPECT_FALSE(compile_remote_pattern("https://orrendal.com/(").ok());
  EXPECT_FALSE(compile_remote_pattern("https://orrendal.com/:a/:a").ok());
}

// Syntax left out is refused with a message that says so, never compiled into something else.
TEST(UrlPattern, UnsupportedSyntaxIsAnError) {
  // Named groups, property escapes, set operations, non-ASCII names, anchors, lookaheads and word
  // boundaries inside groups must each fail with the unsupported prefix.
  for (const char* source :
       {"https://example.com/(a(?<year>\\d+))", "https://example.com/(\\p{L}+)",
        "https://example.com/([[a-z]--[aeiou]])", "https://example.com/:caf\xC3\xA9",
        "https://example.com/a(^b)", "https://example.com/(a(?=b))b",
        "https://example.com/(\\bx)"}) {
    auto pattern = UrlPattern::compile(source);
    ASSERT_FALSE(pattern.ok()) << source;
    EXPECT_EQ(pattern.error().rfind("unsupported URL pattern syntax", 0), 0u) << pattern.error();
  }
}

// A regexp group sees bounded input; the walk over plain parts takes any length in time
// proportional to it.
TEST(UrlPattern, LongInputs) {
  // A 200000-character path, used for both the plain walk and the bounded regexp group.
  const std::string long_path = "https://orrendal.com/" + std::string(200000, 'a');
  auto url = parse_url(long_path);
  ASSERT_TRUE(url.ok());
  // A repeated named part must consume the whole long path.
  auto plain = UrlPattern::compile("https://orrendal.com/:first*");
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_TRUE(plain->test(*url));
  auto wildcard = compile_remote_pattern("https://orrendal.com/*");
  ASSERT_TRUE(wildcard.ok());
  EXPECT_TRUE(wildcard->test(*url));
  // Many repetitions cost one pass, not one pass per repetition.
  std::string segments = "https://orrendal.com";
  // 50000 segments of /a.
  for (int i = 0; i < 50000; ++i) segments += "/a";
  auto many = parse_url(segments);
  ASSERT_TRUE(many.ok());
  auto repeated = UrlPattern::compile("https://orrendal.com/:part*");
  ASSERT_TRUE(repeated.ok()) << repeated.error();
  EXPECT_TRUE(repeated->test(*many));
  auto repeated_then_x = UrlPattern::compile("https://orrendal.com/:part*/x");
  ASSERT_TRUE(repeated_then_x.ok()) << repeated_then_x.error();
  // No segment is x, so this must fail after a single pass over all the segments.
  EXPECT_FALSE(repeated_then_x->test(*many));
  auto regexp = UrlPattern::compile("https://orrendal.com/(a+)");
  ASSERT_TRUE(regexp.ok()) << regexp.error();
  // Fails although every character is a, because the long path exceeds the group's bound; a
  // four-character run matches.
  EXPECT_FALSE(regexp->test(*url));
  EXPECT_TRUE(regexp->test(*parse_url("https://orrendal.com/aaaa")));
}

// The walk over positions answers what the standard's regular expression answers: every
// short text over a small alphabet against patterns with each modifier, prefix and suffix form.
TEST(UrlPattern, WalkAgreesWithRegularExpression) {
  namespace d = corlith::url_pattern_detail;
  // Identity encoder: parts keep their text as written, so the generated regexp and the walk see
  // the same literals.
  const auto identity = [](std::string_view text) -> Result<std::string> {
    return std::string(text);
  };
  const char* const sources[] = {"/:a",    "/:a?",    "/:a*",   "/:a+",    "/:a+/:b",  "{/x}?/:a*",
                                 "*",      "/*",      "x*",     "{x:a.}*", "{:a.}+x",  ":a+",
                                 "(x|a)+", "/(a*)*x", "{a}*/x", "x{a}+",   "/:a{x}?/", "{(a)/}*x",
                                 "*.x",    ":a?:b",   "{.:a}?"};
  // Each option set pairs two texts with an ignore_case flag: the first uses slashes, the second a
  // dot and an empty text, the third empty texts with ignore_case on.
  const d::Options options[] = {{"/", "/", false}, {".", "", false}, {"", "", true}};
  std::vector<std::string> inputs = {""};
  // Builds every string of length 0 to 4 over a, x, / and . (1 + 4 + 16 + 64 + 256 = 341 inputs);
  // from and to bound the block of the previous length.
  for (std::size_t from = 0, length = 0; length < 4; ++length) {
    const std::size_t to = inputs.size();
    for (std::size_t i = from; i < to; ++i) {
      for (char c : {'a', 'x', '/', '.'}) inputs.push_back(inputs[i] + c);
    }
    from = to;
  }
  for (const char* source : sources) {
    for (const auto& option : options) {
      auto parts = d::parse_pattern_string(source, option, identity);
      ASSERT_TRUE(parts.ok()) << source << ": " << parts.error();
      for (auto& part : *parts) {
        // Regexp parts get a compiled regex wrapped in a non-capturing group, so an alternation
        // such as x|a stays inside its part.
        if (part.type == d::PartType::kRegexp)
          part.regex = std::make_shared<const std::regex>("(?:" + part.value + ")");
      }
      // The reference is the whole regexp that generate_regexp writes, compiled as ECMAScript and
      // case-insensitive when the options ask.
      const std::regex whole(
          d::generate_regexp(*parts, option),
          option.ignore_case ? std::regex::ECMAScript | std::regex::icase : std::regex::ECMAScript);
      for (const auto& input : inputs) {
        // regex_match needs the whole input to match, the same whole-component rule the walk must
        // give.
        EXPECT_EQ(d::match_component(*parts, option, input), std::regex_match(input, whole))
            << source << " on \"" << input << "\" with delimiter \"" << option.delimiter << "\"";
      }
    }
  }
}

}  // namespace
