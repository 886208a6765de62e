# Installation layout and the Debian package.
#
# KORVENT finds its configuration at its program file's path with ".kcfg" appended, so the
# programs live in a folder of their own (lib/korvent under the prefix) with links in bin/. The
# configuration itself is the administrator's: on Linux it is installed in /etc/korvent (a
# conffile, which package upgrades keep when it was edited) and the file beside the programs is a
# link to it.
#   bin/KORVENT, bin/korventctl              -> ../lib/korvent/...
#   lib/korvent/KORVENT, korventctl, the manuals (*.pdf from data/manuals/)
#   lib/korvent/KORVENT.kcfg                 -> /etc/korvent/KORVENT.kcfg
#   /etc/korvent/KORVENT.kcfg                the configuration (root's, mode 0644)
#   lib/udev/rules.d/70-korvent-ftdi.rules   the logged-in user may open FTDI ttys
#   share/applications/korvent.desktop, share/icons/hicolor/scalable/apps/korvent.svg,
#   share/metainfo/korvent.metainfo.xml, share/mime/packages/korvent.xml
#   share/man/man1/KORVENT.1.gz, korventctl.1.gz
#   lib/python3/dist-packages/korvent_instrument/  the instrument port's Python client
#   share/doc/korvent/                       README, the project's documents, copyright, changelog
# `cmake --install <build> --prefix /usr` lays this out (as root, or into DESTDIR=...);
# `cpack -G DEB` in a build folder makes the .deb (prefix /usr).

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
# The configuration as installed: the default with the version upgrade already made, so a fresh
# installation has nothing to upgrade at its first start (its file is read-only for operators).
set(korvent_installed_config ${CMAKE_BINARY_DIR}/packaging/etc/KORVENT.kcfg)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  # korventctl cannot run here; the first start (by an administrator) makes the update.
  set(korvent_installed_config ${KORVENT_DEFAULT_CONFIG})
else()
  add_custom_command(
    OUTPUT ${korvent_installed_config}
    COMMAND ${CMAKE_COMMAND} -E copy ${KORVENT_DEFAULT_CONFIG} ${korvent_installed_config}
    COMMAND korventctl config upgrade --config ${korvent_installed_config}
    DEPENDS korventctl ${KORVENT_DEFAULT_CONFIG}
    COMMENT "Preparing the installed configuration"
    VERBATIM)
  add_custom_target(korvent_installed_config ALL DEPENDS ${korvent_installed_config})
endif()
if(WIN32)
  install(FILES ${korvent_installed_config} DESTINATION ${KORVENT_PROGRAM_DIR}
          RENAME KORVENT.exe.kcfg)
else()
  set(KORVENT_CONFIG_DIR /etc/korvent CACHE PATH
      "Absolute folder of the installed configuration (a conffile of the package)")
  install(FILES ${korvent_installed_config} DESTINATION ${KORVENT_CONFIG_DIR})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/lib)
  file(CREATE_LINK ${KORVENT_CONFIG_DIR}/KORVENT.kcfg ${CMAKE_BINARY_DIR}/packaging/lib/KORVENT.kcfg
       SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/lib/KORVENT.kcfg DESTINATION ${KORVENT_PROGRAM_DIR})
endif()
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
  # The instrument port's client for lab scripts, in Debian's folder of pure modules that every
  # Python 3 version of the system reads. Sources only: no byte code of this build's Python.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/korvent_instrument/
          DESTINATION lib/python3/dist-packages/korvent_instrument
          FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)
  if(TARGET KORVENT)
    install(FILES ${PROJECT_SOURCE_DIR}/data/korvent.desktop DESTINATION share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/data/korvent.svg
            DESTINATION share/icons/hicolor/scalable/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/data/korvent-mime.xml DESTINATION share/mime/packages
            RENAME korvent.xml)
    # The AppStream file is named after its id (reverse DNS of the maker's domain).
    set(KORVENT_APPSTREAM_ID "com.example.korvent" CACHE STRING "AppStream component id")
    set(KORVENT_VERSION ${PROJECT_VERSION})
    configure_file(${PROJECT_SOURCE_DIR}/data/korvent.metainfo.xml.in
                   ${CMAKE_BINARY_DIR}/packaging/${KORVENT_APPSTREAM_ID}.metainfo.xml @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/${KORVENT_APPSTREAM_ID}.metainfo.xml
            DESTINATION share/metainfo)
  endif()
endif()

# Deployment texts of the package: who builds it and under which terms it is given out.
set(KORVENT_PACKAGE_MAINTAINER "KORVENT maintainers <korvent@example.com>" CACHE STRING
    "Maintainer field of the package: Name <address>")
