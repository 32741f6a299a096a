#include "corlith/base/fatal.hpp"

#include <unistd.h>

#include <string>

#include "corlith/base/fd.hpp"

namespace corlith {

void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  // Best effort: the process ends whatever the write gives.
  (void)write_all(STDERR_FILENO, line.data(), line.size());
  ::_exit(70);
}

}  // namespace corlith
