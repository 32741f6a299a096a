#pragma once
// The host services registered beside the single-instance guard. Each is a named record
// for now; its page commands, initialisation and settings join it in its own file.
#include "corlith/app.hpp"

namespace corlith {

Service updater_plugin();    // "updater": endpoints and key from the configuration
Service os_plugin();         // "os"
Service fs_plugin();         // "fs": path scopes from the capability
Service dialog_plugin();     // "dialog"
Service opener_plugin();     // "opener": URL allow-list from the capability

}  // namespace corlith
