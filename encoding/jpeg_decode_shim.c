/*
 * Decodes a JPEG held in memory to RGB rows, or reads only its size, and turns libjpeg's errors
 * and warnings into a return code. The scaled entry point owns the decompressor and the jump
 * target, while a helper runs libjpeg's steps in the order they need. A failure inside libjpeg
 * jumps back to the entry point, which copies the text out and destroys the decompressor; a plain
 * return reaches a destroy of its own.
 */
#include "encoding/jpeg_decode_shim.h"

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

/* The manager must stay the first member: the handlers cast cinfo->err, which points at it, back
   to the whole struct. */
typedef struct {
    struct jpeg_error_mgr mgr;
    jmp_buf escape;
} DecodeError;

static void decode_error_exit(j_common_ptr cinfo)
{
    longjmp(((DecodeError*)cinfo->err)->escape, 1);
}

static void decode_quiet(j_common_ptr cinfo)
{
    (void)cinfo;
}

/* Warnings (corrupt data the library could skip) count as failures: a tile
   that needs them is broken. */
static void decode_emit(j_common_ptr cinfo, int level)
{
    if (level < 0)
        longjmp(((DecodeError*)cinfo->err)->escape, 1);
}

static int decode(struct jpeg_decompress_struct* cinfo, const unsigned char* data, size_t size, unsigned denom,
                  int* width, int* height, unsigned char* pixels, size_t capacity, size_t* unread)
{
    jpeg_mem_src(cinfo, (unsigned char*)data, (unsigned long)size);
    jpeg_read_header(cinfo, TRUE);
    *width = (int)cinfo->image_width;
    *height = (int)cinfo->image_height;
    if (!pixels)
        return 0;
    cinfo->out_color_space = JCS_RGB;
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
    jpeg_start_decompress(cinfo);
    /* The output size is known only after jpeg_start_decompress. With denom 8 a 256 x 256 image
       needs 32 * 32 * 3 = 3072 bytes. */
    if ((size_t)cinfo->output_width * cinfo->output_height * 3 > capacity ||
        cinfo->output_components != 3)
        return -1;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + (size_t)cinfo->output_scanline * cinfo->output_width * 3;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    /* Reads on through the end-of-image marker, so what the source still holds is what follows the
       image. */
    jpeg_finish_decompress(cinfo);
    *unread = cinfo->src->bytes_in_buffer;
    return 0;
}

int jpeg_decode_shim(const unsigned char* data, size_t size, int* width, int* height,
                     unsigned char* pixels, size_t capacity, size_t* unread, char* message)
{
    return jpeg_decode_shim_scaled(data, size, 1, width, height, pixels, capacity, unread, message);
}

int jpeg_decode_shim_scaled(const unsigned char* data, size_t size, unsigned denom, int* width, int* height,
                            unsigned char* pixels, size_t capacity, size_t* unread, char* message)
{
    struct jpeg_decompress_struct cinfo;
    DecodeError err;
    int result;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = decode_error_exit;
    err.mgr.output_message = decode_quiet;
    err.mgr.emit_message = decode_emit;
    message[0] = '\0';
    *unread = 0;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.escape)) {
        /* A message code of 0 would read as success, so it becomes 1. */
        int code = err.mgr.msg_code != 0 ? err.mgr.msg_code : 1;
        char text[JMSG_LENGTH_MAX];
        (*err.mgr.format_message)((j_common_ptr)&cinfo, text);
        snprintf(message, JPEG_SHIM_MESSAGE, "%s", text);
        jpeg_destroy_decompress(&cinfo);
        return code;
    }
    result = decode(&cinfo, data, size, denom, width, height, pixels, capacity, unread);
    jpeg_destroy_decompress(&cinfo);
    return result;
}
