#pragma once
// The access-control tables compiled in from capabilities/ and corlith/permissions/
// (target corlith_access_table). Each call builds a fresh copy.
#include "corlith/access/access_table.hpp"
#include "corlith/access/permissions.hpp"

namespace corlith {

PermissionManifests generated_permission_manifests();

// Compiles the remote URL patterns; one that does not compile ends the process.
AccessTable generated_access_table();

}  // namespace corlith
