/*
 * rawfax: CCITT fax (T.4 Group 3 MH and MR, T.6 Group 4 MMR) decoding and
 * encoding as the raw-fax filter module of an imaging toolkit.
 *
 * This is the module's public C interface. Records are plain structs whose
 * field order is fixed; on the 32-bit Windows build their sizes and offsets
 * are the ones given in the comments. Every function returns one of the
 * result codes below; no exception ever leaves the library.
 *
 * Values the module only passes back to the host (user data, host values)
 * are intptr_t: 32 bits on the 32-bit build, and wide enough for a pointer
 * on 64-bit hosts.
 */
#ifndef RAWFAX_RAWFAX_H
#define RAWFAX_RAWFAX_H

#include <stdint.h>

/* The library's version, as the build names it (the project's version in
 * CMakeLists.txt, which the build checks against these). */
#define RAWFAX_VERSION_MAJOR 0
#define RAWFAX_VERSION_MINOR 1
#define RAWFAX_VERSION_PATCH 0
/* The three in one number, as Q_RawFaxVersion gives it: (major << 16) |
 * (minor << 8) | patch. */
#define RAWFAX_VERSION \
    ((RAWFAX_VERSION_MAJOR << 16) | (RAWFAX_VERSION_MINOR << 8) | RAWFAX_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the module is a DLL: its own sources export (RAWFAX_BUILDING),
 * consumers import, and programs linking the static library define
 * RAWFAX_STATIC. */
#if defined(_WIN32)
#if defined(RAWFAX_STATIC)
#define RAWFAX_API
#elif defined(RAWFAX_BUILDING)
#define RAWFAX_API __declspec(dllexport)
#else
#define RAWFAX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define RAWFAX_API __attribute__((visibility("default")))
#else
#define RAWFAX_API
#endif

/* The calling convention of every entry point, kernel service and callback:
 * the C one, whatever a compiler's default. */
#if defined(_WIN32)
#define RAWFAX_CALL __cdecl
#else
#define RAWFAX_CALL
#endif

/* ---- Result codes ------------------------------------------------------ */
enum {
    FAX_OK = 1,                 /* success */
    FAX_FAILURE = 0,            /* plain failure (for example a stream could not start) */
    FAX_ERR_NO_MEMORY = -1,     /* memory could not be obtained */
    FAX_ERR_OPEN_READ = -10,    /* the file could not be opened for reading */
    FAX_ERR_PARAMETER = -13,    /* an argument or a described geometry is unusable */
    FAX_ERR_OPEN_WRITE = -14,   /* the file could not be created for writing */
    FAX_ERR_BITS_PER_PIXEL = -27, /* the bitmap is not one bit per pixel */
    FAX_ERR_DATA_END = -73,     /* the coded data ended inside a line */
    FAX_ERR_EARLY_EOL = -74,    /* an EOL was met inside a two-dimensional line */
    FAX_ERR_LINE_WIDTH = -76,   /* a line's codes run past the width (a load report's damage only) */
    FAX_ERR_BAD_CODE = -77,     /* the coded data holds an invalid code */
    FAX_ERR_WRITE = -80         /* writing the coded data to the file failed or fell short */
};

/* ---- Formats and flags ------------------------------------------------- */
enum {
    FORMAT_FAX_G3_1D = 66,      /* Group 3, one-dimensional (MH) */
    FORMAT_FAX_G3_2D = 67,      /* Group 3, two-dimensional (MR); any other value: Group 4 (MMR) */
    FORMAT_FAX_G4 = 68          /* a conventional Group 4 value; every format other than 66 and 67 is Group 4 */
};

enum {
    RAWFAX_VIEW0 = 1,           /* set the bitmap's view to 0 instead of 2 */
    RAWFAX_INVERTED = 4,        /* 1 bits display white */
    RAWFAX_LSB_FIRST = 8        /* the first pixel of each byte is its least significant bit */
};

enum {
    SAVEFAX_LSB_FIRST = 1,      /* write every byte bit-reversed */
    SAVEFAX_WIDTH16 = 2         /* code the width rounded down to a multiple of 16 */
};

/* ---- Records ------------------------------------------------------------ */

/* Description of a raw stream. 32 bytes on every build. */
typedef struct RawFaxInfo {
    int32_t format;             /* 66, 67, or anything else for Group 4 */
    int32_t width;              /* pixels per row */
    int32_t height;             /* rows */
    int32_t bitsPerPixel;
    int32_t xResolution;
    int32_t yResolution;
    int32_t dataOffset;         /* file offset of the first coded byte */
    int32_t flags;              /* RAWFAX_VIEW0 | RAWFAX_INVERTED | RAWFAX_LSB_FIRST */
} RawFaxInfo;

/* Tiles or strips of one image. 16 bytes on the 32-bit build. */
typedef struct FaxTileLayout {
    uint32_t tileWidth;         /* pixels; also the width of every coded line */
    uint32_t tileHeight;        /* rows per tile */
    const uint32_t *tileOffsets;    /* per tile, relative to RawFaxInfo.dataOffset */
    const uint32_t *tileByteCounts; /* per tile, the coded bytes it may read */
} FaxTileLayout;

/* The Windows BITMAPINFOHEADER layout, 40 bytes. */
typedef struct FaxBitmapInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
} FaxBitmapInfoHeader;

