# Embedded assets: the splash page (brotli, with its inline-script CSP hashes) and the host's
# own page scripts, generated into the build tree by tools/gen_assets.
add_executable(gen_assets ${PROJECT_SOURCE_DIR}/tools/gen_assets.cpp)
target_link_libraries(gen_assets PRIVATE PkgConfig::CORE_DEPS tracel_warnings)

set(TRACEL_ASSETS_DIR ${PROJECT_BINARY_DIR}/generated)
set(TRACEL_ASSET_INPUTS /index.html=${PROJECT_SOURCE_DIR}/dist/index.html)
set(TRACEL_HOST_SCRIPTS
  HOST_OPENER_SCRIPT=${PROJECT_SOURCE_DIR}/corlith/scripts/opener.js
  HOST_DIALOG_SCRIPT=${PROJECT_SOURCE_DIR}/corlith/scripts/dialog.js
  HOST_DRAG_REGION_SCRIPT=${PROJECT_SOURCE_DIR}/corlith/scripts/drag_region.js
  HOST_INTERNALS_SCRIPT=${PROJECT_SOURCE_DIR}/corlith/scripts/internals.js)

set(gen_args "")
set(gen_depends "")
foreach(entry ${TRACEL_ASSET_INPUTS})
  list(APPEND gen_args --asset ${entry})
  string(REGEX REPLACE "^[^=]*=" "" file ${entry})
  list(APPEND gen_depends ${file})
endforeach()
foreach(entry ${TRACEL_HOST_SCRIPTS})
  list(APPEND gen_args --script ${entry})
  string(REGEX REPLACE "^[^=]*=" "" file ${entry})
  list(APPEND gen_depends ${file})
endforeach()

set(gen_outputs
  ${TRACEL_ASSETS_DIR}/embedded_assets.hpp
  ${TRACEL_ASSETS_DIR}/embedded_assets.cpp
  ${TRACEL_ASSETS_DIR}/host_scripts.hpp)
add_custom_command(
  OUTPUT ${gen_outputs}
  COMMAND gen_assets ${TRACEL_ASSETS_DIR} ${gen_args}
  DEPENDS gen_assets ${gen_depends}
  COMMENT "Generating embedded assets"
  VERBATIM)

add_library(tracel_assets STATIC ${gen_outputs})
target_link_libraries(tracel_assets PUBLIC corlith_core PRIVATE tracel_warnings)

# The host-script header is included by host code too; everything built on corlith_core
# waits for the generator.
add_custom_target(tracel_assets_generated DEPENDS ${gen_outputs})
add_dependencies(corlith_core tracel_assets_generated)
