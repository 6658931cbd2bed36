/* libjpeg's own compressor for the tests, kept in C for its setjmp: the
   reference a tile's bytes are compared with. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

struct test_write_error {
    struct jpeg_error_mgr mgr;
    jmp_buf escape;
};

static void test_write_error_exit(j_common_ptr cinfo)
{
    longjmp(((struct test_write_error*)cinfo->err)->escape, 1);
}

static void test_write_quiet(j_common_ptr cinfo)
{
    (void)cinfo;
}

/* Compresses R G B rows (packed, top first) as a baseline JFIF at `quality`
   with the float DCT; `optimize` sets libjpeg's optimize_coding. Returns 1
   and a malloc'ed file (free it) on success. */
int test_jpeg_encode(const unsigned char* rgb, int width, int height, int quality, int optimize,
                     unsigned char** data, unsigned long* size)
{
    struct jpeg_compress_struct cinfo;
    struct test_write_error err;
    unsigned char* volatile out = NULL;
    unsigned long out_size = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = test_write_error_exit;
    err.mgr.output_message = test_write_quiet;
    jpeg_create_compress(&cinfo);
    if (setjmp(err.escape)) {
        jpeg_destroy_compress(&cinfo);
        free(out);
        return 0;
    }
    jpeg_mem_dest(&cinfo, (unsigned char**)&out, &out_size);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(rgb + (size_t)cinfo.next_scanline * (size_t)width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    *data = out;
    *size = out_size;
    return 1;
}
