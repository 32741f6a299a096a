#pragma once
// The opener service's page command open_url: the URL check, then the system's opener.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/base/result.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

struct OpenerSeams {
  // (url as passed, the call's scope ids) -> admitted, or "Not allowed to open url {}".
  std::function<Status(std::string_view, const std::vector<std::uint64_t>&)> check_url;
  // The program run with the URL as its only argument.
  std::string program = "/usr/bin/xdg-open";
};

// CommandService "opener"; open_url runs on the task pool and answers when the opener has exited.
CommandService make_opener_service(OpenerSeams seams);

}  // namespace corlith
