#pragma once
/* libpng's reader behind a C wall: libpng reports errors by longjmp, which
   must not cross C++ frames. Each call returns 0 on success, or 1 with
   libpng's text in the shim's message. No transformation is asked of libpng
   (rows come as stored, 16-bit samples most significant byte first), except
   that interlaced pictures are combined into whole rows. */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PNG_SHIM_MESSAGE = 200 };

typedef struct png_read_shim png_read_shim;

typedef struct {
    uint32_t width, height;
    int bit_depth;   /* per sample: 1, 2, 4, 8 or 16 */
    int color_type;  /* PNG_COLOR_TYPE_... */
    int channels;
    int interlaced;  /* Adam7 */
    int passes;      /* 7 when interlaced, else 1 */
    size_t rowbytes;
    int palette_size;
    unsigned char palette[256 * 3]; /* red, green, blue */
    int trans_count;                /* palette: tRNS alpha entries */
    unsigned char trans_alpha[256];
    int has_trans_color;            /* grey and RGB: tRNS colour */
    uint16_t trans_gray, trans_red, trans_green, trans_blue;
} png_shim_info;

/* Allocates the shim; NULL only when memory is short. */
png_read_shim* png_read_shim_create(void);
/* Reads the signature and every chunk up to the image data from `file`,
   which stays open and owned by the caller. */
int png_read_shim_header(png_read_shim* shim, FILE* file, png_shim_info* info);
/* Prepares reading rows; libpng then makes its row buffers, as large as the
   header says. */
int png_read_shim_start(png_read_shim* shim);
/* Reads the next row (of the current pass when interlaced) into `row`, which
   holds rowbytes. */
int png_read_shim_row(png_read_shim* shim, unsigned char* row);
const char* png_read_shim_message(const png_read_shim* shim);
/* Nonzero when the last failure was libpng's allocation failing. */
int png_read_shim_out_of_memory(const png_read_shim* shim);
void png_read_shim_destroy(png_read_shim* shim);

#ifdef __cplusplus
}
#endif
