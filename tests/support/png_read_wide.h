#pragma once
/* A PNG read with libpng's own reader, its side limits raised to the
   format's 2^31 - 1 (libpng refuses more than 1,000,000 by default), for
   pictures too wide or tall for the simplified reader. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Reads an 8-bit RGB PNG without interlacing: its size, and its rows, each
   width x 3 bytes, into `rgb` when it holds them all (`capacity` bytes).
   Returns 0, or 1 when the file is no such PNG or does not decode. */
int read_wide_png(const char* path, uint32_t* width, uint32_t* height, unsigned char* rgb, size_t capacity);

#ifdef __cplusplus
}
#endif
