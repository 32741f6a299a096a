# Embedded assets: the splash page (brotli, with its inline-script CSP hashes), generated into
# the build tree by tools/gen_assets.
add_executable(gen_assets ${PROJECT_SOURCE_DIR}/tools/gen_assets.cpp)
target_link_libraries(gen_assets PRIVATE PkgConfig::CORE_DEPS tracel_warnings)

set(TRACEL_ASSETS_DIR ${PROJECT_BINARY_DIR}/generated)
set(TRACEL_ASSET_INPUTS /index.html=${PROJECT_SOURCE_DIR}/dist/index.html)

set(gen_args "")
set(gen_depends "")
foreach(entry ${TRACEL_ASSET_INPUTS})
  list(APPEND gen_args --asset ${entry})
  string(REGEX REPLACE "^[^=]*=" "" file ${entry})
  list(APPEND gen_depends ${file})
endforeach()

set(gen_outputs ${TRACEL_ASSETS_DIR}/embedded_assets.hpp ${TRACEL_ASSETS_DIR}/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${gen_outputs}
  COMMAND gen_assets ${TRACEL_ASSETS_DIR} ${gen_args}
  DEPENDS gen_assets ${gen_depends}
  COMMENT "Generating embedded assets"
  VERBATIM)

add_library(tracel_assets STATIC ${gen_outputs})
target_link_libraries(tracel_assets PUBLIC corlith_core PRIVATE tracel_warnings)
