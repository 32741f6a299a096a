#pragma once
#include "corlith/core/app.hpp"

namespace tracel {

// The seven host services in their start order, the hand-off state and the setup step.
void register_shell(corlith::AppBuilder& builder);

}  // namespace tracel
