#pragma once
// Glob matching for labels, URLs and file paths, each with its own rules.
#include <string>
#include <string_view>

namespace corlith {

// Window and web-view labels: "*" any run, "?" one character, whole label, case counting.
bool label_glob_match(std::string_view pattern, std::string_view label);

// URL scope entries over the whole URL text, case counting. "*" matches any run of
// characters, "/" included, except inside the pattern's host part ("scheme://" up to the
// next "/"), where a star that does not end the pattern matches only host-name characters,
// so "https://*.example.com" cannot be satisfied by another host carrying ".example.com"
// in its path, query or fragment.
bool url_glob_match(std::string_view pattern, std::string_view text);

struct PathGlobOptions {
  // A name beginning with "." is matched only by a pattern part beginning with ".".
  bool literal_leading_dot = true;
  // ASCII letters match regardless of case. Names that differ in case are different files
  // here, so only patterns that refuse may ignore it.
  bool ignore_case = false;
};

// Absolute path patterns: "*" and "?" stay within one name, "**" as a whole component
// matches any number of nested folders, "\" makes the next character literal.
bool path_glob_match(std::string_view pattern, std::string_view path, PathGlobOptions options = {});

// A pattern that path_glob_match admits only for this very path.
std::string escape_path_glob(std::string_view path);

}  // namespace corlith
