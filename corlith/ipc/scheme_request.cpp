/*
 * Builds the channel's SchemeRequest from what the engine reports, keeping the URI path still
 * encoded for later decoding.
 */
#include "corlith/ipc/scheme_request.hpp"

#include <utility>

namespace corlith {

std::string encoded_uri_path(std::string_view uri) {
  std::size_t end = uri.find_first_of("?#");
  if (end != std::string_view::npos) uri = uri.substr(0, end);
  std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) {
    // Without "://", the path is everything after the first colon, e.g. "ipc:/x" gives "/x".
    std::size_t colon = uri.find(':');
    return std::string(colon == std::string_view::npos ? uri : uri.substr(colon + 1));
  }
  std::size_t path = uri.find('/', scheme_end + 3);
  return path == std::string_view::npos ? std::string("/") : std::string(uri.substr(path));
}

SchemeRequest make_scheme_request(std::string_view method, std::string_view uri, Headers headers,
                                  Bytes body, const std::optional<ViewLabels>& labels) {
  SchemeRequest request;
  request.method = method.empty() ? "GET" : std::string(method);
  request.path = encoded_uri_path(uri);
  if (const std::string* origin = find_header(headers, "Origin")) request.origin = *origin;
  request.headers = std::move(headers);
  request.body = std::move(body);
  if (labels) {
    request.webview_label = labels->webview;
    request.window_label = labels->window;
  }
  return request;
}

}  // namespace corlith
