# VORN_SANITIZE=ON builds every target (libraries, viewer, tests) with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the process with a failure.
#
# VORN_SANITIZER_TEST_ENV holds the environment the tests run with in such a build (empty
# otherwise); tests/ adds it to every test it defines.
option(VORN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(VORN_SANITIZER_TEST_ENV "")
if(VORN_SANITIZE)
  set(_vorn_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_vorn_sanitize_flags})
  add_link_options(${_vorn_sanitize_flags})

  # Every executable of the build keeps its libraries loaded to the end (see the source's
  # comment); the installed package does not carry this.
  add_library(vorn_keep_libraries OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_keep_libraries.cpp)
  link_libraries("$<BUILD_INTERFACE:$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:vorn_keep_libraries>>")

  # Leaks are failures, except those named in the suppressions file (the viewer's
  # deliberate keep-until-exit allocations and the leaks of the system's GL/X libraries).
  set(VORN_LSAN_SUPPRESSIONS "${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
  set(VORN_SANITIZER_TEST_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${VORN_LSAN_SUPPRESSIONS}:print_suppressions=0")
endif()
