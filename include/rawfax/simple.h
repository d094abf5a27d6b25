/*
 * rawfax's one-call interface: CCITT fax data in memory to a packed 1-bit
 * image and back, with no host, no callbacks and no file handles.
 *
 *     rawfax_decode_params p = RAWFAX_DECODE_PARAMS_INIT;
 *     p.k = -1; p.columns = 1728;           // as PDF's CCITTFaxDecode says
 *     rawfax_image image = RAWFAX_IMAGE_INIT;
 *     int r = rawfax_decode(data, size, &p, &image, NULL);
 *     if (r != RAWFAX_OK) puts(rawfax_result_text(r));
 *     ...
 *     rawfax_free(image.data);
 *
 * Every record begins with its size (sizeof the record as the caller was
 * built with), so that records may grow, and follows the rule of the
 * additions in rawfax/rawfax.h: a size below 4 is RAWFAX_ERR_PARAMETER, a
 * field a shorter record leaves out takes the value its _INIT macro gives
 * (k -1 for rawfax_encode_params, otherwise 0), a report is filled as far as
 * its size covers, and what lies past the fields known is ignored. An image
 * record must reach its data field: the pixels have nowhere else to go, or
 * to come from. Every function may be called from
 * any thread at any time, with no set-up; nothing is shared between calls.
 * Results are the library's result codes (those of rawfax/rawfax.h, under
 * the names below); no function aborts or throws.
 *
 * Images are packed rows, top row first, the first pixel of a row in the
 * most significant bit of its first byte, `stride` bytes a row; the bits
 * after the last pixel of a row are 0. Which value is black follows PDF's
 * BlackIs1: with RAWFAX_BLACK_IS_1 a 1 bit is black, otherwise a 0 bit is
 * (PDF's default, as a DeviceGray image shows it).
 */
#ifndef RAWFAX_SIMPLE_H
#define RAWFAX_SIMPLE_H

#include <stddef.h>
#include <stdint.h>

#include "rawfax/rawfax.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ------------------------------------------------------------ */
enum {
    RAWFAX_OK = FAX_OK,
    RAWFAX_ERR_NO_MEMORY = FAX_ERR_NO_MEMORY,
    RAWFAX_ERR_PARAMETER = FAX_ERR_PARAMETER,     /* a record, size or geometry that cannot be used */
    RAWFAX_ERR_DATA_END = FAX_ERR_DATA_END,
    RAWFAX_ERR_EARLY_EOL = FAX_ERR_EARLY_EOL,
    RAWFAX_ERR_BAD_CODE = FAX_ERR_BAD_CODE,       /* with RAWFAX_STRICT: a row could not be decoded */
    RAWFAX_ERR_BUFFER_SIZE = -90,                 /* the caller's buffer is smaller than the image */
    RAWFAX_ERR_NO_ROWS = -91                      /* no row could be decoded (wrong parameters?) */
};

/* ---- Flags -------------------------------------------------------------- */
/* RAWFAX_LSB_FIRST (8, of rawfax/rawfax.h): the coded bytes hold their first
 * bit in the least significant bit (TIFF FillOrder 2). */
enum {
    RAWFAX_END_OF_LINE = 0x10,        /* PDF EndOfLine: every row is led by an EOL */
    RAWFAX_ENCODED_BYTE_ALIGN = 0x20, /* PDF EncodedByteAlign: rows begin on byte boundaries */
    RAWFAX_NO_END_OF_BLOCK = 0x40,    /* PDF EndOfBlock false: no RTC or EOFB closes the data */
    RAWFAX_BLACK_IS_1 = 0x80,         /* PDF BlackIs1: 1 bits are black in the image */
    RAWFAX_WORD_ALIGN = 0x100,        /* rows begin on 16-bit boundaries (TIFF CCITT RLEW) */
    RAWFAX_STRICT = 0x200             /* decoding: a damaged row fails the call instead of
                                         being left white and reported */
};

/* ---- Records ------------------------------------------------------------ */

/* A coded stream, as PDF's CCITTFaxDecode parameters describe it. */
typedef struct rawfax_decode_params {
    uint32_t size;           /* sizeof(rawfax_decode_params) */
    int32_t k;               /* < 0 Group 4 (MMR), 0 one-dimensional (MH), > 0 mixed (MR) */
    int32_t columns;         /* pixels a row; 0 for 1728 */
    int32_t rows;            /* rows of the image; 0: as many as the data holds, up to its end
                                code, the end of the data or the first row that cannot be decoded */
    uint32_t flags;          /* RAWFAX_END_OF_LINE ... RAWFAX_STRICT, RAWFAX_LSB_FIRST */
    int32_t damaged_rows_before_error; /* PDF DamagedRowsBeforeError */
} rawfax_decode_params;

