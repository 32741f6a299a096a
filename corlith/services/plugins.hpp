#pragma once
// The host services registered beside the single-instance guard. Each is a named record
// for now; its page commands, initialisation and settings join it in its own file.
#include "corlith/core/app.hpp"
#include "corlith/services/deep_link.hpp"      // deep_link_plugin
#include "corlith/update/updater_service.hpp"  // updater_plugin

namespace corlith {

Service os_plugin();      // "os"
Service fs_plugin();      // "fs": path scopes from the capability
Service dialog_plugin();  // "dialog"
Service opener_plugin();  // "opener": URL allow-list from the capability

}  // namespace corlith
