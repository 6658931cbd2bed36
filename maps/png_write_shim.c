/*
 * Wraps libpng's writer so that its errors come back as return values. The calls go create, start,
 * one row call per row, finish, and destroy at the end whatever happened. Each step that writes
 * arms its own setjmp; shim_error stores the text in the shim and jumps back there. After a step
 * has returned 1, only the message and destroy are of use.
 */
#include "maps/png_write_shim.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

struct png_write_shim {
    png_structp png;
    png_infop info;
    char message[PNG_WRITE_SHIM_MESSAGE];
};

static void shim_error(png_structp png, png_const_charp text)
{
    png_write_shim* shim = (png_write_shim*)png_get_error_ptr(png);
    strncpy(shim->message, text ? text : "unknown error", PNG_WRITE_SHIM_MESSAGE - 1);
    shim->message[PNG_WRITE_SHIM_MESSAGE - 1] = '\0';
    /* libpng requires that an error handler does not return, so control leaves by the jump. */
    png_longjmp(png, 1);
}

static void shim_warning(png_structp png, png_const_charp text)
{
    (void)png;
    (void)text;
}

png_write_shim* png_write_shim_create(void)
{
    png_write_shim* shim = (png_write_shim*)calloc(1, sizeof *shim);
    if (!shim)
        return NULL;
    shim->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, shim, shim_error, shim_warning);
    if (shim->png)
        shim->info = png_create_info_struct(shim->png);
    if (!shim->png || !shim->info) {
        /* Works on a half-built shim, because calloc left the unset pointers null. */
        png_write_shim_destroy(shim);
        return NULL;
    }
    return shim;
}

int png_write_shim_start(png_write_shim* shim, FILE* file, uint32_t width, uint32_t height, int level)
{
    /* Armed anew in each call: the jump may only land in a function that has not yet returned. */
    if (setjmp(png_jmpbuf(shim->png)))
        return 1;
    png_init_io(shim->png, file);
    /* libpng refuses more than 1,000,000 pixels a side by default; the
       format allows 2^31 - 1, and export writes maps that wide. */
    png_set_user_limits(shim->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_compression_level(shim->png, level);
    /* The limits must be raised before this call, which checks the width and height against them. */
    png_set_IHDR(shim->png, shim->info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(shim->png, shim->info);
    return 0;
}

int png_write_shim_row(png_write_shim* shim, const unsigned char* row)
{
    if (setjmp(png_jmpbuf(shim->png)))
        return 1;
    png_write_row(shim->png, row);
    return 0;
}

int png_write_shim_finish(png_write_shim* shim)
{
    if (setjmp(png_jmpbuf(shim->png)))
        return 1;
    png_write_end(shim->png, shim->info);
    return 0;
}

const char* png_write_shim_message(const png_write_shim* shim)
{
    return shim->message;
}

void png_write_shim_destroy(png_write_shim* shim)
{
    if (!shim)
        return;
    /* The structs are freed before the shim, which holds the pointers to them. */
    if (shim->png)
        png_destroy_write_struct(&shim->png, shim->info ? &shim->info : NULL);
    free(shim);
}
