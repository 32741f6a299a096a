#pragma once
// application/x-www-form-urlencoded parsing of a URL query into ordered name and value pairs.
#include <string>
#include <string_view>
#include <vector>

namespace corlith {

struct FormPair {
  std::string name;
  std::string value;
  friend bool operator==(const FormPair&, const FormPair&) = default;
};

// Pieces between "&" (empty ones dropped), split at the first "="; "+" reads as a space, then
// "%" escapes are decoded and invalid UTF-8 becomes U+FFFD. Pairs keep their order.
std::vector<FormPair> parse_form_urlencoded(std::string_view query);

}  // namespace corlith
