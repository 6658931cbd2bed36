/*
 * Drives libpng through a fixed order of calls: create, header, start, then rows, and finally
 * destroy. An error inside libpng lands in shim_error, which stores the text in the shim and jumps
 * back to the setjmp of the entry function then running, which returns 1. The caller reads the
 * text afterwards.
 */
#include "pictures/png_read_shim.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

struct png_read_shim {
    png_structp png;
    png_infop info;
    char message[PNG_SHIM_MESSAGE];
};

/* libpng requires that its error handler not return, hence the jump. The text is copied first, cut
   to fit the shim's buffer. */
static void shim_error(png_structp png, png_const_charp text)
{
    png_read_shim* shim = (png_read_shim*)png_get_error_ptr(png);
    snprintf(shim->message, sizeof shim->message, "%s", text);
    png_longjmp(png, 1);
}

/* Warnings (a damaged ancillary chunk) do not stop reading, and nothing may
   reach stderr. */
static void shim_warning(png_structp png, png_const_charp text)
{
    (void)png;
    (void)text;
}

png_read_shim* png_read_shim_create(void)
{
    /* Zeroed memory lets destroy tell which parts were made, and leaves the message empty until
       the first error. */
    png_read_shim* shim = (png_read_shim*)calloc(1, sizeof *shim);
    if (!shim)
        return NULL;
    shim->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, shim, shim_error, shim_warning);
    if (shim->png) {
        /* libpng's default cap of a million pixels a side would refuse maps
           the readers take; their own checks bound the size. */
        png_set_user_limits(shim->png, 0x7FFFFFFF, 0x7FFFFFFF);
        shim->info = png_create_info_struct(shim->png);
    }
    if (!shim->png || !shim->info) {
        png_read_shim_destroy(shim);
        return NULL;
    }
    return shim;
}

/* Runs under the setjmp of png_read_shim_header. Palette and transparency are copied because
   libpng owns the arrays it hands out; whatever the file lacks stays zero. */
static void fill_info(png_read_shim* shim, png_shim_info* out)
{
    png_structp png = shim->png;
    png_infop info = shim->info;
    png_colorp palette = NULL;
    png_bytep trans = NULL;
    png_color_16p trans_color = NULL;
    int count = 0, i;
    memset(out, 0, sizeof *out);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    out->color_type = png_get_color_type(png, info);
    out->channels = png_get_channels(png, info);
    out->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    if (png_get_PLTE(png, info, &palette, &count) & PNG_INFO_PLTE) {
        out->palette_size = count > 256 ? 256 : count;
        for (i = 0; i < out->palette_size; ++i) {
            out->palette[3 * i] = palette[i].red;
            out->palette[3 * i + 1] = palette[i].green;
            out->palette[3 * i + 2] = palette[i].blue;
        }
    }
    if (png_get_tRNS(png, info, &trans, &count, &trans_color) & PNG_INFO_tRNS) {
        /* There may be fewer alpha entries than palette colours; LayoutOf takes the rest as
           opaque. */
        if (out->color_type == PNG_COLOR_TYPE_PALETTE && trans) {
            out->trans_count = count > 256 ? 256 : count;
            memcpy(out->trans_alpha, trans, (size_t)out->trans_count);
        } else if (trans_color) {
            out->has_trans_color = 1;
            out->trans_gray = trans_color->gray;
            out->trans_red = trans_color->red;
            out->trans_green = trans_color->green;
            out->trans_blue = trans_color->blue;
        }
    }
}

int png_read_shim_header(png_read_shim* shim, FILE* file, png_shim_info* info)
{
    /* Each entry function sets the jump target anew, since a jump into a function that has already
       returned is undefined. */
    if (setjmp(png_jmpbuf(shim->png)))
        return 1;
    png_init_io(shim->png, file);
    png_read_info(shim->png, shim->info);
    fill_info(shim, info);
    /* Must precede png_read_update_info in png_read_shim_start. When this gives 7 passes, the
       caller reads every row of the picture once per pass. */
    info->passes = png_set_interlace_handling(shim->png);
    info->rowbytes = png_get_rowbytes(shim->png, shim->info);
    return 0;
}

int png_read_shim_start(png_read_shim* shim)
{
    if (setjmp(png_jmpbuf(shim->png)))
        return 1;
    png_read_update_info(shim->png, shim->info);
    return 0;
}

int png_read_shim_row(png_read_shim* shim, unsigned char* row)
{
    if (setjmp(png_jmpbuf(shim->png)))
        return 1;
    /* In an interlaced picture a pass writes only its own pixels, so row y needs the same buffer
       in each pass, as DecodeInterlaced gives it. */
    png_read_row(shim->png, row, NULL);
    return 0;
}

/* The pointer is into the shim: it lasts until destroy, and a later error overwrites the text. */
const char* png_read_shim_message(const png_read_shim* shim)
{
    return shim->message;
}

/* Meaningful only right after a failed call, as success does not clear the message. */
int png_read_shim_out_of_memory(const png_read_shim* shim)
{
    /* png_malloc's "Out of memory", and the chunk readers' "insufficient
       memory". */
    return strstr(shim->message, "ut of memory") != NULL || strstr(shim->message, "nsufficient memory") != NULL;
}

/* Accepts a half-built shim, as create passes on failure, and leaves the file open. The shim is
   freed last because libpng holds it as its error pointer. */
void png_read_shim_destroy(png_read_shim* shim)
{
    if (!shim)
        return;
    if (shim->png)
        png_destroy_read_struct(&shim->png, shim->info ? &shim->info : NULL, NULL);
    free(shim);
}
