/*
 * Each factory returns a Service built from its name alone, leaving every other member at its
 * default.
 */
#include "corlith/plugins.hpp"

namespace corlith {

Service updater_plugin() { return Service{"updater"}; }
Service os_plugin() { return Service{"os"}; }
Service fs_plugin() { return Service{"fs"}; }
Service dialog_plugin() { return Service{"dialog"}; }
Service opener_plugin() { return Service{"opener"}; }

}  // namespace corlith
