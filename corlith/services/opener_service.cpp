#include "corlith/services/opener_service.hpp"

#include <memory>
#include <utility>

#include "corlith/access/url_scope.hpp"
#include "corlith/core/spawn.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

std::string refusal(const std::string& url) { return url_not_allowed_text(url); }

Result<CommandReply> open_url(const OpenerSeams& seams, const CommandRequest& request) {
  auto args = TRY(json_args(request));
  auto url = TRY(string_arg(*args, "url"));
  // An argument ends at a NUL, so the opener would get another URL than the one checked.
  if (url.find('\0') != std::string::npos) return fail(refusal(url));
  // No scope entry names an application, so a call that names one never fits.
  if (auto with = args->find("with"); with != args->end() && !with->is_null()) {
    return fail(refusal(url));
  }
  if (!seams.check_url) return fail(refusal(url));
  TRY(seams.check_url(url, request.scopes));
  auto status = run_and_wait({seams.program, url});
  if (!status) return fail("failed to open url " + url + ": " + status.error());
  if (*status != 0) {
    return fail("failed to open url " + url + ": " + seams.program + " exited with status " +
                std::to_string(*status));
  }
  return CommandReply::ok();
}

}  // namespace

CommandTable opener_commands(OpenerSeams seams) {
  auto shared = std::make_shared<OpenerSeams>(std::move(seams));
  CommandTable commands;
  commands.emplace("open_url", async_command([shared](const CommandRequest& r) {
                     return open_url(*shared, r);
                   }));
  return commands;
}

}  // namespace corlith
