#include "corlith/services/resources_service.hpp"

#include <utility>

#include "corlith/ipc/command_args.hpp"

namespace corlith {

CommandService make_resources_service(std::shared_ptr<ResourceTable> resources) {
  CommandService service{"resources", {}};
  // On the pool: the last holder of a file closes its descriptor, which may wait for the disk.
  service.commands.emplace(
      "close", async_command([resources = std::move(resources)](const CommandRequest& request) {
        auto args = json_args(request);
        if (!args) return CommandReply::error(args.error());
        auto id = unsigned_arg(**args, "rid");
        if (!id) return CommandReply::error(id.error());
        if (auto closed = resources->close(request.webview_label, *id); !closed) {
          return CommandReply::error(closed.error());
        }
        return CommandReply::ok();
      }));
  return service;
}

}  // namespace corlith
