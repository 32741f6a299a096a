#pragma once
// The resource-table service's page command: close {rid}, for the calling web view's own
// resources.
#include <memory>

#include "corlith/core/resource_table.hpp"
#include "corlith/ipc/dispatch.hpp"

namespace corlith {

CommandService make_resources_service(std::shared_ptr<ResourceTable> resources);

}  // namespace corlith
