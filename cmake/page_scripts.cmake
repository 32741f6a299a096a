# Page scripts, embedded by tools/gen_scripts: each file's text as a constant of a generated
# header, ending in a sourceURL line that names the file. A script that is not there stops the
# configure step; one removed later fails the build.
add_executable(gen_scripts ${PROJECT_SOURCE_DIR}/tools/gen_scripts.cpp)
target_link_libraries(gen_scripts PRIVATE tracel_warnings)

# tracel_embed_scripts(TARGET HEADER NAMESPACE NAME=PATH...): generated/HEADER in NAMESPACE,
# PATH relative to the source tree; TARGET is built once the header is written.
function(tracel_embed_scripts target header namespace)
  set(out ${PROJECT_BINARY_DIR}/generated/${header})
  set(depends "")
  foreach(entry ${ARGN})
    string(REGEX REPLACE "^[^=]*=" "" path ${entry})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "page script ${path} not found (embedded in generated/${header})")
    endif()
    list(APPEND depends ${PROJECT_SOURCE_DIR}/${path})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND gen_scripts ${out} ${namespace} ${PROJECT_SOURCE_DIR} ${ARGN}
    DEPENDS gen_scripts ${depends}
    COMMENT "Embedding the page scripts of generated/${header}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${out})
endfunction()

# The host's own scripts, included by host code.
tracel_embed_scripts(corlith_host_scripts host_scripts.hpp corlith
  HOST_INTERNALS_SCRIPT=corlith/scripts/internals.js
  HOST_OPENER_SCRIPT=corlith/scripts/opener.js
  HOST_DIALOG_SCRIPT=corlith/scripts/dialog.js
  HOST_DRAG_REGION_SCRIPT=corlith/scripts/drag_region.js)
add_dependencies(corlith_core corlith_host_scripts)

# The shell's scripts: the three injected into the main frame, and the message box's template.
tracel_embed_scripts(tracel_page_scripts page_scripts.hpp tracel
  BRIDGE_SCRIPT=scripts/bridge.js
  CHROME_SCRIPT=scripts/chrome.js
  FRESHNESS_SCRIPT=scripts/freshness.js
  TOAST_SCRIPT=scripts/toast.js)
