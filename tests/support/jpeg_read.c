/* libjpeg's decompressor for the tests, kept in C for its setjmp. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>

/* Decodes a JPEG held in memory into packed RGB, turning libjpeg's fatal errors into a return of
   0. The error manager comes first in the struct, so the handler can cast cinfo->err back to the
   whole struct and jump to the cleanup branch. */
struct test_error {
    struct jpeg_error_mgr mgr;
    jmp_buf escape;
};

static void test_error_exit(j_common_ptr cinfo)
{
    longjmp(((struct test_error*)cinfo->err)->escape, 1);
}

static void test_quiet(j_common_ptr cinfo)
{
    (void)cinfo;
}

/* Returns 1 and a malloc'ed RGB buffer on success. */
int test_jpeg_decode(const unsigned char* data, unsigned long size, int* width, int* height,
                     unsigned char** rgb)
{
    struct jpeg_decompress_struct cinfo;
    struct test_error err;
    /* Volatile because it changes between setjmp and longjmp; otherwise its value in the cleanup
       branch would be indeterminate. Starting at NULL makes free a no-op when decoding fails
       before the malloc. */
    unsigned char* volatile out = NULL;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = test_error_exit;
    err.mgr.output_message = test_quiet;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.escape)) {
        jpeg_destroy_decompress(&cinfo);
        free(out);
        return 0;
    }
    jpeg_mem_src(&cinfo, (unsigned char*)data, size);
    jpeg_read_header(&cinfo, TRUE);
    /* Goes between reading the header, which picks a default, and starting. */
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out = (unsigned char*)malloc((size_t)cinfo.output_width * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out + (size_t)cinfo.output_scanline * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    *width = (int)cinfo.output_width;
    *height = (int)cinfo.output_height;
    *rgb = out;
    jpeg_destroy_decompress(&cinfo);
    return 1;
}
