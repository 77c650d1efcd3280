// Pixel memory of ports: zeroed, aligned to 64 bytes (large ones to 2 MiB, for huge pages). Large buffers
// of disposed ports are kept in a small
// pool and handed to the next port of the same size, so that a world made and disposed of every frame
// does not fault its pages in again every frame.
#ifndef PLATFORM_QUICKDRAW_PIXEL_MEMORY_H
#define PLATFORM_QUICKDRAW_PIXEL_MEMORY_H

#include <cstddef>

// Zero-filled, 64-byte aligned; null when the memory cannot be had.
void *QDPixelAlloc(size_t bytes);
void QDPixelFree(void *p, size_t bytes);

#endif
