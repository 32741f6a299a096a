# The application context, generated from corlith.conf.json at build time into target
# tracel_generated.
pkg_check_modules(GEN_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_executable(gen_context tools/gen_context.cpp)
target_link_libraries(gen_context PRIVATE nlohmann_json::nlohmann_json PkgConfig::GEN_PIXBUF tracel_warnings)

set(TRACEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TRACEL_GENERATED_DIR})

add_custom_command(
  OUTPUT ${TRACEL_GENERATED_DIR}/app_context.cpp
  COMMAND gen_context ${PROJECT_SOURCE_DIR}/corlith.conf.json ${PROJECT_SOURCE_DIR}
          ${TRACEL_GENERATED_DIR}/app_context.cpp
  DEPENDS gen_context ${PROJECT_SOURCE_DIR}/corlith.conf.json ${PROJECT_SOURCE_DIR}/icons/32x32.png
  COMMENT "Generating the application context"
  VERBATIM)

add_library(tracel_generated STATIC ${TRACEL_GENERATED_DIR}/app_context.cpp)
target_link_libraries(tracel_generated PUBLIC corlith_host PRIVATE tracel_warnings)
