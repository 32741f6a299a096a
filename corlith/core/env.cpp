/*
 * Reads environment variables, giving nothing for absent or non-UTF-8 values; presence alone is
 * tested separately.
 */
#include "corlith/core/env.hpp"

#include <cstdlib>

#include "corlith/base/utf8.hpp"

namespace corlith {

std::optional<std::string> read_env_var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8_is_valid(value)) return std::nullopt;
  return std::string(value);
}

bool env_var_present(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace corlith
