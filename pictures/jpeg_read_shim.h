#pragma once
/* libjpeg's decompressor behind a C wall, for reading a source picture
   scanline by scanline: libjpeg reports errors by longjmp, which must not
   cross C++ frames. Each call returns 0 on success, or 1 with libjpeg's text
   in the shim's message. Decoding keeps the library's defaults (DCT method,
   upsampling); only the output colour space is chosen. Warnings about
   corrupt or missing data count as errors: a picture that needs them would
   give made-up rows. */
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { JPEG_READ_SHIM_MESSAGE = 200 };

typedef struct jpeg_read_shim jpeg_read_shim;

typedef struct {
    unsigned width, height;
    int components;
    int color_space;  /* J_COLOR_SPACE of the file */
    int multi_scan;   /* progressive or several scans: decoded whole at the start */
} jpeg_read_shim_info;

/* Allocates the shim; NULL only when memory is short. */
jpeg_read_shim* jpeg_read_shim_create(void);
/* Reads the header from `file`, which stays open and owned by the caller. */
int jpeg_read_shim_header(jpeg_read_shim* shim, FILE* file, jpeg_read_shim_info* info);
/* Starts decompressing: `cmyk` nonzero gives 4 bytes C, M, Y, K a pixel (for
   CMYK and YCCK files), else 3 bytes blue, green, red (grey, YCbCr, RGB). A
   multi-scan file is read whole here, into coefficient buffers; meanwhile
   `stop` (when not NULL) is called with `context` after every few rows of
   each scan, and a nonzero answer gives up: the call returns 2. */
int jpeg_read_shim_start(jpeg_read_shim* shim, int cmyk, int (*stop)(void* context), void* context);
/* Reads `count` scanlines into `rows`; `*done` tells how many arrived, also
   on failure. */
int jpeg_read_shim_rows(jpeg_read_shim* shim, unsigned char** rows, unsigned count, unsigned* done);
const char* jpeg_read_shim_message(const jpeg_read_shim* shim);
void jpeg_read_shim_destroy(jpeg_read_shim* shim);

#ifdef __cplusplus
}
#endif
