/*
 * Cuts the query at each "&" and passes every non-empty piece's name and value to decode_part,
 * which turns "+" into a space before percent-decoding, so an escaped "%2B" still yields a literal
 * "+".
 */
#include "corlith/url/form_urlencoded.hpp"

#include "corlith/base/utf8.hpp"
#include "corlith/url/url_detail.hpp"

namespace corlith {
namespace {

std::string decode_part(std::string_view part) {
  std::string plus_as_space(part);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return utf8_replace_invalid(url_detail::percent_decode(plus_as_space));
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view query) {
  std::vector<FormPair> pairs;
  std::size_t start = 0;
  // Using "<=" lets the last piece be read, or the whole query when there is no "&"; "a=1&&b"
  // gives (a, 1) and (b, "").
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      pairs.push_back({decode_part(name), decode_part(value)});
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace corlith
