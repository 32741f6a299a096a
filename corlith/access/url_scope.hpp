#pragma once
// Which URLs the opener service may hand to the system.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/access/access_table.hpp"
#include "corlith/base/result.hpp"

namespace corlith {

// `url` exactly as the page passed it; `with` the application the call names, if any.
// Refused with "Not allowed to open url {}" unless an allow entry fits and no deny entry does.
Status check_open_url(std::string_view url, const std::optional<std::string>& with,
                      const std::vector<const ScopeRecord*>& records);

std::string url_not_allowed_text(std::string_view url);

}  // namespace corlith
