# Installation layout and the Debian package.
#
# KORVENT keeps its configuration and manuals beside its program file, so the programs live in a
# folder of their own (lib/korvent under the prefix) with links in bin/:
#   bin/KORVENT, bin/korventctl              -> ../lib/korvent/...
#   lib/korvent/KORVENT, korventctl, KORVENT.kcfg, the manuals (*.pdf from data/manuals/)
#   lib/udev/rules.d/70-korvent-ftdi.rules   the logged-in user may open FTDI ttys
#   share/applications/korvent.desktop, share/icons/hicolor/scalable/apps/korvent.svg
#   share/doc/korvent/                       README and the project's documents
# `cmake --install <build> --prefix /usr` lays this out; `cpack -G DEB` in a build folder makes
# the .deb (prefix /usr).

if(WIN32)
  set(KORVENT_PROGRAM_DIR .)
else()
  set(KORVENT_PROGRAM_DIR lib/korvent)
endif()

install(TARGETS korventctl RUNTIME DESTINATION ${KORVENT_PROGRAM_DIR})
# The window program is built only with the GUI; install it whenever it exists.
if(TARGET KORVENT)
  install(TARGETS KORVENT RUNTIME DESTINATION ${KORVENT_PROGRAM_DIR})
endif()
# The driver remover is for Windows computers only.
if(WIN32 AND TARGET FtdiDriverRemover)
  install(TARGETS FtdiDriverRemover RUNTIME DESTINATION ${KORVENT_PROGRAM_DIR})
endif()
install(FILES ${KORVENT_DEFAULT_CONFIG} DESTINATION ${KORVENT_PROGRAM_DIR})
file(GLOB korvent_manuals CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/manuals/*.pdf)
if(korvent_manuals)
  install(FILES ${korvent_manuals} DESTINATION ${KORVENT_PROGRAM_DIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/korvent)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/korvent FILES_MATCHING
        PATTERN "*.md")

if(NOT WIN32)
  # Links in bin/ to the programs' folder; made here and installed as links.
  set(korvent_links ${CMAKE_BINARY_DIR}/packaging/bin)
  file(MAKE_DIRECTORY ${korvent_links})
  set(korvent_linked korventctl)
  if(TARGET KORVENT)
    list(APPEND korvent_linked KORVENT)
  endif()
  foreach(program IN LISTS korvent_linked)
    file(CREATE_LINK ../${KORVENT_PROGRAM_DIR}/${program} ${korvent_links}/${program} SYMBOLIC)
    install(FILES ${korvent_links}/${program} DESTINATION bin)
  endforeach()

  install(FILES ${PROJECT_SOURCE_DIR}/data/70-korvent-ftdi.rules DESTINATION lib/udev/rules.d)
  if(TARGET KORVENT)
    install(FILES ${PROJECT_SOURCE_DIR}/data/korvent.desktop DESTINATION share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/data/korvent.svg
            DESTINATION share/icons/hicolor/scalable/apps)
  endif()
endif()

set(CPACK_PACKAGE_NAME korvent)
set(CPACK_PACKAGE_VENDOR "KORVENT")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Operator software for the KORVENT pulsed-laser illumination unit")
set(CPACK_PACKAGE_CONTACT "KORVENT maintainers <korvent@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Library dependencies come from the programs themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
# dpkg knows the script by its file name.
configure_file(${PROJECT_SOURCE_DIR}/data/korvent.postinst ${CMAKE_BINARY_DIR}/packaging/debian/postinst
               COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
