#pragma once
// URL patterns after the URL Pattern Standard, compiled once and matched against parsed URLs.
#include <string>
#include <string_view>

#include "corlith/result.hpp"
#include "corlith/url.hpp"

namespace corlith {

class UrlPattern {
 public:
  // A pattern read from a constructor string, with the standard's defaults.
  static Result<UrlPattern> compile(std::string_view constructor_string);

  bool test(const Url& url) const;
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

// A capability's remote pattern: the host's rules for absent parts, then compile().
// Absent or empty query and fragment become "*", an absent, empty or "/" path becomes "*",
// a host without a port gets the empty port.
Result<UrlPattern> compile_remote_pattern(std::string_view source);

}  // namespace corlith