/* A colour-table entry: blue, green, red, reserved. */
typedef struct FaxRgbQuad {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
} FaxRgbQuad;

/* The host kernel's bitmap record, as far as the module uses it.
 * 76 bytes on the 32-bit build. */
typedef struct HostBitmap {
    int32_t width;              /* pixels */
    int32_t height;             /* rows */
    int32_t bitsPerPixel;
    int32_t bytesPerRow;        /* stride of one row */
    FaxBitmapInfoHeader infoHeader;
    FaxRgbQuad colors[2];       /* follows the header at once */
    int32_t view;               /* 2: rows are stored bottom-up */
    int32_t xResolution;
    int32_t yResolution;
} HostBitmap;

/* ---- Callbacks (each returns 1 to go on) ---------------------------------- */

/* Receives rowCount decoded rows, 1 bits black, first pixel in the MSB. */
typedef int32_t (RAWFAX_CALL *RowCallback)(HostBitmap *bitmap, uint8_t *rows, int32_t rowCount,
                               intptr_t userData);

/* Fills the description of the raw file behind the kernel handle. */
typedef int32_t (RAWFAX_CALL *RawFaxInfoCallback)(int32_t file, RawFaxInfo *info);

typedef int32_t (RAWFAX_CALL *SaveStartCallback)(HostBitmap *bitmap, HostBitmap **sourceBitmap,
                                     int32_t one, intptr_t *hostValue1, uint8_t **rowBuffer,
                                     int32_t alsoOne, intptr_t hostValue2, intptr_t hostValue3,
                                     intptr_t *hostHandle);

typedef int32_t (RAWFAX_CALL *SaveRowCallback)(HostBitmap *bitmap, HostBitmap *sourceBitmap,
                                   uint8_t *rowBuffer, int32_t rowIndex, int32_t one,
                                   intptr_t hostValue1, intptr_t hostValue2,
                                   intptr_t hostValue3);

typedef int32_t (RAWFAX_CALL *SaveEndCallback)(HostBitmap *bitmap, HostBitmap **sourceBitmap,
                                   intptr_t *hostValue1, uint8_t **rowBuffer,
                                   intptr_t *hostHandle);

typedef int32_t (RAWFAX_CALL *RowFilterCallback)(HostBitmap *sourceBitmap, uint8_t *rowBuffer,
                                     intptr_t filterUserData);

/* ---- Filter request records --------------------------------------------- */

/* The host's load request. On the 32-bit build getRawFaxInfo is the field at
 * byte 524 and bufferSize the one at byte 528; the bytes between userData and
 * getRawFaxInfo belong to the host. */
typedef struct FilterLoadRequest {
    const char *fileName;       /* 32-bit offset 0 */
    HostBitmap *bitmap;         /* 32-bit offset 4 */
    RowCallback rowCallback;    /* 32-bit offset 8 */
    intptr_t userData;          /* 32-bit offset 12 */
    uint8_t hostFields[508];    /* 32-bit offsets 16 to 523, not read by the module */
    RawFaxInfoCallback getRawFaxInfo; /* 32-bit offset 524 */
    int32_t bufferSize;         /* 32-bit offset 528: first read-buffer size to try */
} FilterLoadRequest;

/* The host's save request. On the 32-bit build saveStart, saveEnd and saveRow
 * are the fields at bytes 540, 544 and 548. */
