#include "src/update_triggers.hpp"

void start_automatic_update_checks(const corlith::AppHandle& /*app*/) {}
