#include "corlith/plugins.hpp"

namespace corlith {

Service deep_link_plugin() { return Service{"deep-link"}; }
Service os_plugin() { return Service{"os"}; }
Service fs_plugin() { return Service{"fs"}; }
Service dialog_plugin() { return Service{"dialog"}; }
Service opener_plugin() { return Service{"opener"}; }

}  // namespace corlith
