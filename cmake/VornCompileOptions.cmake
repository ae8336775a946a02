# Project-wide compile settings.
#
# Assertions stay on in every build type: the library reports misuse through them.
foreach(cfg RELEASE RELWITHDEBINFO MINSIZEREL)
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " " CMAKE_${lang}_FLAGS_${cfg} "${CMAKE_${lang}_FLAGS_${cfg}}")
  endforeach()
endforeach()

# Warnings for the project's own targets.
function(vorn_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The project's programs print their version (--version) from VORN_VERSION.
function(vorn_program target)
  vorn_warnings(${target})
  target_compile_definitions(${target} PRIVATE VORN_VERSION="${PROJECT_VERSION}")
endfunction()
