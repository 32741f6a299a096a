#pragma once
// The host services registered beside the single-instance guard, each with its page commands
// over the scopes the access table gives it.
#include "corlith/core/app.hpp"
#include "corlith/services/deep_link.hpp"      // deep_link_service
#include "corlith/update/updater_service.hpp"  // updater_service

namespace corlith {

Service os_service();      // "os"
Service fs_service();      // "fs": path scopes from the capability
Service dialog_service();  // "dialog"
Service opener_service();  // "opener": URL allow-list from the capability

}  // namespace corlith
