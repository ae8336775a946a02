// The image library's choice of kernel variant (see vornkernels in vornvecmat.h): one choice
// for the warp's sampling and the BMP conversion, which warpKernels and warpUseKernels
// (warp.h) report and change. Internal to the library.
#ifndef VORN_IMAGE_KERNELS_H
#define VORN_IMAGE_KERNELS_H

#include "vornvecmat.h"

// The variants the image library has code for in this build (bit v for variant v).
unsigned imageVariants();
// The variant in use (a vornkernels::Variant); the first call takes the widest that runs, up
// to the one VORN_KERNELS names. Safe to call from several threads at once.
int imageVariant();
// Uses the named variant from now on; false, changing nothing, when the library lacks it or
// the processor does not run it.
bool imageUseVariant(const char* name);

#endif  // VORN_IMAGE_KERNELS_H
