#pragma once
// Log lines on standard error: one whole line per call, under the process-wide lock.
#include <string_view>

namespace corlith {

// Writes the line and a line break; a failed write is fatal.
void write_stderr(std::string_view line);

}  // namespace corlith
