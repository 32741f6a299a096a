#pragma once
// What this process was launched with.
#include <string>
#include <vector>

namespace corlith {

// The process's arguments, the program path first, as the kernel holds them.
std::vector<std::string> process_arguments();

}  // namespace corlith
