#include "encoding/jpeg_shim.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <jerror.h>

enum { kSinkBuffer = 4096 };

struct JpegShim {
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr err;
    struct jpeg_destination_mgr dest;
    jmp_buf escape;
    JpegSink sink;
    void* user;
    JOCTET buffer[kSinkBuffer];
};

static void shim_error_exit(j_common_ptr cinfo)
{
    JpegShim* shim = (JpegShim*)cinfo->client_data;
    longjmp(shim->escape, 1);
}

static void shim_emit_message(j_common_ptr cinfo, int level)
{
    (void)cinfo;
    (void)level; /* warnings and traces are dropped */
}

static void shim_output_message(j_common_ptr cinfo)
{
    (void)cinfo;
}

static void dest_init(j_compress_ptr cinfo)
{
    JpegShim* shim = (JpegShim*)cinfo->client_data;
    shim->dest.next_output_byte = shim->buffer;
    shim->dest.free_in_buffer = kSinkBuffer;
}

static boolean dest_empty(j_compress_ptr cinfo)
{
    JpegShim* shim = (JpegShim*)cinfo->client_data;
    if (shim->sink(shim->user, shim->buffer, kSinkBuffer) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    shim->dest.next_output_byte = shim->buffer;
    shim->dest.free_in_buffer = kSinkBuffer;
    return TRUE;
}

static void dest_term(j_compress_ptr cinfo)
{
    JpegShim* shim = (JpegShim*)cinfo->client_data;
    size_t used = kSinkBuffer - shim->dest.free_in_buffer;
    if (used > 0 && shim->sink(shim->user, shim->buffer, used) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

JpegShim* jpeg_shim_create(void)
{
    JpegShim* volatile shim = (JpegShim*)calloc(1, sizeof(JpegShim));
    if (!shim)
        return NULL;
    shim->cinfo.err = jpeg_std_error(&shim->err);
    shim->err.error_exit = shim_error_exit;
    shim->err.emit_message = shim_emit_message;
    shim->err.output_message = shim_output_message;
    shim->cinfo.client_data = shim;
    if (setjmp(shim->escape)) {
        jpeg_destroy_compress(&shim->cinfo);
        free(shim);
        return NULL;
    }
    jpeg_create_compress(&shim->cinfo);
    shim->dest.init_destination = dest_init;
    shim->dest.empty_output_buffer = dest_empty;
    shim->dest.term_destination = dest_term;
    shim->cinfo.dest = &shim->dest;
    return shim;
}

void jpeg_shim_destroy(JpegShim* shim)
{
    if (!shim)
        return;
    jpeg_destroy_compress(&shim->cinfo);
    free(shim);
}

int jpeg_shim_compress(JpegShim* shim, const unsigned char* bgr, int width, int height,
                       size_t stride, int quality, JpegSink sink, void* user)
{
    /* Only the shim's own struct lives across setjmp: no locals to clobber. */
    shim->sink = sink;
    shim->user = user;
    if (setjmp(shim->escape)) {
        jpeg_abort_compress(&shim->cinfo);
        return shim->err.msg_code;
    }
    shim->cinfo.image_width = (JDIMENSION)width;
    shim->cinfo.image_height = (JDIMENSION)height;
    shim->cinfo.input_components = 3;
    /* The tile stores blue first; declaring that order is the same as
       reordering the samples, and the colour conversion is identical. */
    shim->cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&shim->cinfo);
    jpeg_set_quality(&shim->cinfo, quality, TRUE);
    shim->cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&shim->cinfo, TRUE);
    while (shim->cinfo.next_scanline < shim->cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(bgr + stride * shim->cinfo.next_scanline);
        jpeg_write_scanlines(&shim->cinfo, &row, 1);
    }
    jpeg_finish_compress(&shim->cinfo);
    return 0;
}
