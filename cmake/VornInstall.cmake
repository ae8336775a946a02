# Installation: the libraries with their headers, a CMake package (vorn::vecmat,
# vorn::image, vorn::vorn) and a pkg-config file, so a separate project can build on the
# library; the programs under bin/ and the library guide under share/doc/vorn/.
include(CMakePackageConfigHelpers)

set(VORN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)

# The headers sit in include/vorn/; both include/ (for <vorn/NAME>) and include/vorn/ (for
# "NAME") are on the exported targets' include path, set here and nowhere else.
install(TARGETS vornvecmat vornimage EXPORT vornTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${CMAKE_INSTALL_INCLUDEDIR}/vorn)
install(TARGETS vornlib EXPORT vornTargets)
list(TRANSFORM VORN_PUBLIC_HEADERS PREPEND "${PROJECT_SOURCE_DIR}/" OUTPUT_VARIABLE _vorn_headers)
install(FILES ${_vorn_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vorn)
install(EXPORT vornTargets NAMESPACE vorn:: DESTINATION ${VORN_INSTALL_CMAKEDIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vornConfig.cmake INSTALL_DESTINATION ${VORN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vornConfig.cmake ${PROJECT_BINARY_DIR}/vornConfigVersion.cmake
  DESTINATION ${VORN_INSTALL_CMAKEDIR})

# The .pc file finds its prefix relative to itself, so it stays right for any --prefix.
file(RELATIVE_PATH VORN_PC_PREFIX_FROM_PCDIR "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vorn.pc.in ${PROJECT_BINARY_DIR}/vorn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vorn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The programs a user runs, each installed when it is built: the picture warper, the
# viewer, the demo picture it shows, the converter that turns any picture into its BMP and
# the point-warp editor.
set(VORN_INSTALLED_PROGRAMS warp-bmp vorn vorn-pattern vorn-convert vorn-edit)
# With shared libraries an installed program finds them relative to itself, wherever the
# prefix is moved.
file(RELATIVE_PATH _vorn_bin_to_lib "/p/${CMAKE_INSTALL_BINDIR}" "/p/${CMAKE_INSTALL_LIBDIR}")
if(APPLE)
  set(_vorn_program_rpath "@loader_path/${_vorn_bin_to_lib}")
else()
  set(_vorn_program_rpath "$ORIGIN/${_vorn_bin_to_lib}")
endif()
get_target_property(_vorn_library_type vornvecmat TYPE)
foreach(program IN LISTS VORN_INSTALLED_PROGRAMS)
  if(TARGET ${program})
    if(_vorn_library_type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "${_vorn_program_rpath}")
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/docs/library.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
