/*
 * Reads the process's arguments from /proc/self/cmdline, splitting at NUL bytes. An unreadable or
 * empty file gives none; a last argument without a closing NUL is still kept.
 */
#include "corlith/core/launch_args.hpp"

#include <fstream>
#include <iterator>

namespace corlith {

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nul = bytes.find('\0', start);
    if (nul == std::string::npos) nul = bytes.size();
    args.push_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  return args;
}

}  // namespace corlith
