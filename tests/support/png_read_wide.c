/*
 * Decodes a PNG row by row with libpng, whose errors jump back to the setjmp here and end as a
 * return of 1.
 */
#include "png_read_wide.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>

static void quiet_warning(png_structp png, png_const_charp text)
{
    (void)png;
    (void)text;
}

int read_wide_png(const char* path, uint32_t* width, uint32_t* height, unsigned char* rgb, size_t capacity)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    /* Volatile because it is changed after setjmp and must still hold its value after a longjmp. */
    volatile int failed = 1;
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        /* Has to precede png_read_info, which checks the size in the header against these limits. */
        png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_read_info(png, info);
        *width = png_get_image_width(png, info);
        *height = png_get_image_height(png, info);
        if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8 &&
            png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
            const size_t row = (size_t)*width * 3;
            /* Without a large enough buffer the call still succeeds with the size alone, so a
               caller can ask first and allocate after. */
            if (rgb && row * *height <= capacity) {
                for (uint32_t y = 0; y < *height; ++y)
                    png_read_row(png, rgb + row * y, NULL);
                png_read_end(png, NULL);
            }
            failed = 0;
        }
    }
    png_destroy_read_struct(png ? &png : NULL, info ? &info : NULL, NULL);
    fclose(file);
    return failed;
}
