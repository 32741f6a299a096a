#pragma once

namespace tracel {

// Assembles the application and runs its event loop; the process ends inside the loop.
[[noreturn]] void run();

}  // namespace tracel
