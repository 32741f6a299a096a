#include "corlith/services/resources_service.hpp"

#include <utility>

#include "corlith/ipc/command_args.hpp"

namespace corlith {

CommandTable resources_commands(std::shared_ptr<ResourceTable> resources) {
  CommandTable commands;
  // On the pool: the last holder of a file closes its descriptor, which may wait for the disk.
  commands.emplace("close",
                   async_command([resources = std::move(resources)](
                                     const CommandRequest& request) -> Result<CommandReply> {
                     auto args = TRY(json_args(request));
                     auto id = TRY(unsigned_arg(*args, "rid"));
                     TRY(resources->close(request.webview_label, id));
                     return CommandReply::ok();
                   }));
  return commands;
}

}  // namespace corlith
