#pragma once
// The two host facilities the sign-in hand-off needs besides its seams: a whole log line on
// standard error and a fatal stop.
#include <string_view>

namespace handoff_host {

// Writes the line and a line break as one write under a process-wide lock; a failed write
// is fatal.
void write_stderr(std::string_view line);

// Writes the message on standard error and ends the process at once.
[[noreturn]] void fatal(std::string_view message);

}  // namespace handoff_host
