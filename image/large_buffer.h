// Large buffers (pictures, maps) as fresh malloc'ed memory, for the library's readers and the
// tools. Not installed: the library's own helper.
//
// A large buffer is new memory on every call, and mapping and zeroing it 4 KiB page by page took
// most of a 4096 x 4096 BMP read (16384 page faults). Huge pages are asked for over its 2 MiB-
// aligned part, which cuts that several-fold; the buffer stays plain malloc memory, released with
// free, and where the system has no such request nothing changes.
#ifndef VORN_IMAGE_LARGE_BUFFER_H
#define VORN_IMAGE_LARGE_BUFFER_H

#include <cstddef>

// Asks for huge pages over the 2 MiB-aligned part of [p, p + bytes).
void adviseHugePages(void* p, size_t bytes);

// malloc(bytes) with huge pages asked for; null when there is no memory.
void* mallocLarge(size_t bytes);

#endif  // VORN_IMAGE_LARGE_BUFFER_H
