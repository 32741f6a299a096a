#pragma once
// Reactivation of the running instance when the shell is launched again.
#include <string>
#include <vector>

#include "corlith/core/app.hpp"

namespace tracel {

// Shows and focuses the main window; the arguments and working directory are not read.
void handle_second_instance(const corlith::AppHandle& app, std::vector<std::string> args,
                            std::string cwd);

}  // namespace tracel
