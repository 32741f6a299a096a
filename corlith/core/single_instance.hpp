#pragma once
// The single-instance guard, service "single-instance". At initialisation it hands a second
// launch's working directory and arguments to the running instance and ends the process
// with status 0; otherwise it listens for later launches and calls back once per message.
// The socket's path is shared by every user: a launch talks only to a listener of its own
// user, and when another user's holds the path it says so and starts without the guard.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "corlith/core/app.hpp"

namespace corlith {

// Called on a worker of the task pool, one message at a time.
using SecondInstanceCallback = void (*)(const AppHandle& app, std::vector<std::string> args,
                                        std::string cwd);

// "/tmp/{identifier with '.' and '-' as '_'}_si.sock"
std::string single_instance_socket_path(std::string_view identifier);

// Runs in a second launch once its message is sent, just before the process ends: another
// service's own hand-over (the deep-link service's URLs).
using HandOverHook = std::function<void(const AppHandle& app)>;

Service single_instance_plugin(SecondInstanceCallback callback, HandOverHook before_exit = {});

}  // namespace corlith