typedef struct FilterSaveRequest {
    const char *fileName;       /* 32-bit offset 0 */
    HostBitmap *bitmap;         /* 32-bit offset 4 */
    int32_t bitsPerPixel;       /* 32-bit offset 8: must be 1 */
    int32_t format;             /* 32-bit offset 12: 66, 67, or other for Group 4 */
    intptr_t hostValue1;        /* 32-bit offset 16 */
    intptr_t hostValue2;        /* 32-bit offset 20 */
    intptr_t hostValue3;        /* 32-bit offset 24 */
    uint8_t hostFields[512];    /* 32-bit offsets 28 to 539, not read by the module */
    SaveStartCallback saveStart; /* 32-bit offset 540 */
    SaveEndCallback saveEnd;    /* 32-bit offset 544 */
    SaveRowCallback saveRow;    /* 32-bit offset 548 */
} FilterSaveRequest;

/* ---- Entry points --------------------------------------------------------- */

/* Filter entry points of the host kernel. */
RAWFAX_API int32_t RAWFAX_CALL fltInfo(void *request);
RAWFAX_API int32_t RAWFAX_CALL fltLoad(FilterLoadRequest *request);
RAWFAX_API int32_t RAWFAX_CALL fltSave(FilterSaveRequest *request);

/* Decodes the raw stream at info->dataOffset of an open kernel file into rows
 * handed one at a time to rowCallback. Only request->bufferSize is read.
 * Once the data ends, or an end marker comes before the last row, the rows
 * left are delivered blank and the load succeeds. An invalid code in a
 * one-dimensional line leaves the rest of that line white, and decoding
 * resumes at the next EOL; in a two-dimensional line it ends the load with
 * FAX_ERR_BAD_CODE, after the rows decoded before it. */
RAWFAX_API int32_t RAWFAX_CALL Q_LoadRawFax(const FilterLoadRequest *request, int32_t file,
                                const RawFaxInfo *info, HostBitmap *bitmap,
                                RowCallback rowCallback, int32_t bitsPerPixel,
                                intptr_t userData);

/* Encodes the rows that the request's callbacks lend into the open kernel
 * file. bytesWritten may be null. */
RAWFAX_API int32_t RAWFAX_CALL Q_SaveRawFax(const FilterSaveRequest *request, int32_t file,
                                HostBitmap *bitmap, int32_t bitsPerPixel, int32_t format,
                                intptr_t hostValue1, intptr_t hostValue2,
                                intptr_t hostValue3, int32_t *bytesWritten, int32_t flags,
                                RowFilterCallback rowFilter, intptr_t filterUserData);

/* Decodes an image stored as independent tiles or strips. Each tile is its
 * own stream: a tile whose data ends early or breaks has its remaining rows
 * delivered blank, and the next tile is decoded afresh. Tiles may be wider
 * than the image (TIFF tiles are multiples of 16 pixels): in one column of
 * tiles each delivered row is then the whole tile row, of which the first
 * bitmap->bytesPerRow bytes are the image's. */
RAWFAX_API int32_t RAWFAX_CALL Q_LoadTiledFax(const FilterLoadRequest *request, int32_t file,
                                  const RawFaxInfo *info, const FaxTileLayout *layout,
                                  HostBitmap *bitmap, RowCallback rowCallback,
                                  int32_t bitsPerPixel, intptr_t userData);

/* Counts the rows of the raw stream at info->dataOffset, for hosts that do
 * not know its height, or want to know whether the data holds all of it:
 * the rows up to its RTC (Group 3) or end-of-facsimile block (Group 4), the
 * end of the data, the first line that cannot be decoded, or info->height
 * rows when that is above 0, whichever comes first. A load of that
 * many rows then decodes every one of them from the data. FAX_OK with the
 * count in *rows, or the loader's failure results. An addition to the
 * toolkit's interface, not one of its ordinals. */
RAWFAX_API int32_t RAWFAX_CALL Q_CountRawFaxRows(const FilterLoadRequest *request, int32_t file,
                                     const RawFaxInfo *info, int32_t *rows);

/* Q_CountRawFaxRows for a stream of byteCount coded bytes, such as one strip
 * or tile of a TIFF image: no byte past them is read, exactly as the tiled
 * loader reads a tile of that byte count (0xFFFFFFFF: no limit). */
RAWFAX_API int32_t RAWFAX_CALL Q_CountRawFaxRowsWithin(const FilterLoadRequest *request, int32_t file,
                                           const RawFaxInfo *info, uint32_t byteCount,
                                           int32_t *rows);

