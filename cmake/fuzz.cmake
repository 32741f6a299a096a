# libFuzzer targets: every tests/fuzz/*.cpp is one fuzzer, run for a bounded time by ctest.
enable_testing()
set(FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzzer runs under ctest")
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*.cpp)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE corlith_host tracel_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  # New inputs go to the first folder, in the build tree; the committed seeds are only read.
  # The seeds are named by what they exercise; to add found inputs, keep only those that add
  # coverage: NAME -merge=1 -use_counters=0 SEEDS ${corpus}, then name the new files.
  set(corpus ${PROJECT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(NOT EXISTS ${seeds})
    set(seeds "")
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${FUZZ_SECONDS} -rss_limit_mb=4096
    ${corpus} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endforeach()
