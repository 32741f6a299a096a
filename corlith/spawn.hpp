#pragma once
// Running a helper program: argv only (no shell), the null device on standard input, output
// and error, no other inherited descriptors; the caller waits for it and it is reaped.
#include <string>
#include <vector>

#include "corlith/result.hpp"

namespace corlith {

// The exit status, or the system error that kept it from starting or finishing.
Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace corlith