/* ---- Additions to the toolkit's interface -------------------------------- */

/* The version of the library that is loaded: RAWFAX_VERSION as it was built,
 * which a program may compare with the RAWFAX_VERSION it was built with. */
RAWFAX_API uint32_t RAWFAX_CALL Q_RawFaxVersion(void);

/* Every record of the additions (RawFaxOptions, RawFaxLoadReport,
 * RawFaxRowMap, RawFaxSaveOptions, and those of rawfax/simple.h) follows one
 * rule, so that records may grow and callers built against any version work:
 *
 *   - The record begins with `uint32_t size`: the bytes of the record as the
 *     caller knows it, normally sizeof the record as the caller was built.
 *   - A size below 4 (not even the size field) is FAX_ERR_PARAMETER.
 *   - A shorter record is accepted. A field counts only when size covers all
 *     of its bytes; each field left out is taken as its default, 0 (or null)
 *     unless the record says otherwise. A record the library fills (a
 *     report) is filled only as far as its size covers whole fields.
 *   - A longer record is accepted: the bytes past the fields this version
 *     knows are neither read nor written.
 *   - size itself is never written. */

/* ---- Framings and the load report ------------------------------------------ */

/* RawFaxOptions.flags. */
enum {
    RAWFAXOPT_USE_K = 1,          /* `k` chooses the coding; otherwise RawFaxInfo.format does */
    RAWFAXOPT_END_OF_LINE = 2,    /* every line is led by an EOL: after a damaged line, and after
                                     anything coded past a line's width, decoding goes on at the
                                     next EOL. Without it EOLs are still accepted wherever a line
                                     may begin, but none is required. */
    RAWFAXOPT_BYTE_ALIGN = 4,     /* lines begin on byte boundaries (fill before each EOL when
                                     lines carry EOLs, and K >= 0) */
    RAWFAXOPT_WORD_ALIGN = 8,     /* lines begin on 16-bit boundaries of the stream */
    RAWFAXOPT_TO_END = 16,        /* RawFaxInfo.height is only a limit (0: none): rows are
                                     delivered up to the end code, the end of the data or the
                                     first line that cannot be decoded (raw loads only) */
    RAWFAXOPT_GO_ON = 32,         /* an invalid code that cannot be passed over ends the image
                                     like the end of the data (the rest blank, FAX_OK) instead of
                                     failing the load with FAX_ERR_BAD_CODE */
    RAWFAXOPT_UNTAGGED = 64,      /* mixed coding whose lines carry no tag bit: the first line and
                                     every k-th after it are one-dimensional (with RAWFAXOPT_USE_K;
                                     otherwise every second), as some encoders (Ghostscript's
                                     among them) write K > 0 without EOLs */
    RAWFAXOPT_RECOVER = 128,      /* keep the page's geometry after damage: a line whose codes run
                                     past its width before its EOL holds the lines whose EOLs were
                                     lost, and is split into them; a two-dimensional line coded
                                     against a damaged one is reported damaged, not clean, so
                                     damaged two-dimensional lines are passed over at their EOLs
                                     whatever damagedRowsBeforeError says */
    RAWFAXOPT_CONCEAL_REPEAT = 256 /* a damaged row that could not be decoded repeats the last
                                     clean row, as fax receivers do, instead of staying blank
                                     (or keeping what was decoded of it) */
};

/* What became of each row, in a RawFaxRowMap. */
enum {
    RAWFAXROW_CLEAN = 0,      /* decoded without fault */
    RAWFAXROW_PASSED = 1,     /* damaged, and passed over at the EOL after it: what was decoded
                                 of it stays */
    RAWFAXROW_SPLIT = 2,      /* decoded from a line whose codes ran past its width (a lost EOL) */
    RAWFAXROW_RESYNCED = 3,   /* decoded after damage against a reference row that may be wrong,
                                 or cleanly but where damage above may have moved it, or from
                                 the Group 4 codes just before a fault */
    RAWFAXROW_CONCEALED = 4,  /* its codes were lost: blank, or the last clean row repeated */
    RAWFAXROW_MISSING = 5     /* the stream broke or ended before it: blank */
};

/* A caller's per-row array that a mapped load fills: rows[y] is a RAWFAXROW_*
 * for each row delivered, up to `length` rows. A record sized as the rule of
 * the additions says; left out, length is 0 (no row is mapped). */
