#include "corlith/services/opener_service.hpp"

#include <memory>
#include <utility>

#include "corlith/access/url_scope.hpp"
#include "corlith/core/spawn.hpp"
#include "corlith/ipc/command_args.hpp"

namespace corlith {
namespace {

std::string refusal(const std::string& url) { return url_not_allowed_text(url); }

CommandReply open_url(const OpenerSeams& seams, const CommandRequest& request) {
  auto args = json_args(request);
  if (!args) return CommandReply::error(args.error());
  auto url = string_arg(**args, "url");
  if (!url) return CommandReply::error(url.error());
  // An argument ends at a NUL, so the opener would get another URL than the one checked.
  if (url->find('\0') != std::string::npos) return CommandReply::error(refusal(*url));
  // No scope entry names an application, so a call that names one never fits.
  if (auto with = (*args)->find("with"); with != (*args)->end() && !with->is_null()) {
    return CommandReply::error(refusal(*url));
  }
  if (!seams.check_url) return CommandReply::error(refusal(*url));
  if (auto allowed = seams.check_url(*url, request.scope_ids); !allowed) {
    return CommandReply::error(allowed.error());
  }
  auto status = run_and_wait({seams.program, *url});
  if (!status) return CommandReply::error("failed to open url " + *url + ": " + status.error());
  if (*status != 0) {
    return CommandReply::error("failed to open url " + *url + ": " + seams.program +
                               " exited with status " + std::to_string(*status));
  }
  return CommandReply::ok();
}

}  // namespace

CommandService make_opener_service(OpenerSeams seams) {
  auto shared = std::make_shared<OpenerSeams>(std::move(seams));
  CommandService service{"opener", {}};
  service.commands.emplace("open_url", async_command([shared](const CommandRequest& r) {
                             return open_url(*shared, r);
                           }));
  return service;
}

}  // namespace corlith
