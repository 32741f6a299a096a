#pragma once
// URLs after the WHATWG URL Standard: parsing, serialisation and the standard's getters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"

namespace corlith {

class Url {
 public:
  // Getters in the form of the URL Standard's URL API.
  std::string href() const;      // the serialisation
  std::string protocol() const;  // scheme and ":"
  const std::string& scheme() const { return scheme_; }
  std::string username() const;
  std::string password() const;
  std::string host() const;  // hostname, then ":" and port when one is set
  std::string hostname() const;
  std::string port() const;  // empty when no port is set
  std::string pathname() const;
  std::string search() const;  // empty, or "?" and the query
  std::string hash() const;    // empty, or "#" and the fragment
  std::string origin() const;  // ASCII serialisation; "null" for an opaque origin
  bool is_special() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href() == b.href(); }

 private:
  friend struct UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // one element holding the whole path when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Input that is not a valid absolute URL (or not valid against the base) is an error.
Result<Url> parse_url(std::string_view input);
Result<Url> parse_url(std::string_view input, const Url& base);

}  // namespace corlith