typedef struct RawFaxRowMap {
    uint32_t size;
    uint32_t length;              /* entries of rows */
    uint8_t *rows;
} RawFaxRowMap;

/* How a stream is framed, as PDF's CCITTFaxDecode parameters and TIFF
 * Compression 2 and 32771 describe it. A record sized as the rule of the
 * additions says (every field left out is 0). 16 bytes on every build. */
typedef struct RawFaxOptions {
    uint32_t size;
    uint32_t flags;               /* RAWFAXOPT_* */
    int32_t k;                    /* with RAWFAXOPT_USE_K: < 0 Group 4, 0 one-dimensional,
                                     > 0 mixed, each line tagged */
    int32_t damagedRowsBeforeError; /* two-dimensional lines that may be damaged and passed over
                                     at the next EOL before an invalid code ends the load */
} RawFaxOptions;

/* What a load did. A record sized as the rule of the additions says: the
 * caller sets size to sizeof(RawFaxLoadReport), or to 32 for the first
 * version of the record, and the load fills the fields that size covers.
 * 108 bytes on every build.
 *
 * A row is damaged when it did not decode cleanly from the data: a line
 * with an invalid code or an EOL inside it, passed over at the next EOL; a
 * line whose codes run past the width (what lies inside it is delivered);
 * a line that holds an extension code that cannot be followed (the rest of
 * it white); a row delivered blank because the data, its end code or a line
 * that broke came before it; and a two-dimensional row decoded against a
 * damaged row above it. */
typedef struct RawFaxLoadReport {
    uint32_t size;
    int32_t rowsDelivered;        /* rows handed to the row callback */
    int32_t rowsClean;            /* rows decoded without fault */
    int32_t firstDamagedRow;      /* -1 when no row was damaged */
    int32_t damage;               /* FAX_OK, or why that row was damaged: FAX_ERR_DATA_END (the
                                     data or the image's end code came before it ended),
                                     FAX_ERR_EARLY_EOL, FAX_ERR_BAD_CODE or FAX_ERR_LINE_WIDTH */
    int32_t endCodeFound;         /* 1: an RTC or EOFB ended the stream (every stream of a tiled
                                     image, for a tiled load) */
    uint32_t codedBytesUsed;      /* coded bytes read up to the end of the last code decoded */
    int32_t damagedRows;          /* rows delivered that were not decoded cleanly */
    /* The second version of the record adds: */
    int32_t lastDamagedRow;       /* -1 when no row was damaged */
    int32_t damagedRuns;          /* runs of consecutive damaged rows */
    int32_t runFirst[4];          /* the first four of them: the first row of each */
    int32_t runLast[4];           /* and the last */
    int32_t resyncedRows;         /* damaged rows after which decoding went on: at the next EOL, or
                                     after an extension code that could not be followed */
    int32_t wideRows;             /* rows whose codes ran past the width */
    int32_t blankRows;            /* rows delivered blank: the data, the end code or a line that
                                     broke came before them */
    int32_t dependentRows;        /* two-dimensional rows decoded against a damaged row; with
                                     RAWFAXOPT_RECOVER also rows decoded cleanly below damage that
                                     may have cost or made rows (their place is an estimate), and
                                     Group 4 rows decoded from the codes just before a fault */
    int32_t endCodeRow;           /* raw loads: the rows the data codes before its RTC or EOFB
                                     (past the height too); -1 when none was met */
    int32_t rowsPastHeight;       /* raw loads with a height: rows the data codes cleanly after
                                     the last one, up to its end code (0 when anything else
                                     follows them) */
    int32_t lineWidth;            /* the width that most one-dimensional lines ended by an EOL
                                     code, by the sum of their runs; 0 when none was seen */
    int32_t lineWidthMin;         /* the least and the most that any such line coded */
    int32_t lineWidthMax;
} RawFaxLoadReport;

/* Q_LoadRawFax for streams in other framings, with a report. options may be
 * null: the framing that info->format implies, as Q_LoadRawFax reads it (a
 * Group 3 stream from its first EOL, every line led by one; Group 4 without
 * EOLs), with the same rows and the same result as Q_LoadRawFax up to the
 * stream's RTC or EOFB. At an end code before the height this load stops,
 * and the rows left are blank, where Q_LoadRawFax reads on into whatever
 * follows as rows. report may be null. A request's bufferSize below 64
 * (above 0) asks for 64 bytes: the look-ahead that tells an end code from
 * damage needs them.
 *
 * With a height, the load looks on past the last row for the end code: the
 * report's endCodeRow and rowsPastHeight say where the page really ends, and
 * codedBytesUsed then covers the end code. The last row is not blamed for
 * what follows it. */
