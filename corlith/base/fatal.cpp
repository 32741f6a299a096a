/*
 * Fatal exits write one line to standard error and end the process with _exit and status 70, which
 * skips atexit handlers, static destructors and stdio flushing.
 */
#include "corlith/base/fatal.hpp"

#include <unistd.h>

#include <exception>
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

void run_or_fatal(const std::function<void()>& work, const std::string& what) {
  try {
    work();
  } catch (const std::exception& e) {
    // Other thrown types carry no text, so the message is only the label and "failed".
    fatal(what + " failed: " + e.what());
  } catch (...) {
    fatal(what + " failed");
  }
}

}  // namespace corlith
