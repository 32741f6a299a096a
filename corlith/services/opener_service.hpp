#pragma once
// The opener service's page command open_url: the URL check, then the system's opener.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/access/url_scope.hpp"
#include "corlith/base/result.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

struct OpenerSeams {
  // (url as passed, the call's scope records) -> admitted, or "Not allowed to open url {}".
  // By default the URL check of the call's records; the call names no application (open_url
  // refuses those itself).
  std::function<Status(std::string_view, const std::vector<const ScopeRecord*>&)> check_url =
      [](std::string_view url, const std::vector<const ScopeRecord*>& scopes) {
        return check_open_url(url, std::nullopt, scopes);
      };
  // The program run with the URL as its only argument.
  std::string program = "/usr/bin/xdg-open";
};

// The "opener" commands; open_url runs on the task pool and answers when the opener has exited.
CommandTable opener_commands(OpenerSeams seams);

}  // namespace corlith
