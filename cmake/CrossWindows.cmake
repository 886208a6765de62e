# What the Windows cross build (windows-cross preset, mingw-w64) takes from the Linux host.
#
# Debian ships Asio, pugixml and libsodium as headers plus Linux libraries only, and the project
# vendors no third-party source. The headers are platform-neutral, so they are offered to the
# cross compiler from a folder of links (never the whole of /usr/include, whose C library headers
# would shadow mingw's). pugixml and libsodium have no Windows library here: their targets carry
# the headers only, so the parts that call them compile but do not link. The XML and password
# parts therefore stay out of the cross-built programs (see docs/windows.md).
set(KORVENT_WINDOWS_CROSS ON)

set(korvent_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${korvent_host_headers})
foreach(entry asio asio.hpp pugixml.hpp pugiconfig.hpp sodium sodium.h)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "Windows cross build: /usr/include/${entry} is missing "
                        "(run scripts/install-deps.sh)")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${korvent_host_headers}/${entry} SYMBOLIC)
endforeach()

add_library(korvent_host_headers INTERFACE)
target_include_directories(korvent_host_headers SYSTEM INTERFACE ${korvent_host_headers})

# Headers only: the Windows build has no pugixml library.
add_library(pugixml::pugixml ALIAS korvent_host_headers)

# Asio on Windows: Winsock, and the oldest Windows we build for (10).
#
# Asio picks its thread, mutex and event types once per translation unit: POSIX threads when
# _POSIX_THREADS is defined when it is first included, Windows threads otherwise. With mingw-w64's
# posix-threads compiler that macro comes from <pthread.h>, which <mutex> and <thread> include, so
# the choice followed each file's include order, and one program held two different definitions
# of Asio's io_context internals (one joined its timer thread as a POSIX thread, another as a
# Windows thread; one locked a critical section, another a pthread mutex). Under Wine that showed
# as leaked threads, a crash in the listener thread and a hang in a socket's destructor. Every
# file now makes the same choice: the POSIX threads the runtime is built on.
target_compile_definitions(korvent_host_headers INTERFACE _WIN32_WINNT=0x0A00 SODIUM_STATIC
  ASIO_HAS_PTHREADS=1)
target_link_libraries(korvent_host_headers INTERFACE ws2_32 mswsock)

# GoogleTest built from Debian's source package with the cross compiler.
if(KORVENT_BUILD_TESTS)
  set(KORVENT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
  if(NOT EXISTS ${KORVENT_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "Windows cross build: no GoogleTest source in "
                        "${KORVENT_GOOGLETEST_SOURCE} (install the googletest package)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${KORVENT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gmock gtest_main)
    if(NOT TARGET GTest::${library})  # newer GoogleTest trees define the names themselves
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()
