# The test flavour: the shell built as orrendal-tracel in build/test-flavour/bin with an updater
# key generated for the build (build/test-flavour/updater.key signs test releases). Only this
# target sees the key; the release executable keeps the configured one. Installed with
# `cmake --install build --component e2e` over a normal install.
option(TRACEL_TEST_FLAVOUR "Build the test flavour of the shell with a generated updater key" ON)
if(TRACEL_TEST_FLAVOUR)
  find_program(MINISIGN_EXECUTABLE minisign REQUIRED)
  find_program(BASE64_EXECUTABLE base64 REQUIRED)
  set(flavour_dir ${PROJECT_BINARY_DIR}/test-flavour)
  add_custom_command(
    OUTPUT ${flavour_dir}/updater.pub ${flavour_dir}/updater.key
    COMMAND ${CMAKE_COMMAND} -E make_directory ${flavour_dir}
    COMMAND ${MINISIGN_EXECUTABLE} -G -W -f -p ${flavour_dir}/updater.pub -s ${flavour_dir}/updater.key
    COMMENT "Making the test flavour's updater key"
    VERBATIM)
  add_custom_command(
    OUTPUT ${flavour_dir}/corlith.conf.json
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/corlith.conf.json
            -DOUT=${flavour_dir}/corlith.conf.json -DPUBKEY=${flavour_dir}/updater.pub
            -DBASE64=${BASE64_EXECUTABLE} -P ${PROJECT_SOURCE_DIR}/cmake/test_flavour_config.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/corlith.conf.json ${flavour_dir}/updater.pub
            ${PROJECT_SOURCE_DIR}/cmake/test_flavour_config.cmake
    VERBATIM)
  add_custom_command(
    OUTPUT ${flavour_dir}/app_context.cpp
    COMMAND gen_context ${flavour_dir}/corlith.conf.json ${PROJECT_SOURCE_DIR}
            ${flavour_dir}/app_context.cpp
    DEPENDS gen_context ${flavour_dir}/corlith.conf.json ${PROJECT_SOURCE_DIR}/icons/32x32.png
    COMMENT "Generating the test flavour's application context"
    VERBATIM)
  # Its own context object comes first, so the release one is never taken from the library.
  add_executable(orrendal-tracel-e2e ${PROJECT_SOURCE_DIR}/src/main.cpp ${flavour_dir}/app_context.cpp)
  target_link_libraries(orrendal-tracel-e2e PRIVATE tracel_shell corlith_gtk tracel_warnings)
  set_target_properties(orrendal-tracel-e2e PROPERTIES OUTPUT_NAME orrendal-tracel
    RUNTIME_OUTPUT_DIRECTORY ${flavour_dir}/bin)
  install(TARGETS orrendal-tracel-e2e RUNTIME DESTINATION lib/orrendal-tracel/bin
    COMPONENT e2e EXCLUDE_FROM_ALL)
endif()
