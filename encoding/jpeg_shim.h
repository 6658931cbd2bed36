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

/* Fitted Huffman tables, in two steps. The first compresses like
   jpeg_shim_compress up to the scan, which it keeps as quantised blocks, and
   gives the counts of the scan's symbols by table, 257 for each of DC 0,
   DC 1, AC 0 and AC 1 (the last of each unused); the file so far, with the
   standard tables, has gone to the sink. The second codes the scan with the
   given tables (bits[1..16] and values, in that order of tables) and ends the
   file. Each returns 0 or libjpeg's message code; jpeg_shim_abort drops a
   file begun and not finished. */
int jpeg_shim_start_fitted(JpegShim* shim, const unsigned char* bgr, int width, int height, size_t stride,
                           int quality, JpegSink sink, void* user, const unsigned int** counts);
int jpeg_shim_finish_fitted(JpegShim* shim, const unsigned char bits[4][17], const unsigned char values[4][256]);
void jpeg_shim_abort(JpegShim* shim);

#ifdef __cplusplus
}
#endif