set(KORVENT_PACKAGE_VERSION ${PROJECT_VERSION} CACHE STRING
    "Version of the package (a later build of the same sources needs a higher one)")
set(KORVENT_LICENSE_NAME "LicenseRef-KORVENT-proprietary" CACHE STRING
    "License short name in the package's copyright file")
set(KORVENT_LICENSE_TEXT " All rights reserved. Distribution only under the terms agreed with the maker."
    CACHE STRING "License text in the package's copyright file (each line begins with a blank)")
set(KORVENT_COPYRIGHT_YEARS "2024-2026" CACHE STRING "Years of the copyright notice")
if(NOT DEFINED KORVENT_MAKER_NOTICE)
  set(KORVENT_MAKER_NOTICE "KORVENT Systems")
endif()

# Files of /usr/share/doc/korvent that Debian expects: the copyright and a compressed changelog.
set(korvent_package_docs ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/copyright.in ${korvent_package_docs}/copyright
               @ONLY)
# The changelog's date is the source's, so rebuilding the same sources gives the same package.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%aD
                OUTPUT_VARIABLE KORVENT_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET)
if(NOT KORVENT_CHANGELOG_DATE)
  string(TIMESTAMP KORVENT_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in ${korvent_package_docs}/changelog
               @ONLY)
# Manual pages, with the version filled in; gzip -n keeps no time stamp.
set(KORVENT_VERSION ${PROJECT_VERSION})
set(korvent_man_pages korventctl)
if(TARGET KORVENT)
  list(APPEND korvent_man_pages KORVENT)
endif()
set(korvent_compressed ${korvent_package_docs}/changelog.gz)
foreach(page IN LISTS korvent_man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/data/man/${page}.1 ${CMAKE_BINARY_DIR}/packaging/man/${page}.1
                 @ONLY)
  list(APPEND korvent_compressed ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz)
endforeach()
find_program(KORVENT_GZIP gzip)
if(NOT WIN32 AND KORVENT_GZIP)
  set(korvent_gzip_commands)
  set(korvent_uncompressed)
  foreach(file IN LISTS korvent_compressed)
    string(REGEX REPLACE "\\.gz$" "" plain ${file})
    list(APPEND korvent_uncompressed ${plain})
    list(APPEND korvent_gzip_commands COMMAND ${KORVENT_GZIP} -9nkf ${plain})
  endforeach()
  add_custom_command(OUTPUT ${korvent_compressed} ${korvent_gzip_commands}
                     DEPENDS ${korvent_uncompressed}
                     COMMENT "Compressing the changelog and the manual pages" VERBATIM)
  add_custom_target(korvent_package_docs ALL DEPENDS ${korvent_compressed})
  install(FILES ${korvent_package_docs}/copyright ${korvent_package_docs}/changelog.gz
          DESTINATION share/doc/korvent)
  foreach(page IN LISTS korvent_man_pages)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page}.1.gz DESTINATION share/man/man1)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME korvent)
set(CPACK_PACKAGE_VENDOR "${KORVENT_MAKER_NOTICE}")
set(CPACK_PACKAGE_VERSION ${KORVENT_PACKAGE_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Operator software for the KORVENT pulsed-laser illumination unit")
# The summary above is the first line; this is the extended description below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KORVENT lets an operator define, for the eight output channels of a KORVENT
control unit (four camera/laser pairs), a repeating pattern of states with
their durations, choose how it is repeated and triggered and how much power
each laser gets, check it against the installation's laser safety limits,
and load, start and stop it on the unit over its FTDI USB-serial link.
.
The package holds the desktop program KORVENT, the command-line companion
korventctl (configuration, settings-file checks, service commands, remote
control client), the Python 3 module korvent_instrument for lab scripts that
drive KORVENT's instrument port, and a udev rule that lets the logged-in user
open the unit.
A simulated control unit (KORVENT_USB=simulated) allows training without
hardware.")
set(CPACK_PACKAGE_CONTACT "${KORVENT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORVENT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# Library dependencies come from the programs themselves (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module is for lab scripts, not the operator: the system's Python is recommended.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev, python3:any")
# dpkg knows the script by its file name.
configure_file(${PROJECT_SOURCE_DIR}/data/korvent.postinst ${CMAKE_BINARY_DIR}/packaging/debian/postinst
               COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/conffiles.in
               ${CMAKE_BINARY_DIR}/packaging/debian/conffiles @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/debian/postinst
                                       ${CMAKE_BINARY_DIR}/packaging/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
