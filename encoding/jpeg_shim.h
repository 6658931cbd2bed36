#pragma once
/* The only place that talks to libjpeg's compressor. Written in C so that
   libjpeg's longjmp never crosses a C++ frame; the C++ side turns the returned
   message code into EJPEG. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JpegShim JpegShim;

/* Receives compressed bytes; returns 0 when all were stored. */
typedef int (*JpegSink)(void* user, const unsigned char* data, size_t count);

JpegShim* jpeg_shim_create(void);
void jpeg_shim_destroy(JpegShim* shim);

/* Compresses width x height pixels, rows top to bottom, each pixel blue, green,
   red, `stride` bytes between rows. Returns 0, or libjpeg's message code of the
   fatal error (37, JERR_FILE_WRITE, when the sink fails). The compressor can be
   used again after either outcome. */
int jpeg_shim_compress(JpegShim* shim, const unsigned char* bgr, int width, int height,
                       size_t stride, int quality, JpegSink sink, void* user);

#ifdef __cplusplus
}
#endif
