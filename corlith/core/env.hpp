#pragma once
// Reading the process environment.
#include <optional>
#include <string>

namespace corlith {

// The value when the variable is present and valid UTF-8, nothing otherwise.
std::optional<std::string> read_env_var(const char* name);

// Present with any value, an empty one included.
bool env_var_present(const char* name);

}  // namespace corlith
