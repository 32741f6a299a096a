#pragma once
// The host's two URI schemes on the shell's web context: the page channel and the local
// asset protocol.
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "corlith/core/platform.hpp"
#include "corlith/ipc/scheme_request.hpp"

namespace corlith {

// Main thread only; the view's labels from the host's table, none for a view not in it.
using ViewLabelLookup = std::function<std::optional<ViewLabels>(WebKitWebView*)>;

// Registers "ipc" and "corlith" on the context, both as secure (a fetch from an
// HTTPS page fails before it reaches us otherwise). Once per context.
void register_host_schemes(WebKitWebContext* context, SchemeHandlers handlers,
                           ViewLabelLookup labels);

}  // namespace corlith
