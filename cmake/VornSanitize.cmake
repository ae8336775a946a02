# VORN_SANITIZE=ON builds every target (libraries, viewer, tests) with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends the process with a failure.
#
# Every test of such a build runs with the options below: CTest reads the generated
# sanitizer_environment.cmake before any test and passes its variables on to every test
# it starts, however the test was added. Options already in the caller's environment are
# kept and win (they come last).
option(VORN_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VORN_SANITIZE)
  set(_vorn_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_vorn_sanitize_flags})
  # -O1 whatever the build type (it comes after the build type's -O): the level the
  # sanitizers are made for; the instrumented build then takes two thirds of the time that
  # -O2 takes, and the tests run as fast.
  add_compile_options(-O1)
  # GCC 12 reports uninitialized members inside <regex>'s std::function once the sanitizers
  # instrument it, a known false alarm; the ordinary build keeps this warning.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  add_link_options(${_vorn_sanitize_flags})

  # Every executable of the build keeps its libraries loaded to the end (see the source's
  # comment); the installed package does not carry this.
  add_library(vorn_keep_libraries OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_keep_libraries.cpp)
  link_libraries("$<BUILD_INTERFACE:$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:vorn_keep_libraries>>")

  # Leaks are failures (detect_leaks), except those named in lsan.supp: the viewer's
  # deliberate keep-until-exit allocation and the leaks of the system's GL driver.
  set(_vorn_asan "detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1")
  set(_vorn_ubsan "print_stacktrace=1:halt_on_error=1")
  # Quoted, so a folder name with spaces stays one value. Thread-local storage is not taken
  # as a root (use_tls=0): this compiler's LeakSanitizer, scanning it, now and then reads a
  # thread-local block's start recorded as a small offset and crashes its own tracer ("Tracer
  # caught signal 11" at an address below 0x1000, after a GL test had passed; four times in
  # six runs of the sanitizer stage here). Leaving those roots out can only add
  # reports: nothing of the project's lives only in thread-local storage at exit (the
  # product's per-thread buffer is freed by its destructor first), and the one allocation left
  # unreached, the loader's global scope array, is named in lsan.supp.
  set(_vorn_lsan "suppressions='${CMAKE_CURRENT_LIST_DIR}/lsan.supp':use_tls=0")
  set(_vorn_env_script "${CMAKE_BINARY_DIR}/sanitizer_environment.cmake")
  file(WRITE "${_vorn_env_script}"
    "set(ENV{ASAN_OPTIONS} \"${_vorn_asan}:\$ENV{ASAN_OPTIONS}\")\n"
    "set(ENV{UBSAN_OPTIONS} \"${_vorn_ubsan}:\$ENV{UBSAN_OPTIONS}\")\n"
    "set(ENV{LSAN_OPTIONS} \"${_vorn_lsan}:\$ENV{LSAN_OPTIONS}\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_vorn_env_script}")
endif()
