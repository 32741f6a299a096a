# The host layer: one static library per family folder of corlith/, linked to the families it
# may use. The layering check runs before any of them compiles.
include(${CMAKE_CURRENT_LIST_DIR}/corlith_families.cmake)

file(GLOB_RECURSE CORLITH_ALL_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/corlith/*.cpp ${PROJECT_SOURCE_DIR}/corlith/*.hpp)
set(CORLITH_LAYERING_STAMP ${PROJECT_BINARY_DIR}/corlith_layering.stamp)
add_custom_command(
  OUTPUT ${CORLITH_LAYERING_STAMP}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DSTAMP=${CORLITH_LAYERING_STAMP}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake
  DEPENDS ${CORLITH_ALL_SOURCES} ${CMAKE_CURRENT_LIST_DIR}/check_layering.cmake
          ${CMAKE_CURRENT_LIST_DIR}/corlith_families.cmake
  COMMENT "Checking the host layer's include directions"
  VERBATIM)
add_custom_target(corlith_layering DEPENDS ${CORLITH_LAYERING_STAMP})

function(corlith_family family)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/corlith/${family}/*.cpp)
  add_library(corlith_${family} STATIC ${sources})
  add_dependencies(corlith_${family} corlith_layering)
  target_link_libraries(corlith_${family} PRIVATE tracel_warnings)
  foreach(used ${CORLITH_USES_${family}})
    target_link_libraries(corlith_${family} PUBLIC corlith_${used})
  endforeach()
endfunction()

# corlith_host: the portable families, everything but the window layer (made apart, as it
# needs GTK and WebKit).
add_library(corlith_host INTERFACE)
foreach(family ${CORLITH_FAMILIES})
  if(NOT family STREQUAL "gtk")
    corlith_family(${family})
    target_link_libraries(corlith_host INTERFACE corlith_${family})
  endif()
endforeach()
target_include_directories(corlith_base PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
target_link_libraries(corlith_base PUBLIC PkgConfig::CORE_DEPS nlohmann_json::nlohmann_json
  Threads::Threads)
