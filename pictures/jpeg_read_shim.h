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
    /* What libjpeg will allocate for decoding, from the header: the DCT
       coefficients of the whole picture (multi-scan only), and the rows of
       samples it keeps for upsampling and colour conversion. */
    unsigned long long coefficient_bytes;
    unsigned long long row_bytes;
} jpeg_read_shim_info;

/* Allocates the shim; NULL only when memory is short. */
jpeg_read_shim* jpeg_read_shim_create(void);
/* Reads the header from `file`, which stays open and owned by the caller. */
int jpeg_read_shim_header(jpeg_read_shim* shim, FILE* file, jpeg_read_shim_info* info);
/* Starts decompressing: `cmyk` nonzero gives 4 bytes C, M, Y, K a pixel (for
   CMYK and YCCK files), else 3 bytes blue, green, red (grey, YCbCr, RGB). A
   multi-scan file is read whole here, into coefficient buffers.
   `max_memory` bounds what libjpeg takes for them (0: no bound); beyond it
   the call fails and jpeg_read_shim_out_of_memory says so. Meanwhile `stop`
   (when not NULL) is called with `context` after every few rows of each
   scan, and a nonzero answer gives up: the call returns 2. */
int jpeg_read_shim_start(jpeg_read_shim* shim, int cmyk, unsigned long long max_memory, int (*stop)(void* context),
                         void* context);
/* Reads `count` scanlines into `rows`; `*done` tells how many arrived, also
   on failure. */
int jpeg_read_shim_rows(jpeg_read_shim* shim, unsigned char** rows, unsigned count, unsigned* done);
const char* jpeg_read_shim_message(const jpeg_read_shim* shim);
/* Nonzero when the last failure was memory: an allocation that failed, or
   more than max_memory asked for. */
int jpeg_read_shim_out_of_memory(const jpeg_read_shim* shim);
void jpeg_read_shim_destroy(jpeg_read_shim* shim);
/* After the header, before starting: decodes at 1/`denom` of the size
   (1 to 8) by libjpeg's DCT scaling, and gives the size the rows will have
   (each side divided and rounded up). */
int jpeg_read_shim_scale(jpeg_read_shim* shim, unsigned denom, unsigned* width, unsigned* height);

#ifdef __cplusplus
}
#endif
