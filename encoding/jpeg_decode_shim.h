#pragma once
/* libjpeg's decompressor behind a C wall, like the compressor's shim. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes a whole JPEG from memory. On success returns 0 and sets width and
   height; when `pixels` is not NULL and `capacity` holds width*height*3 bytes,
   the RGB pixels are stored there, rows top to bottom. With `pixels` NULL only
   the header is read. After a whole decode `unread` holds the number of bytes
   that follow the end-of-image marker. Returns libjpeg's message code on
   failure, with its text in `message` (at least JPEG_SHIM_MESSAGE bytes), or
   -1 when the capacity is too small. */
enum { JPEG_SHIM_MESSAGE = 200 };
int jpeg_decode_shim(const unsigned char* data, size_t size, int* width, int* height,
                     unsigned char* pixels, size_t capacity, size_t* unread, char* message);

/* The same with the pixels at 1/`denom` of the size (1 to 8) by libjpeg's
   DCT scaling, each side divided and rounded up; width and height stay the
   image's own. */
int jpeg_decode_shim_scaled(const unsigned char* data, size_t size, unsigned denom, int* width, int* height,
                            unsigned char* pixels, size_t capacity, size_t* unread, char* message);

#ifdef __cplusplus
}
#endif
