#pragma once
// Fatal errors end the whole process at once, on whichever thread they happen: nothing
// unwinds and no other thread goes on, so no lock is ever left held by a failed thread.
#include <functional>
#include <string>
#include <string_view>

namespace corlith {

// Writes the message and a line break on standard error, then ends the process.
[[noreturn]] void fatal(std::string_view message);

// Runs the work; an exception escaping it is fatal: "<what> failed: <reason>".
void run_or_fatal(const std::function<void()>& work, const std::string& what);

}  // namespace corlith
