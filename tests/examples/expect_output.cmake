# cmake -DPROGRAM=path -DEXPECTED=file -P expect_output.cmake
# Runs PROGRAM without arguments; passes when it exits with 0 and its standard output is
# exactly the contents of EXPECTED.
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE actual ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited with ${status}\n${errors}\n${actual}")
endif()
file(READ ${EXPECTED} expected)
if(NOT actual STREQUAL expected)
  get_filename_component(name ${EXPECTED} NAME)
  set(got "${CMAKE_CURRENT_BINARY_DIR}/${name}.actual")
  file(WRITE ${got} "${actual}")
  execute_process(COMMAND diff -u ${EXPECTED} ${got})
  message(FATAL_ERROR "output differs from ${EXPECTED} (actual output in ${got})")
endif()
