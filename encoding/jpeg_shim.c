/*
 * Drives one reusable libjpeg compressor and hands its output to a callback in buffered pieces.
 * The plain path compresses a tile in one call. The fitted path takes two: the first runs colour
 * conversion, DCT and quantisation but swaps the entropy coder's block method for one that stores
 * the blocks and counts their symbols, and the second feeds the stored blocks to the real coder
 * with the caller's tables. The compressor stays open between the two, so they must be called in
 * that order. Fatal errors jump back to the entry point that is running, which aborts the file and
 * returns the message code.
 */
#include "encoding/jpeg_shim.h"

#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>
/* The entropy coder's methods, which fitted tables stand in for while the
   symbols are counted. */
#include <jpegint.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

enum { kSinkBuffer = 4096 };

/* Callbacks find this struct through cinfo.client_data, and cinfo points into it at err and dest,
   so it must stay at one address from creation to destruction. */
struct JpegShim {
    struct jpeg_compress_struct cinfo;
    struct jpeg_error_mgr err;
    struct jpeg_destination_mgr dest;
    jmp_buf escape;
    JpegSink sink;
    void* user;
    JOCTET buffer[kSinkBuffer];
    /* Fitted tables: the scan's quantised blocks, kept until the tables are
       known, and its symbol counts. */
    JBLOCK* blocks;
    /* Counted in blocks; it only grows, so later tiles of the same or a smaller size need no new
       allocation. */
    size_t block_capacity;
    size_t blocks_used;
    /* The previous DC value of each component in the scan, since DC is coded as a difference. */
    int last_dc[MAX_COMPS_IN_SCAN];
    unsigned int counts[4][257];
    /* Zigzag positions of the non-zero coefficients of one row of a block,
       by the row's non-zero pattern. */
    uint64_t zigzag_rows[8][256];
};

/* The natural (row by row) position of each zigzag position. */
static const unsigned char kNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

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
    /* libjpeg asks for this when the buffer is full, so the whole buffer goes out, whatever
       free_in_buffer says. */
    if (shim->sink(shim->user, shim->buffer, kSinkBuffer) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    shim->dest.next_output_byte = shim->buffer;
    shim->dest.free_in_buffer = kSinkBuffer;
    return TRUE;
}

