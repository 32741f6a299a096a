/*
 * Checks the three glob matchers (labels, URLs and paths) with tables of pattern, text and
 * expected verdict, and prints the failing pair. The tables cover how each matcher treats "*",
 * "?", "**", letter case, names beginning with a dot and backslash escapes. Further checks cover
 * the PathGlobOptions switches for case folding and leading dots, round trips through
 * escape_path_glob, and run time on long texts that almost match.
 */
#include "corlith/url/glob.hpp"

#include <gtest/gtest.h>

namespace corlith {
namespace {

// One table row: the pattern, the text tried against it, and whether they must match.
struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

// Labels match as a whole and with case counted; "*" may match nothing, and "?" takes one whole
// character even when it is a two-byte UTF-8 letter such as "ä".
TEST(LabelGlob, WholeLabelCaseCounting) {
  const GlobCase cases[] = {
      {"main", "main", true},  {"main", "Main", false},    {"main", "main2", false},
      {"main", "mai", false},  {"main", "", false},        {"*", "", true},
      {"*", "anything", true}, {"main-*", "main-2", true}, {"main-*", "main", false},
      {"m?in", "main", true},  {"m?in", "mäin", true},     {"m?in", "maain", false},
      {"?", "ä", true},        {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},
  };
  // The pattern is always the first argument and the text the second, for all three matchers.
  for (const GlobCase& c : cases) {
    EXPECT_EQ(label_glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

// URL patterns must cover the whole text, so a pattern without a trailing wildcard rejects even a
// trailing "/".
TEST(UrlGlob, ScopeEntriesOverTheWholeText) {
  const GlobCase cases[] = {
      // Exact origin entry: nothing before or after.
      {"https://orrendal.com", "https://orrendal.com", true},
      {"https://orrendal.com", "https://orrendal.com/", false},
      {"https://orrendal.com", "https://orrendal.com.evil.net", false},
      // "/**" at the end: any remainder, the empty one included.
      {"https://orrendal.com/**", "https://orrendal.com/", true},
      {"https://orrendal.com/**", "https://orrendal.com/a/b?c=d#e", true},
      {"https://orrendal.com/**", "https://orrendal.com", false},
      {"https://orrendal.com/**", "https://orrendal.com.evil.net/", false},
      {"https://orrendal.com/**", "https://orrendal.comx/", false},
      // Letter case counts.
      {"https://orrendal.com/**", "HTTPS://orrendal.com/", false},
      {"https://orrendal.com/**", "https://Orrendal.com/", false},
      // Subdomain entries.
      {"https://*.orrendal.com", "https://www.orrendal.com", true},
      {"https://*.orrendal.com", "https://a.b.orrendal.com", true},
      {"https://*.orrendal.com/**", "https://docs.orrendal.com/x/y", true},
      {"https://*.orrendal.com", "https://orrendal.com", false},
      {"https://*.orrendal.com/**", "https://evilorrendal.com/", false},
      // A star in the host part stays within the host.
      {"https://*.orrendal.com", "https://evil.net/x.orrendal.com", false},
      {"https://*.orrendal.com", "https://evil.net?.orrendal.com", false},
      {"https://*.orrendal.com", "https://evil.net#.orrendal.com", false},
      {"https://*.orrendal.com/**", "https://evil.net/.orrendal.com/", false},
      {"https://*.orrendal.com/**", "https://user@evil.net/.orrendal.com/", false},
      {"https://*.orrendal.com/**", "https://a.orrendal.com:8443/", false},
      {"https://*.github.com/**", "https://evil.net\\.github.com/", false},
      // Outside the host part a star crosses "/".
      {"mailto:*", "mailto:someone@orrendal.com", true},
      {"mailto:*", "mailto:", true},
      {"mailto:*", "tel:123", false},
      {"https://a.com/*/end", "https://a.com/x/y/end", true},
      {"https://*", "https://any.host/path", true},
      {"https://*", "https://any.host", true},
      // A star that ends the pattern inside the host part is not limited.
      {"https://a*", "https://a.b/c?d", true},
      // "?" is an ordinary character here.
      {"https://a.com/?x", "https://a.com/?x", true},
      {"https://a.com/?x", "https://a.com/yx", false},
  };
  for (const GlobCase& c : cases) {
    EXPECT_EQ(url_glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(PathGlob, NamesFoldersAndRecursion) {
  const GlobCase cases[] = {
      {"/home/u/Desktop/**", "/home/u/Desktop/a.txt", true},
      {"/home/u/Desktop/**", "/home/u/Desktop/a/b/c.txt", true},
      {"/home/u/Desktop/**", "/home/u/Desktop", true},
      {"/home/u/Desktop/**", "/home/u/Desktopx/a", false},
      {"/home/u/Desktop/**", "/home/u/a.txt", false},
      // "*" and "?" stay within one name.
      {"/home/u/*", "/home/u/a.txt", true},
      {"/home/u/*", "/home/u/a/b.txt", false},
      {"/home/u/?.txt", "/home/u/a.txt", true},
      {"/home/u/?.txt", "/home/u/ab.txt", false},
      {"/home/u/?", "/home/u/ä", true},
      {"/home/u/*.txt", "/home/u/a.b.txt", true},
      // "**" as a whole component, also in the middle.
      {"/a/**/z", "/a/z", true},
      {"/a/**/z", "/a/b/c/z", true},
      {"/a/**/z", "/a/b/c/y", false},
      {"/a/b**", "/a/bxy", true},
      {"/a/b**", "/a/b/x", false},
      // Names beginning with "." need a pattern part beginning with ".".
      {"/home/u/Documents/**", "/home/u/Documents/.git/config", false},
      {"/home/u/Documents/**", "/home/u/Documents/.hidden", false},
      {"/home/u/Documents/*", "/home/u/Documents/.hidden", false},
      {"/home/u/.ssh/**", "/home/u/.ssh/id_ed25519", true},
      {"/home/u/.ssh/**", "/home/u/.SSH/id_ed25519", false},
      {"/home/u/.*", "/home/u/.profile", true},
      {"/home/u/**", "/home/u/.\x9e/x", false},
      // Letter case counts: names that differ in it are different files.
      {"/home/u/Documents/**", "/home/u/documents/Report.PDF", false},
      {"/home/u/Notes.txt", "/home/u/notes.txt", false},
      {"/home/u/Ä/**", "/home/u/ä/x", false},
      {"/home/u/Ä/**", "/home/u/Ä/x", true},
      // Absolute patterns match only absolute paths.
      {"/a/**", "a/b", false},
      // "\" makes the next character literal.
      {"/a/\\*", "/a/*", true},
      {"/a/\\*", "/a/b", false},
  };
  // With no options passed, letter case counts and names beginning with a dot need an explicit dot
  // in the pattern.
  for (const GlobCase& c : cases) {
    EXPECT_EQ(path_glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
  }
}

TEST(PathGlob, IgnoringCaseFoldsAsciiLettersOnly) {
  // Only ignore_case is set; the other fields keep their defaults, which is why the last row still
  // requires a literal dot for hidden names.
  const PathGlobOptions any_case{.ignore_case = true};
  const GlobCase cases[] = {
      {"/home/u/.ssh/**", "/home/u/.SSH/id_ed25519", true},
      {"/home/u/Documents/**", "/HOME/U/documents/Report.PDF", true},
      {"/home/u/Ä/**", "/home/u/ä/x", false},
      {"/home/u/a?c", "/home/u/ABC", true},
      {"/home/u/.ssh/**", "/home/u/.SSH/.hidden/key", false},  // hidden names still need "."
  };
  // Folding covers ASCII letters only, so "Ä" and "ä" still differ even when case is ignored.
  for (const GlobCase& c : cases) {
    EXPECT_EQ(path_glob_match(c.pattern, c.text, any_case), c.matches)
        << c.pattern << " vs " << c.text;
  }
}

TEST(PathGlob, DenyPatternsReachHiddenNames) {
  // With literal_leading_dot turned off, "**" also descends into names that begin with a dot, so
  // one pattern covers a whole folder including its hidden contents.
  const PathGlobOptions deny{.literal_leading_dot = false};
  EXPECT_TRUE(path_glob_match("/home/u/.ssh/**", "/home/u/.ssh/.hidden/key", deny));
  // The same pattern and path with the default options do not match, which shows the switch is
  // what makes the difference.
  EXPECT_FALSE(path_glob_match("/home/u/.ssh/**", "/home/u/.ssh/.hidden/key"));
  EXPECT_TRUE(path_glob_match("/home/u/.config/**", "/home/u/.config/.git/config", deny));
}

TEST(PathGlob, EscapedPathMatchesOnlyItself) {
  const char* paths[] = {
      "/home/u/notes.txt", "/home/u/a*b?.txt", "/home/u/**/x", "/home/u/back\\slash",
      "/home/u/.hidden/file", "/home/u/trailing\\",
      // A dot followed by a stray UTF-8 continuation byte still begins a hidden name.
      "/home/u/.\x9e/x", "/home/u/*\x80"};
  for (const char* path : paths) {
    // The paths include every glob special character, a backslash, a trailing backslash and bytes
    // that are not valid UTF-8; each escaped pattern must still match its own path exactly.
    const std::string pattern = escape_path_glob(path);
    EXPECT_TRUE(path_glob_match(pattern, path)) << path;
  }
  // These check that escaped "*", "?" and "**" lose their wildcard meaning and that the escaped
  // pattern does not accept a longer path.
  EXPECT_FALSE(path_glob_match(escape_path_glob("/home/u/a*b?.txt"), "/home/u/axxbz.txt"));
  EXPECT_FALSE(path_glob_match(escape_path_glob("/home/u/**/x"), "/home/u/a/b/x"));
  EXPECT_FALSE(path_glob_match(escape_path_glob("/home/u/notes.txt"), "/home/u/notes.txt/more"));
  EXPECT_FALSE(path_glob_match(escape_path_glob("/home/u/notes.txt"), "/home/u/other.txt"));
}

TEST(Glob, LongTextsStayLinear) {
  // Many stars against a long near-miss: a backtracking matcher would take forever.
  const std::string text(20000, 'a');
  // The closing "b" never occurs, so every placement of the eight stars fails; only a matcher
  // whose cost grows with the text length, not with the number of star combinations, finishes on
  // 20000 characters.
  EXPECT_FALSE(url_glob_match("mailto:*a*a*a*a*a*a*a*a*b", "mailto:" + text));
  EXPECT_FALSE(label_glob_match("*a*a*a*a*a*a*a*a*b", text));
}

}  // namespace
}  // namespace corlith
