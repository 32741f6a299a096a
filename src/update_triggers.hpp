#pragma once
// Automatic update checks, started by setup unless ORRENDAL_TRACEL_DISABLE_UPDATER is present.
#include "corlith/app.hpp"

// Spawns the start-up check, then starts the four-hourly loop thread. Starts nothing yet:
// the update service is not part of this build.
void start_automatic_update_checks(const corlith::AppHandle& app);