static void dest_term(j_compress_ptr cinfo)
{
    JpegShim* shim = (JpegShim*)cinfo->client_data;
    /* Sends the part-filled rest: a file of 10000 bytes leaves as 4096, 4096 and then 1808. */
    size_t used = kSinkBuffer - shim->dest.free_in_buffer;
    if (used > 0 && shim->sink(shim->user, shim->buffer, used) != 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

JpegShim* jpeg_shim_create(void)
{
    /* The zero fill matters: the pattern table below is built with OR, and a null block pointer
       suits both realloc and free. The pointer is volatile so that it can still be read after a
       longjmp. */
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
    {
        int zigzag[64], k, row, pattern, bit;
        for (k = 0; k < 64; k++)
            zigzag[kNatural[k]] = k;
        /* Bit n of a pattern stands for column n of that row. Row 1 with pattern 1 is natural
           position 8, which is zigzag position 2, so its entry has only bit 2 set. */
        for (row = 0; row < 8; row++)
            for (pattern = 0; pattern < 256; pattern++)
                for (bit = 0; bit < 8; bit++)
                    if (pattern & (1 << bit))
                        shim->zigzag_rows[row][pattern] |= (uint64_t)1 << zigzag[row * 8 + bit];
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
    free(shim->blocks);
    free(shim);
}

int jpeg_shim_compress(JpegShim* shim, const unsigned char* bgr, int width, int height,
                       size_t stride, int quality, JpegSink sink, void* user)
{
    /* Only the shim's own struct lives across setjmp: no locals to clobber. */
    shim->sink = sink;
    shim->user = user;
    /* Each entry point sets the jump target again, since the frame that set it last has returned. */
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
    /* The defaults depend on in_color_space and reset quality and DCT method, so the colour space
       is set before this call and the other two after it. */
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

/* The number of bits in a magnitude: 5 gives 32 - 29 = 3. Zero is handled apart because
   __builtin_clz is undefined for it. */
static int bit_count(int value)
{
    return value == 0 ? 0 : 32 - __builtin_clz((unsigned)value);
}

/* Counts the symbols one block gives, as the Huffman coder will code them:
   the DC difference's size; each non-zero AC coefficient's zero run and size,
   16 zeros before it at a time as ZRL; an end of block after the last non-zero
   one unless it is the 64th. */
static void count_block(JpegShim* shim, const JCOEF* block, int* last_dc, unsigned int* dc, unsigned int* ac)
{
    uint64_t zero = 0, nonzero = 0, rest;
    int diff = block[0] - *last_dc, k, previous = 0, i;
    *last_dc = block[0];
    /* The size ignores the sign: a DC of 5 after 10 differs by -5 and counts as size 3. */
    dc[bit_count(diff < 0 ? -diff : diff)]++;
#ifdef __SSE2__
    /* Each round compares 16 coefficients with zero, packs the 16-bit results to bytes and takes
       one bit from each, so four rounds fill the 64-bit mask in natural order. */
    for (i = 0; i < 64; i += 16) {
        const __m128i none = _mm_setzero_si128();
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(block + i)), none);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128((const __m128i*)(block + i + 8)), none);
        zero |= (uint64_t)(unsigned)_mm_movemask_epi8(_mm_packs_epi16(a, b)) << i;
    }
#else
    for (i = 0; i < 64; i++)
        zero |= (uint64_t)(block[i] == 0) << i;
#endif
    /* Eight lookups, one for each row, turn the natural-order mask into a zigzag-order one, so the
       loop below visits only non-zero coefficients. */
    for (i = 0; i < 8; i++)
        nonzero |= shim->zigzag_rows[i][(~zero >> (8 * i)) & 0xFF];
    /* Bit 0 is the DC coefficient, already counted above. */
    rest = nonzero & ~(uint64_t)1;
    while (rest) {
        int run, value;
        k = __builtin_ctzll(rest);
        rest &= rest - 1;
        /* If the first non-zero AC is a 5 at position 20, the run is 19: one ZRL takes 16, and the
           remaining 3 with size 3 count as symbol 0x33. */
        run = k - previous - 1;
        for (; run > 15; run -= 16)
            ac[0xF0]++;
        value = block[kNatural[k]];
        ac[(run << 4) + bit_count(value < 0 ? -value : value)]++;
        previous = k;
    }
    if (previous < 63)
        ac[0]++;
}

/* Stands in for the coder's encode_mcu while the scan is gathered. */
static boolean gather_mcu(j_compress_ptr cinfo, JBLOCKROW* mcu)
{
    JpegShim* shim = (JpegShim*)cinfo->client_data;
    int b;
    if (shim->blocks_used + (size_t)cinfo->blocks_in_MCU > shim->block_capacity)
        ERREXIT(cinfo, JERR_BAD_BUFFER_MODE);
    for (b = 0; b < cinfo->blocks_in_MCU; b++) {
        const int ci = cinfo->MCU_membership[b];
        const jpeg_component_info* comp = cinfo->cur_comp_info[ci];
        /* The block must be copied because libjpeg reuses its MCU buffer for the next one. */
        memcpy(shim->blocks[shim->blocks_used++], mcu[b][0], sizeof(JBLOCK));
        /* Blocks of one component share a last DC even within an MCU, so they have to be counted
           in coding order. */
        count_block(shim, mcu[b][0], &shim->last_dc[ci], shim->counts[comp->dc_tbl_no],
                    shim->counts[2 + comp->ac_tbl_no]);
    }
    return TRUE;
}

int jpeg_shim_start_fitted(JpegShim* shim, const unsigned char* bgr, int width, int height, size_t stride,
                           int quality, JpegSink sink, void* user, const unsigned int** counts)
{
    shim->sink = sink;
    shim->user = user;
    if (setjmp(shim->escape)) {
        jpeg_abort_compress(&shim->cinfo);
        return shim->err.msg_code;
    }
    jpeg_abort_compress(&shim->cinfo); /* a fitted file left unfinished */
    shim->cinfo.image_width = (JDIMENSION)width;
    shim->cinfo.image_height = (JDIMENSION)height;
    shim->cinfo.input_components = 3;
    shim->cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&shim->cinfo);
    jpeg_set_quality(&shim->cinfo, quality, TRUE);
    shim->cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&shim->cinfo, TRUE);
    {
        /* The MCU layout is known only after jpeg_start_compress. With the default 2 x 2 chroma
           subsampling a 256 x 256 tile has 16 * 16 MCUs of 6 blocks, 1536 in all. */
        const size_t blocks = (size_t)shim->cinfo.MCUs_per_row * shim->cinfo.MCU_rows_in_scan *
                              (size_t)shim->cinfo.blocks_in_MCU;
        if (blocks > shim->block_capacity) {
            JBLOCK* grown = (JBLOCK*)realloc(shim->blocks, blocks * sizeof(JBLOCK));
            if (!grown)
                ERREXIT1(&shim->cinfo, JERR_OUT_OF_MEMORY, 0);
            /* Stored only once realloc has succeeded; on failure the shim keeps its old array and
               capacity. */
            shim->blocks = grown;
            shim->block_capacity = blocks;
        }
    }
    shim->blocks_used = 0;
    memset(shim->last_dc, 0, sizeof shim->last_dc);
    memset(shim->counts, 0, sizeof shim->counts);
    /* Must follow jpeg_start_compress, which starts the coder's pass and so sets encode_mcu
       itself. */
    shim->cinfo.entropy->encode_mcu = gather_mcu;
    while (shim->cinfo.next_scanline < shim->cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(bgr + stride * shim->cinfo.next_scanline);
        jpeg_write_scanlines(&shim->cinfo, &row, 1);
    }
    *counts = &shim->counts[0][0];
    return 0;
}