RAWFAX_API int32_t RAWFAX_CALL Q_LoadRawFaxEx(const FilterLoadRequest *request, int32_t file,
                                              const RawFaxInfo *info, const RawFaxOptions *options,
                                              RawFaxLoadReport *report, HostBitmap *bitmap,
                                              RowCallback rowCallback, int32_t bitsPerPixel,
                                              intptr_t userData);

/* Q_LoadTiledFax in the same way. Every tile is its own stream, framed as
 * options say; a tile that ends early or breaks leaves only its own rows
 * blank. */
RAWFAX_API int32_t RAWFAX_CALL Q_LoadTiledFaxEx(const FilterLoadRequest *request, int32_t file,
                                                const RawFaxInfo *info, const FaxTileLayout *layout,
                                                const RawFaxOptions *options, RawFaxLoadReport *report,
                                                HostBitmap *bitmap, RowCallback rowCallback,
                                                int32_t bitsPerPixel, intptr_t userData);

/* Q_LoadRawFaxEx and Q_LoadTiledFaxEx that also fill a row map (which may be
 * null). FAX_ERR_PARAMETER for a map that the rule of the additions
 * refuses, or whose rows are null with a length above 0. */
RAWFAX_API int32_t RAWFAX_CALL Q_LoadRawFaxMapped(const FilterLoadRequest *request, int32_t file,
                                                  const RawFaxInfo *info, const RawFaxOptions *options,
                                                  RawFaxLoadReport *report, RawFaxRowMap *map,
                                                  HostBitmap *bitmap, RowCallback rowCallback,
                                                  int32_t bitsPerPixel, intptr_t userData);
RAWFAX_API int32_t RAWFAX_CALL Q_LoadTiledFaxMapped(const FilterLoadRequest *request, int32_t file,
                                                    const RawFaxInfo *info, const FaxTileLayout *layout,
                                                    const RawFaxOptions *options, RawFaxLoadReport *report,
                                                    RawFaxRowMap *map, HostBitmap *bitmap,
                                                    RowCallback rowCallback, int32_t bitsPerPixel,
                                                    intptr_t userData);

/* ---- Saving with options ---------------------------------------------------- */

/* RawFaxSaveOptions.flags: SAVEFAX_LSB_FIRST and SAVEFAX_WIDTH16, as
 * Q_SaveRawFax takes them, and: */
enum {
    RAWFAXSAVE_BYTE_ALIGN = 4,  /* Group 4: every row starts on a byte boundary
                                   (PDF's EncodedByteAlign); Group 3 rows
                                   already follow byte-aligned EOLs */
    /* Old names of the base bits, kept for the callers that use them. */
    RAWFAXSAVE_LSB_FIRST = SAVEFAX_LSB_FIRST, /* alias of SAVEFAX_LSB_FIRST */
    RAWFAXSAVE_WIDTH16 = SAVEFAX_WIDTH16      /* alias of SAVEFAX_WIDTH16 */
};

/* What Q_SaveRawFaxEx is asked for. A record sized as the rule of the
 * additions says (every field left out is 0). 12 bytes on every build. */
typedef struct RawFaxSaveOptions {
    uint32_t size;
    uint32_t flags;             /* SAVEFAX_LSB_FIRST | SAVEFAX_WIDTH16 | RAWFAXSAVE_BYTE_ALIGN */
    int32_t k;                  /* MR: a one-dimensional row, then at most
                                   k - 1 two-dimensional ones; 0 for 4 */
} RawFaxSaveOptions;

/* Q_SaveRawFax with the options of the record; a null record saves as
 * Q_SaveRawFax with no flags does. FAX_ERR_PARAMETER for a record that the
 * rule of the additions refuses or a k outside 0 to 65535. */
RAWFAX_API int32_t RAWFAX_CALL Q_SaveRawFaxEx(const FilterSaveRequest *request, int32_t file,
                                  HostBitmap *bitmap, int32_t format, intptr_t hostValue1,
                                  intptr_t hostValue2, intptr_t hostValue3,
                                  const RawFaxSaveOptions *options, int32_t *bytesWritten);

#ifdef __cplusplus
}
#endif

#endif /* RAWFAX_RAWFAX_H */
