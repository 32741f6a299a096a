# Install layout: the application folder P/lib/orrendal-tracel/ holds the executable and its
# resources (the updater replaces this folder as a whole); P/bin/orrendal-tracel links to it.
set(TRACEL_APP_DIR lib/orrendal-tracel)
include(${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake)

# A prefix the desktop entry cannot name is refused before anything is installed.
install(CODE "set(TRACEL_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")")
install(CODE [[
  include("${TRACEL_SOURCE_DIR}/cmake/desktop_entry.cmake")
  tracel_desktop_exec_refusal("${CMAKE_INSTALL_PREFIX}/bin/orrendal-tracel" refusal)
  if(refusal)
    message(FATAL_ERROR "cannot install into ${CMAKE_INSTALL_PREFIX}: ${refusal}")
  endif()
]])

install(TARGETS orrendal-tracel RUNTIME DESTINATION ${TRACEL_APP_DIR}/bin)
install(FILES icons/32x32.png icons/128x128.png icons/128x128@2x.png icons/icon.icns icons/icon.ico
  DESTINATION ${TRACEL_APP_DIR}/icons)
install(CODE [[
  set(bin_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
  file(MAKE_DIRECTORY "${bin_dir}")
  file(REMOVE "${bin_dir}/orrendal-tracel")
  file(CREATE_LINK ../lib/orrendal-tracel/bin/orrendal-tracel "${bin_dir}/orrendal-tracel" SYMBOLIC)
  message(STATUS "Installing: ${bin_dir}/orrendal-tracel -> ../lib/orrendal-tracel/bin/orrendal-tracel")
]])

# Desktop entry: P/share/applications/orrendal-tracel.desktop runs P/bin/orrendal-tracel. The
# build tree gets one too (for ./dev run) unless its path cannot be named there.
tracel_desktop_exec_refusal("${PROJECT_BINARY_DIR}/orrendal-tracel" build_entry_refusal)
if(build_entry_refusal)
  message(WARNING "no desktop entry for the build tree: ${build_entry_refusal}")
else()
  tracel_write_desktop_entry("${PROJECT_SOURCE_DIR}/desktop/orrendal-tracel.desktop.in"
    "${PROJECT_BINARY_DIR}/orrendal-tracel.desktop" "${PROJECT_BINARY_DIR}/orrendal-tracel"
    "${PROJECT_SOURCE_DIR}/icons/128x128.png")
endif()
install(CODE [[
  set(apps_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
  file(MAKE_DIRECTORY "${apps_dir}")
  tracel_write_desktop_entry("${TRACEL_SOURCE_DIR}/desktop/orrendal-tracel.desktop.in"
    "${apps_dir}/orrendal-tracel.desktop" "${CMAKE_INSTALL_PREFIX}/bin/orrendal-tracel"
    "${CMAKE_INSTALL_PREFIX}/lib/orrendal-tracel/icons/128x128.png")
  message(STATUS "Installing: ${apps_dir}/orrendal-tracel.desktop")
]])