#define RAWFAX_DECODE_PARAMS_INIT {sizeof(rawfax_decode_params), 0, 1728, 0, 0, 0}

/* How to code an image. */
typedef struct rawfax_encode_params {
    uint32_t size;           /* sizeof(rawfax_encode_params) */
    int32_t k;               /* < 0 Group 4 (MMR); 0 MH; > 0 MR with this K (at most k - 1
                                two-dimensional rows after each one-dimensional one).
                                MH and MR rows always follow byte-aligned EOLs. */
    uint32_t flags;          /* RAWFAX_ENCODED_BYTE_ALIGN (MMR rows on byte boundaries),
                                RAWFAX_NO_END_OF_BLOCK (leave out RTC or EOFB),
                                RAWFAX_BLACK_IS_1, RAWFAX_LSB_FIRST */
} rawfax_encode_params;

#define RAWFAX_ENCODE_PARAMS_INIT {sizeof(rawfax_encode_params), -1, 0}

/* A packed 1-bit image. */
typedef struct rawfax_image {
    uint32_t size;           /* sizeof(rawfax_image) */
    int32_t width;           /* pixels a row */
    int32_t height;          /* rows */
    int32_t stride;          /* bytes from one row to the next, at least (width + 7) / 8 */
    uint8_t *data;           /* height * stride bytes */
} rawfax_image;

#define RAWFAX_IMAGE_INIT {sizeof(rawfax_image), 0, 0, 0, NULL}

/* What a decode found. */
typedef struct rawfax_report {
    uint32_t size;               /* sizeof(rawfax_report) */
    int32_t rows;                /* rows in the image */
    int32_t rows_clean;          /* rows decoded without fault */
    int32_t damaged_rows;        /* rows left (partly) white because they could not be decoded */
    int32_t first_damaged_row;   /* -1 when none was; without a height (params->rows 0) it
                                    may be `rows`: the row that could not be decoded, where
                                    decoding stopped */
    int32_t damage;              /* RAWFAX_OK, or why that row was damaged: RAWFAX_ERR_DATA_END
                                    (the data, or its end code, came first), RAWFAX_ERR_EARLY_EOL
                                    or RAWFAX_ERR_BAD_CODE */
    int32_t end_code_found;      /* 1: an RTC or EOFB closed the data; with params->rows above 0
                                    decoding ends at the last row, and this is 0 */
    uint64_t coded_bytes_used;   /* coded bytes up to the end of the last code decoded */
} rawfax_report;

#define RAWFAX_REPORT_INIT {sizeof(rawfax_report), 0, 0, 0, -1, 0, 0, 0}

/* ---- Functions ---------------------------------------------------------- */

/* Decodes size bytes at data into an image the library allocates:
 * image->data, to be freed with rawfax_free; image->size must be set, the
 * other fields are filled (stride (width + 7) / 8). report may be null.
 * Rows that cannot be decoded are left white and counted in the report,
 * unless params->flags holds RAWFAX_STRICT. On failure image->data is null. */
RAWFAX_API int RAWFAX_CALL rawfax_decode(const void *data, size_t size, const rawfax_decode_params *params,
                                         rawfax_image *image, rawfax_report *report);

/* The bytes, width and height of the image that rawfax_decode would give,
 * for a buffer of the caller's; any pointer may be null. With params->rows
 * 0 this decodes the data to count its rows. */
RAWFAX_API int RAWFAX_CALL rawfax_decode_size(const void *data, size_t size, const rawfax_decode_params *params,
                                              size_t *bytes, int32_t *width, int32_t *height);

/* rawfax_decode into the capacity bytes at buffer: image->data is set to
 * buffer. RAWFAX_ERR_BUFFER_SIZE, with image->width, height and stride those
 * of the whole image, when it does not fit. */
RAWFAX_API int RAWFAX_CALL rawfax_decode_into(const void *data, size_t size, const rawfax_decode_params *params,
                                              void *buffer, size_t capacity, rawfax_image *image,
                                              rawfax_report *report);

/* Codes the image (image->data, width, height and stride are read) into a
 * buffer the library allocates: *coded, to be freed with rawfax_free, of
 * *coded_size bytes. params may be null: MMR with its EOFB. */
RAWFAX_API int RAWFAX_CALL rawfax_encode(const rawfax_image *image, const rawfax_encode_params *params,
                                         void **coded, size_t *coded_size);

/* Frees what rawfax_decode and rawfax_encode allocated; null is ignored. */
RAWFAX_API void RAWFAX_CALL rawfax_free(void *block);

/* A short English text for a result code, never null; the text lives as
 * long as the library. */
RAWFAX_API const char *RAWFAX_CALL rawfax_result_text(int result);

#ifdef __cplusplus
}
#endif

#endif /* RAWFAX_SIMPLE_H */
