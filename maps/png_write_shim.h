#pragma once
/* libpng's writer behind a C wall: libpng reports errors by longjmp, which
   must not cross C++ frames. Each call returns 0 on success, or 1 with
   libpng's text in the shim's message. 8-bit RGB rows, not interlaced. */
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { PNG_WRITE_SHIM_MESSAGE = 200 };

typedef struct png_write_shim png_write_shim;

/* Allocates the shim; NULL only when memory is short. */
png_write_shim* png_write_shim_create(void);
/* Writes the signature and the header to `file` (open, owned by the caller)
   with zlib's compression `level`. */
int png_write_shim_start(png_write_shim* shim, FILE* file, uint32_t width, uint32_t height, int level);
/* Writes the next row: width x 3 bytes red, green, blue. */
int png_write_shim_row(png_write_shim* shim, const unsigned char* row);
/* Writes the end of the image. */
int png_write_shim_finish(png_write_shim* shim);
const char* png_write_shim_message(const png_write_shim* shim);
void png_write_shim_destroy(png_write_shim* shim);

#ifdef __cplusplus
}
#endif
