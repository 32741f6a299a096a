#pragma once
// The shared handle of the running application, for code that only passes it on.
#include <memory>

namespace corlith {

class App;
using AppHandle = std::shared_ptr<App>;

}  // namespace corlith
