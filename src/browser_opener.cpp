/*
 * Opens URLs by running an opener program directly, with no shell, and turning its exit status
 * into a Status.
 */
#include "src/browser_opener.hpp"

#include "corlith/core/spawn.hpp"

namespace tracel {

corlith::Status run_url_opener(const std::string& program, const std::string& argument) {
  auto status = corlith::run_and_wait({program, argument});
  if (!status) return std::move(status).take_error();
  // Any non-zero status fails, e.g. 4 gives "launcher command /usr/bin/xdg-open exited with status
  // 4".
  if (*status == 0) return {};
  return corlith::fail("launcher command " + program + " exited with status " +
                       std::to_string(*status));
}

corlith::Status open_in_default_browser(const std::string& url) {
  return run_url_opener(std::string(SYSTEM_URL_OPENER), url);
}

}  // namespace tracel
