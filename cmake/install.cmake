# Install layout: the application folder P/lib/orrendal-tracel/ holds the executable and its
# resources (the updater replaces this folder as a whole); P/bin/orrendal-tracel links to it.
set(TRACEL_APP_DIR lib/orrendal-tracel)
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
