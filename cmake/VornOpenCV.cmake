# OpenCV's core and imgproc (Debian's libopencv-imgproc-dev), a peer the warping tests and
# the benchmark measure against; never a dependency of the library. Debian's small package
# ships no CMake or pkg-config files, so the headers and libraries are looked up directly.
# Defines the imported target vorn_opencv when both are found.
find_path(VORN_OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
find_library(VORN_OPENCV_CORE_LIBRARY opencv_core)
find_library(VORN_OPENCV_IMGPROC_LIBRARY opencv_imgproc)
if(VORN_OPENCV_INCLUDE_DIR AND VORN_OPENCV_CORE_LIBRARY AND VORN_OPENCV_IMGPROC_LIBRARY AND NOT TARGET vorn_opencv)
  add_library(vorn_opencv INTERFACE IMPORTED)
  target_include_directories(vorn_opencv SYSTEM INTERFACE ${VORN_OPENCV_INCLUDE_DIR})
  target_link_libraries(vorn_opencv INTERFACE ${VORN_OPENCV_IMGPROC_LIBRARY} ${VORN_OPENCV_CORE_LIBRARY})
endif()
# OpenCV's picture files (Debian's libopencv-imgcodecs-dev), for the benchmark's whole-process
# peer of warp-bmp (bench/warp_bmp_peer.cpp).
find_library(VORN_OPENCV_IMGCODECS_LIBRARY opencv_imgcodecs)
if(TARGET vorn_opencv AND VORN_OPENCV_IMGCODECS_LIBRARY AND EXISTS "${VORN_OPENCV_INCLUDE_DIR}/opencv2/imgcodecs.hpp"
   AND NOT TARGET vorn_opencv_imgcodecs)
  add_library(vorn_opencv_imgcodecs INTERFACE IMPORTED)
  target_link_libraries(vorn_opencv_imgcodecs INTERFACE ${VORN_OPENCV_IMGCODECS_LIBRARY} vorn_opencv)
endif()
