#pragma once
// From what the engine reports about one request on the channel's scheme to the
// channel's SchemeRequest. The labels come from the host's own table of web views.
#include <optional>
#include <string>
#include <string_view>

#include "corlith/ipc/ipc_request.hpp"

namespace corlith {

struct ViewLabels {
  std::string webview;
  std::string window;
};

// The path of "scheme://authority/path?query#fragment" exactly as written (still encoded).
std::string encoded_uri_path(std::string_view uri);

// `origin` is the Origin header the engine set; a view missing from the table (`labels`
// empty) gets empty labels, which no grant admits.
SchemeRequest make_scheme_request(std::string_view method, std::string_view uri, Headers headers,
                                  Bytes body, const std::optional<ViewLabels>& labels);

}  // namespace corlith
