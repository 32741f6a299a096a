// Fuzzes the URL parser (with and without a base), the getters, form-urlencoded parsing and
// query-value percent-encoding. A parsed URL must serialise to text that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corlith/base/utf8.hpp"
#include "corlith/url/form_urlencoded.hpp"
#include "corlith/url/percent_encoding.hpp"
#include "corlith/url/url.hpp"

namespace {

const corlith::Url& base_url(int which) {
  static const corlith::Url bases[] = {
      *corlith::parse_url("https://user:pw@tracel.orrendal.com:8443/a/b/c?q#f"),
      *corlith::parse_url("file:///C:/dir/file"),
      *corlith::parse_url("sc://host/p/q"),
      *corlith::parse_url("sc:opaque?x"),
  };
  return bases[which];
}

void check(const corlith::Url& url) {
  const std::string href = url.href();
  std::size_t total = url.protocol().size() + url.username().size() + url.password().size() +
                      url.host().size() + url.hostname().size() + url.port().size() +
                      url.pathname().size() + url.search().size() + url.hash().size() +
                      url.origin().size();
  if (total == 0 && !href.empty()) __builtin_trap();
  auto again = corlith::parse_url(href);
  if (!again.ok() || again->href() != href) __builtin_trap();
  if (url.query()) (void)corlith::parse_form_urlencoded(*url.query());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = corlith::parse_url(input); url.ok()) check(*url);
  for (int i = 0; i < 4; ++i) {
    if (auto url = corlith::parse_url(input, base_url(i)); url.ok()) check(*url);
  }
  (void)corlith::parse_form_urlencoded(input);
  // A percent-encoded value of valid UTF-8 reads back as itself.
  const std::string encoded = corlith::percent_encode_query_value(input);
  if (corlith::utf8_replace_invalid(input) == input) {
    const auto pairs = corlith::parse_form_urlencoded("v=" + encoded);
    if (pairs.size() != 1 || pairs[0].value != input) __builtin_trap();
  }
  return 0;
}
