# Access table: the capability expanded through the services' permission sets at build
# time, emitted as C++ tables of literals.
add_executable(gen_access_table ${PROJECT_SOURCE_DIR}/tools/gen_access_table.cpp)
target_link_libraries(gen_access_table PRIVATE nlohmann_json::nlohmann_json tracel_warnings)
set_target_properties(gen_access_table PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)

file(GLOB ACCESS_MANIFESTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/corlith/access/permissions/*.json)
set(ACCESS_CAPABILITY ${PROJECT_SOURCE_DIR}/capabilities/default)
set(ACCESS_TABLE_SOURCE ${PROJECT_BINARY_DIR}/generated/corlith_access_table.cpp)

add_custom_command(
  OUTPUT ${ACCESS_TABLE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND gen_access_table --out ${ACCESS_TABLE_SOURCE} --capability ${ACCESS_CAPABILITY} ${ACCESS_MANIFESTS}
  DEPENDS gen_access_table ${ACCESS_CAPABILITY} ${ACCESS_MANIFESTS}
  COMMENT "Resolving the access table"
  VERBATIM)

add_library(corlith_access_table STATIC ${ACCESS_TABLE_SOURCE})
target_link_libraries(corlith_access_table PUBLIC corlith_access PRIVATE tracel_warnings)
