#include "pictures/jpeg_read_shim.h"

#include <limits.h>
#include <setjmp.h>
#include <stdlib.h>

#include <jerror.h>
#include <jpeglib.h>

struct jpeg_read_shim {
    struct jpeg_decompress_struct cinfo;
    struct jpeg_error_mgr mgr;
    struct jpeg_progress_mgr progress;
    int (*stop)(void* context);
    void* stop_context;
    int stopped;
    jmp_buf escape;
    int created;
    int out_of_memory;
    char message[JPEG_READ_SHIM_MESSAGE];
};

static void shim_record(j_common_ptr cinfo)
{
    jpeg_read_shim* shim = (jpeg_read_shim*)cinfo->client_data;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    snprintf(shim->message, sizeof shim->message, "%s", text);
}

static void shim_error_exit(j_common_ptr cinfo)
{
    const int code = cinfo->err->msg_code;
    /* Without a backing store libjpeg fails so when its arrays would pass
       max_memory_to_use. */
    ((jpeg_read_shim*)cinfo->client_data)->out_of_memory = code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE;
    shim_record(cinfo);
    longjmp(((jpeg_read_shim*)cinfo->client_data)->escape, 1);
}

static void shim_quiet(j_common_ptr cinfo)
{
    (void)cinfo;
}

/* Level -1 is a warning. Those that mean damaged data stop reading; the
   rest (an unknown JFIF revision, a bad colour profile, which is ignored
   anyway) do not change a pixel. */
static void shim_emit(j_common_ptr cinfo, int level)
{
    int code = cinfo->err->msg_code;
    if (level >= 0 || code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC)
        return;
    shim_error_exit(cinfo);
}

static unsigned long long round_up(unsigned long long value, unsigned long long unit)
{
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

/* As libjpeg sizes its buffers: the coefficient arrays in whole MCUs (a
   block is 64 coefficients of 2 bytes), and about three MCU rows of samples
   a component for decoding, upsampling and context, then the output row. */
static void estimate_memory(j_decompress_ptr cinfo, jpeg_read_shim_info* info)
{
    int ci;
    info->coefficient_bytes = 0;
    info->row_bytes = (unsigned long long)cinfo->image_width * 4 * 2;
    for (ci = 0; ci < cinfo->num_components; ++ci) {
        const jpeg_component_info* c = &cinfo->comp_info[ci];
        const unsigned long long wide = round_up(c->width_in_blocks, (unsigned long long)c->h_samp_factor);
        const unsigned long long high = round_up(c->height_in_blocks, (unsigned long long)c->v_samp_factor);
        if (info->multi_scan)
            info->coefficient_bytes += wide * high * DCTSIZE2 * sizeof(JCOEF);
        info->row_bytes += wide * DCTSIZE * (unsigned long long)cinfo->max_v_samp_factor * DCTSIZE * 3;
    }
}

jpeg_read_shim* jpeg_read_shim_create(void)
{
    jpeg_read_shim* shim = (jpeg_read_shim*)calloc(1, sizeof *shim);
    if (!shim)
        return NULL;
    shim->cinfo.err = jpeg_std_error(&shim->mgr);
    shim->mgr.error_exit = shim_error_exit;
    shim->mgr.output_message = shim_quiet;
    shim->mgr.emit_message = shim_emit;
    shim->cinfo.client_data = shim;
    if (setjmp(shim->escape)) {
        free(shim);
        return NULL;
    }
    jpeg_create_decompress(&shim->cinfo);
    shim->created = 1;
    return shim;
}

int jpeg_read_shim_header(jpeg_read_shim* shim, FILE* file, jpeg_read_shim_info* info)
{
    if (setjmp(shim->escape))
        return 1;
    jpeg_stdio_src(&shim->cinfo, file);
    jpeg_read_header(&shim->cinfo, TRUE);
    info->width = shim->cinfo.image_width;
    info->height = shim->cinfo.image_height;
    info->components = shim->cinfo.num_components;
    info->color_space = (int)shim->cinfo.jpeg_color_space;
    info->multi_scan = jpeg_has_multiple_scans(&shim->cinfo) ? 1 : 0;
    estimate_memory(&shim->cinfo, info);
    return 0;
}

/* libjpeg's progress monitor, called as the scans are read. */
static void shim_progress(j_common_ptr cinfo)
{
    jpeg_read_shim* shim = (jpeg_read_shim*)cinfo->client_data;
    if (shim->stop(shim->stop_context)) {
        shim->stopped = 1;
        snprintf(shim->message, sizeof shim->message, "stopped while decoding");
        longjmp(shim->escape, 1);
    }
}

int jpeg_read_shim_start(jpeg_read_shim* shim, int cmyk, unsigned long long max_memory, int (*stop)(void* context),
                         void* context)
{
    shim->stopped = 0;
    if (setjmp(shim->escape)) {
        shim->cinfo.progress = NULL;
        return shim->stopped ? 2 : 1;
    }
    if (max_memory > 0)
        shim->cinfo.mem->max_memory_to_use = max_memory > (unsigned long long)LONG_MAX ? LONG_MAX : (long)max_memory;
    shim->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    if (stop) {
        shim->stop = stop;
        shim->stop_context = context;
        shim->progress.progress_monitor = shim_progress;
        shim->cinfo.progress = &shim->progress;
    }
    jpeg_start_decompress(&shim->cinfo);
    /* Rows are asked for a few at a time, with a look at the stop between. */
    shim->cinfo.progress = NULL;
    return 0;
}

int jpeg_read_shim_rows(jpeg_read_shim* shim, unsigned char** rows, unsigned count, unsigned* done)
{
    /* libjpeg counts the scanlines read: no local changes after setjmp. */
    unsigned start = shim->cinfo.output_scanline;
    *done = 0;
    if (setjmp(shim->escape)) {
        *done = shim->cinfo.output_scanline - start;
        return 1;
    }
    while (shim->cinfo.output_scanline - start < count) {
        JDIMENSION got = shim->cinfo.output_scanline - start;
        jpeg_read_scanlines(&shim->cinfo, rows + got, count - got);
    }
    *done = count;
    return 0;
}

const char* jpeg_read_shim_message(const jpeg_read_shim* shim)
{
    return shim->message;
}

int jpeg_read_shim_out_of_memory(const jpeg_read_shim* shim)
{
    return shim->out_of_memory;
}

void jpeg_read_shim_destroy(jpeg_read_shim* shim)
{
    if (!shim)
        return;
    if (shim->created)
        jpeg_destroy_decompress(&shim->cinfo);
    free(shim);
}

int jpeg_read_shim_scale(jpeg_read_shim* shim, unsigned denom, unsigned* width, unsigned* height)
{
    if (setjmp(shim->escape))
        return 1;
    shim->cinfo.scale_num = 1;
    shim->cinfo.scale_denom = denom;
    jpeg_calc_output_dimensions(&shim->cinfo);
    *width = shim->cinfo.output_width;
    *height = shim->cinfo.output_height;
    return 0;
}
