# Micro-benchmarks: every bench/*.cpp is one Google Benchmark binary under build/bench/,
# except the bare window, the start-up benchmark's baseline, which is a plain GTK program
# built beside them (not under build/bench/, which `./dev bench` runs one by one).
find_package(benchmark REQUIRED)
file(GLOB BENCH_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
list(REMOVE_ITEM BENCH_SOURCES ${PROJECT_SOURCE_DIR}/bench/bare_window.cpp)
foreach(src ${BENCH_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE tracel_shell corlith_host benchmark::benchmark tracel_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endforeach()

add_executable(bare_window ${PROJECT_SOURCE_DIR}/bench/bare_window.cpp)
target_link_libraries(bare_window PRIVATE PkgConfig::GTK_DEPS tracel_warnings)
set_target_properties(bare_window PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench-programs)
