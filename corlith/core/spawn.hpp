#pragma once
// Running a helper program: argv only (no shell), the null device on standard input, output
// and error, no other inherited descriptors; the caller waits for it and it is reaped.
#include <sys/types.h>

#include <string>
#include <vector>

#include "corlith/base/result.hpp"

namespace corlith {

// The exit status, or the system error that kept it from starting or finishing.
Result<int> run_and_wait(const std::vector<std::string>& argv);

// Starts the program; stdio_fd >= 0 becomes its standard input and output. Wait for it with
// wait_for_program.
Result<pid_t> spawn_program(const std::vector<std::string>& argv, int stdio_fd);
// The exit status; `name` is the program's, for the error texts.
Result<int> wait_for_program(pid_t pid, const std::string& name);

}  // namespace corlith
