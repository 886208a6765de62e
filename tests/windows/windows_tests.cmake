# How the test suites are built for Windows (windows-cross preset). Included by
# tests/CMakeLists.txt on WIN32 only.
#
# Test files left out of the Windows build:
#  - POSIX-only by nature: the POSIX file writing (FIFOs, symbolic links, file modes, child
#    processes; the Windows file writing is tested in tests/windows/file_writing_test.cpp), the
#    serial backend on pseudo-terminals, /sys and /dev, and the link's fault tests that read
#    rlimits and Linux thread ids;
#  - needing the configuration store, i.e. pugixml, of which the cross build has the headers
#    only (cmake/CrossWindows.cmake): settings files, the simulator's options read from a
#    configuration file, and the generation session (a client's LOAD reads a settings file).
set(KORVENT_TESTS_NOT_ON_WINDOWS
  "/pattern/file_io_test\\.cpp$"
  "/controlunit/pod_worker_faults_test\\.cpp$"
  "/controlunit/serial_backend_choice_test\\.cpp$"
  "/controlunit/serial_link_test\\.cpp$"
  "/controlunit/serial_port_listing_test\\.cpp$")
if(KORVENT_WINDOWS_CROSS)
  list(APPEND KORVENT_TESTS_NOT_ON_WINDOWS "/pattern/settings_file_test\\.cpp$"
    "/controlunit/simulator_options_test\\.cpp$" "/workflow/generation_session_[a-z_]+_test\\.cpp$")
endif()
list(JOIN KORVENT_TESTS_NOT_ON_WINDOWS "|" KORVENT_TESTS_NOT_ON_WINDOWS_REGEX)

# setenv/unsetenv for the tests that steer the simulated unit through the environment: part of
# the precompiled header that every suite reuses.
target_precompile_headers(korvent_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/posix_environment.h)
