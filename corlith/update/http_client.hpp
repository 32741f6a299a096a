#pragma once
// HTTP GET into memory over libcurl: system trust, proxies from the environment, redirects.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corlith/base/result.hpp"

namespace corlith {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  HttpHeaders headers;
  std::optional<std::chrono::milliseconds> timeout;  // whole request; none: no limit
  std::optional<std::string> proxy;                  // none: the proxy environment variables
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Any status is a response; only a failed exchange (DNS, connect, TLS, stall) is an error.
Result<HttpResponse> http_get(const HttpRequest& request);

// "404 Not Found"; the code alone when it has no standard reason phrase.
std::string status_text(long status);

// Case-insensitive header lookup.
bool has_header(const HttpHeaders& headers, std::string_view name);

}  // namespace corlith
