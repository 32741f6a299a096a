#pragma once
// URL patterns after the URL Pattern Standard, compiled once and matched against parsed URLs.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corlith/base/result.hpp"
#include "corlith/url/url.hpp"

namespace corlith {

// The component values of a pattern or of an input, each absent or a text; `base_url` fills
// in what is absent.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;  // pathname, search and hash only
};

namespace url_pattern_detail {
struct CompiledPattern;
}

class UrlPattern {
 public:
  // A pattern read from a constructor string, with the standard's defaults.
  static Result<UrlPattern> compile(std::string_view constructor_string);
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                    std::optional<std::string_view> base_url,
                                    UrlPatternOptions options);
  // A pattern from component values; absent ones match anything.
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  bool test(const Url& url) const;
  // Component values of an input, canonicalised as a URL's would be; values that cannot be
  // canonicalised match nothing.
  bool test(const UrlPatternInit& input) const;
  const std::string& source() const { return source_; }

  // The canonical pattern text of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

 private:
  friend Result<UrlPattern> compile_remote_pattern(std::string_view source);
  UrlPattern() = default;
  static Result<UrlPattern> create(std::string source, const UrlPatternInit& init,
                                   UrlPatternOptions options);
  std::string source_;
  std::shared_ptr<const url_pattern_detail::CompiledPattern> compiled_;  // immutable once built
};

// A capability's remote pattern: the host's rules for absent parts, then compile().
// Absent or empty query and fragment become "*", an absent, empty or "/" path becomes "*",
// a host without a port gets the empty port.
Result<UrlPattern> compile_remote_pattern(std::string_view source);

}  // namespace corlith
