# Common warning set for every target of the project.
add_library(korvent_warnings INTERFACE)
target_compile_options(korvent_warnings INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>)
