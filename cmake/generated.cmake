# Build-time generators, built as host tools: the application context from corlith.conf.json
# and the page scripts of scripts/ as constants. Target tracel_generated holds the results.
pkg_check_modules(GEN_PIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)

add_executable(gen_context tools/gen_context.cpp)
target_link_libraries(gen_context PRIVATE nlohmann_json::nlohmann_json PkgConfig::GEN_PIXBUF tracel_warnings)
add_executable(embed_text tools/embed_text.cpp)
target_link_libraries(embed_text PRIVATE tracel_warnings)

set(TRACEL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TRACEL_GENERATED_DIR})

add_custom_command(
  OUTPUT ${TRACEL_GENERATED_DIR}/app_context.cpp
  COMMAND gen_context ${PROJECT_SOURCE_DIR}/corlith.conf.json ${PROJECT_SOURCE_DIR}
          ${TRACEL_GENERATED_DIR}/app_context.cpp
  DEPENDS gen_context ${PROJECT_SOURCE_DIR}/corlith.conf.json ${PROJECT_SOURCE_DIR}/icons/32x32.png
  COMMENT "Generating the application context"
  VERBATIM)

# Page scripts that are not written yet become empty constants. The glob makes the build
# configure again when one appears.
file(GLOB TRACEL_SCRIPT_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/*.js)
set(page_script_args "")
set(page_script_deps "")
foreach(entry BRIDGE_SCRIPT=bridge.js CHROME_SCRIPT=chrome.js FRESHNESS_SCRIPT=freshness.js)
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 name)
  list(GET parts 1 file)
  set(path ${PROJECT_SOURCE_DIR}/scripts/${file})
  if(EXISTS ${path})
    list(APPEND page_script_args "${name}=${path}")
    list(APPEND page_script_deps ${path})
  else()
    message(STATUS "scripts/${file} not found: ${name} is empty")
    list(APPEND page_script_args "${name}=")
  endif()
endforeach()

add_custom_command(
  OUTPUT ${TRACEL_GENERATED_DIR}/page_scripts.cpp
  COMMAND embed_text ${TRACEL_GENERATED_DIR}/page_scripts.cpp src/page_scripts.hpp ${page_script_args}
  DEPENDS embed_text ${page_script_deps}
  COMMENT "Embedding the page scripts"
  VERBATIM)

add_library(tracel_generated STATIC
  ${TRACEL_GENERATED_DIR}/app_context.cpp ${TRACEL_GENERATED_DIR}/page_scripts.cpp)
target_link_libraries(tracel_generated PUBLIC corlith_host PRIVATE tracel_warnings)