/* The bytes still go to the sink and user given to the first step, so both must stay valid until
   this returns. */
int jpeg_shim_finish_fitted(JpegShim* shim, const unsigned char bits[4][17], const unsigned char values[4][256])
{
    size_t i;
    int slot, b;
    JBLOCKROW mcu[C_MAX_BLOCKS_IN_MCU];
    if (setjmp(shim->escape)) {
        jpeg_abort_compress(&shim->cinfo);
        return shim->err.msg_code;
    }
    /* This changes only the codes used for the scan; the table segments already sent to the sink
       stay as they were, and the caller has to replace them to match. */
    for (slot = 0; slot < 4; slot++) {
        JHUFF_TBL* table = slot < 2 ? shim->cinfo.dc_huff_tbl_ptrs[slot] : shim->cinfo.ac_huff_tbl_ptrs[slot - 2];
        if (!table)
            continue;
        memcpy(table->bits, bits[slot], sizeof table->bits);
        memcpy(table->huffval, values[slot], sizeof table->huffval);
    }
    if (shim->blocks_used != (size_t)shim->cinfo.MCUs_per_row * shim->cinfo.MCU_rows_in_scan *
                                 (size_t)shim->cinfo.blocks_in_MCU)
        ERREXIT(&shim->cinfo, JERR_BAD_BUFFER_MODE);
    /* The coder builds its codes from the tables again and starts empty. */
    shim->cinfo.entropy->start_pass(&shim->cinfo, FALSE);
    /* Starting the pass also put the real encode_mcu back, so these calls write codes instead of
       gathering blocks again. */
    for (i = 0; i < shim->blocks_used; i += (size_t)shim->cinfo.blocks_in_MCU) {
        for (b = 0; b < shim->cinfo.blocks_in_MCU; b++)
            mcu[b] = &shim->blocks[i + (size_t)b];
        if (!shim->cinfo.entropy->encode_mcu(&shim->cinfo, mcu))
            ERREXIT(&shim->cinfo, JERR_CANT_SUSPEND);
    }
    /* Flushes the coder's last bits, writes the end-of-image marker and empties the buffer into
       the sink. */
    jpeg_finish_compress(&shim->cinfo);
    return 0;
}

void jpeg_shim_abort(JpegShim* shim)
{
    jpeg_abort_compress(&shim->cinfo);
}
