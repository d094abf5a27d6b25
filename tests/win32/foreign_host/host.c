/* A host written against the module's headers alone: it loads RAWFAX.dll
 * (which finds this directory's QRASTER.dll) and finds every entry point by
 * ordinal. Then four threads at once, two of them started before the module
 * was loaded, decode each fixture of reencoded.tsv, check it against its
 * PBM, code it again in three schemes, check the bytes against the table and
 * decode those bytes back.
 * Usage: host DATA_DIR WORK_DIR. Exit 0 when every check held. */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"

/* Runs a full decode, encode and decode-back check of RAWFAX.dll from several threads at once.
   main reads the case table, starts half the workers, loads the module, fills the static entry
   pointers, starts the other half and then sets the event they all wait on. Each worker passes
   cases to RunCase, which decodes a fixture, saves it in each scheme, compares size and digest
   with the table and hands the file to DecodeBack. Cases and entry pointers are not written after
   the event is set, so workers read them without a lock; the failure count is raised with an
   interlocked call. */
enum { kThreads = 4, kMaxCases = 16, kSchemes = 3 };

/* These signatures must follow the module's headers exactly, because main casts the looked-up
   addresses to them and the compiler cannot see a mismatch. */
typedef int32_t(RAWFAX_CALL *InfoEntry)(void *);
typedef int32_t(RAWFAX_CALL *LoadEntry)(FilterLoadRequest *);
typedef int32_t(RAWFAX_CALL *SaveEntry)(FilterSaveRequest *);
typedef int32_t(RAWFAX_CALL *LoadRawEntry)(const FilterLoadRequest *, int32_t, const RawFaxInfo *,
                                           HostBitmap *, RowCallback, int32_t, intptr_t);
typedef int32_t(RAWFAX_CALL *SaveRawEntry)(const FilterSaveRequest *, int32_t, HostBitmap *, int32_t,
                                           int32_t, intptr_t, intptr_t, intptr_t, int32_t *,
                                           int32_t, RowFilterCallback, intptr_t);
typedef int32_t(RAWFAX_CALL *LoadTiledEntry)(const FilterLoadRequest *, int32_t, const RawFaxInfo *,
                                             const FaxTileLayout *, HostBitmap *, RowCallback,
                                             int32_t, intptr_t);

/* Written by main before SetEvent and read by workers after their wait, which gives the order
   between the threads. */
static InfoEntry fltInfoAt100;
static LoadEntry fltLoadAt101;
static SaveEntry fltSaveAt102;
static LoadRawEntry loadRawAt200;
static SaveRawEntry saveRawAt201;
static LoadTiledEntry loadTiledAt202;

/* One bit a pixel, rows padded to whole bytes: stride is (width + 7) / 8, so 1728 pixels take 216
   bytes. The pixels come from the heap and belong to whoever filled the image. */
typedef struct Image {
    int32_t width, height, stride;
    uint8_t *pixels;
} Image;

/* One row of the table. Index k in sizes and digests means the scheme at kFormats[k]. */
typedef struct Case {
    char file[128], reference[128];
    int32_t format, width, height;
    long sizes[kSchemes];
    unsigned long long digests[kSchemes];
    Image expected;
} Case;

/* The order is tied to the table's size and digest columns, and RunCase picks the public saver by
   index 1, so reordering this breaks both. */
static const int32_t kFormats[kSchemes] = {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4};
static Case cases[kMaxCases];
static int caseCount;
static char dataDir[MAX_PATH], workDir[MAX_PATH];
static volatile LONG failures;

/* Counts and reports but does not stop, so one run shows the failures of every thread; main turns
   the count into the exit code. */
static void Fail(const char *what, const char *file, long a, long b) {
    InterlockedIncrement(&failures);
    fprintf(stderr, "FAILED %s: %s (%ld, %ld)\n", file, what, a, b);
}

/* The size stays -1 unless the whole file was read, and the buffer can be non-null even then, so
   callers must look at the size too. The caller frees the buffer. */
static uint8_t *ReadWhole(const char *path, long *size) {
    FILE *f = fopen(path, "rb");
    uint8_t *bytes = NULL;
    *size = -1;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0) {
        long n = ftell(f);
        bytes = malloc(n > 0 ? (size_t)n : 1);
        rewind(f);
        if (bytes && fread(bytes, 1, (size_t)n, f) == (size_t)n) *size = n;
    }
    fclose(f);
    return bytes;
}

/* A P4 PBM: magic, width, height, one whitespace, rows. */
static int ReadPbm(const char *path, Image *image) {
    long size, at = 2;
    int32_t values[2];
    uint8_t *bytes = ReadWhole(path, &size);
    if (!bytes || size < 2 || bytes[0] != 'P' || bytes[1] != '4') return 0;
    for (int k = 0; k < 2; ++k) {
        /* Skips whitespace and # comments before each number; a comment runs up to its newline,
           which the next pass takes as whitespace. */
        while (at < size && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t' || bytes[at] == '#')) {
            if (bytes[at] == '#') while (at < size && bytes[at] != '\n') ++at;
            else ++at;
        }
        values[k] = 0;
        while (at < size && bytes[at] >= '0' && bytes[at] <= '9') values[k] = values[k] * 10 + (bytes[at++] - '0');
    }
    /* Steps over exactly one byte after the height. Skipping more would eat pixel data whose first
       bytes happen to look like whitespace. */
    ++at;
    image->width = values[0];
    image->height = values[1];
    image->stride = (values[0] + 7) / 8;
    /* A file with too few row bytes is refused; extra bytes after the last row are ignored. */
    if (size - at < (long)image->stride * image->height) return 0;
    image->pixels = malloc((size_t)image->stride * image->height + 1);
    memcpy(image->pixels, bytes + at, (size_t)image->stride * image->height);
    free(bytes);
    return 1;
}

/* FNV-1a in 64 bits: each byte is XORed in before the multiply, and the product wraps modulo 2^64.
   Swapping the two steps would give other digests than the table's. */
static unsigned long long Fnv1a64(const uint8_t *bytes, long size) {
    unsigned long long hash = 0xcbf29ce484222325ull;
    for (long i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

/* ---- loading --------------------------------------------------------- */

typedef struct Load {
    FilterLoadRequest request; /* first: the info callback finds the load from it */
    RawFaxInfo info;
    Image image;
    int32_t rowsSeen;
} Load;

/* Thread-local because the workers load at the same time; a shared pointer would let one thread
   describe its file with another's format and size. */
static _Thread_local Load *currentLoad; /* the info callback gets no user value */

/* Appends the delivered rows at rowsSeen, which carries the position from one call to the next.
   Rows past the image height are dropped, so a decoder that sends too many cannot write beyond the
   pixel buffer. */
static int32_t RAWFAX_CALL TakeRows(HostBitmap *bitmap, uint8_t *rows, int32_t rowCount, intptr_t userData) {
    Load *load = (Load *)userData;
    (void)bitmap;
    for (int32_t r = 0; r < rowCount && load->rowsSeen < load->image.height; ++r, ++load->rowsSeen)
        memcpy(load->image.pixels + (size_t)load->rowsSeen * load->image.stride,
               rows + (size_t)r * load->image.stride, (size_t)load->image.stride);
    return 1;
}

/* Answers with what StartLoad put in info, so currentLoad must be set on this thread before
   fltLoad is called. */
static int32_t RAWFAX_CALL DescribeFile(int32_t file, RawFaxInfo *info) {
    (void)file;
    *info = currentLoad->info;
    return 1;
}

/* Fills the load and the bitmap from the same width and height, so that the described page and the
   receiving buffer agree. The caller frees image.pixels. */
static void StartLoad(Load *load, int32_t format, int32_t width, int32_t height, HostBitmap *bitmap) {
    memset(load, 0, sizeof *load);
    load->info.format = format;
    load->info.width = width;
    load->info.height = height;
    load->info.bitsPerPixel = 1;
    load->info.flags = RAWFAX_VIEW0;
    load->image.width = width;
    load->image.height = height;
    load->image.stride = (width + 7) / 8;
    /* Zeroed, so a row that never arrives stays blank and differs from any reference row with a
       black pixel. The extra byte keeps the request from being zero bytes. */
    load->image.pixels = calloc((size_t)load->image.stride * height + 1, 1);
    load->request.bufferSize = 4096;
    memset(bitmap, 0, sizeof *bitmap);
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = 1;
    bitmap->bytesPerRow = load->image.stride;
}

/* Sizes are compared first, so memcmp stays within both buffers. Padding bits at the row ends
   count as well. */
static int SameImage(const Image *a, const Image *b) {
    return a->width == b->width && a->height == b->height &&
           memcmp(a->pixels, b->pixels, (size_t)a->stride * a->height) == 0;
}

/* ---- saving ----------------------------------------------------------- */

typedef struct Save {
    /* Borrowed: the image must outlive the save. */
    const Image *image;
    HostBitmap source;
    uint8_t *rowBuffer;
} Save;

/* Hands the saver its source bitmap and row buffer. The Save arrives in hostValue2, put there by
   PrepareSave for fltSave and passed as an argument for Q_SaveRawFax. */
static int32_t RAWFAX_CALL StartRows(HostBitmap *bitmap, HostBitmap **sourceBitmap, int32_t one,
                                     intptr_t *hostValue1, uint8_t **rowBuffer, int32_t alsoOne,
                                     intptr_t hostValue2, intptr_t hostValue3, intptr_t *hostHandle) {
    Save *save = (Save *)hostValue2;
    (void)bitmap, (void)one, (void)alsoOne, (void)hostValue3;
    *sourceBitmap = &save->source;
    *rowBuffer = save->rowBuffer;
    *hostValue1 = 0;
    *hostHandle = hostValue2;
    return 1;
}

/* Copies the row asked for by index, so it keeps no position of its own; an index outside the
   image returns 0 instead of reading past the pixels. */
static int32_t RAWFAX_CALL LendRow(HostBitmap *bitmap, HostBitmap *sourceBitmap, uint8_t *rowBuffer,
                                   int32_t rowIndex, int32_t one, intptr_t hostValue1,
                                   intptr_t hostValue2, intptr_t hostValue3) {
    const Save *save = (const Save *)hostValue2;
    (void)bitmap, (void)sourceBitmap, (void)one, (void)hostValue1, (void)hostValue3;
    if (rowIndex < 0 || rowIndex >= save->image->height) return 0;
    memcpy(rowBuffer, save->image->pixels + (size_t)rowIndex * save->image->stride, (size_t)save->image->stride);
    return 1;
}

/* Frees nothing, because RunCase releases the row buffer once the save has returned. */
static int32_t RAWFAX_CALL EndRows(HostBitmap *bitmap, HostBitmap **sourceBitmap, intptr_t *hostValue1,
                                   uint8_t **rowBuffer, intptr_t *hostHandle) {
    (void)bitmap, (void)sourceBitmap, (void)hostValue1, (void)rowBuffer, (void)hostHandle;
    return 1;
}

/* Sets up both structures for one save. The request keeps pointers into save, so save must stay in
   place until the saver returns. */
static void PrepareSave(Save *save, FilterSaveRequest *request, const Image *image, int32_t format) {
    static const FaxRgbQuad white = {255, 255, 255, 0}, black = {0, 0, 0, 0};
    memset(save, 0, sizeof *save);
    memset(request, 0, sizeof *request);
    save->image = image;
    save->source.width = image->width;
    save->source.height = image->height;
    save->source.bitsPerPixel = 1;
    save->source.bytesPerRow = image->stride;
    /* Colour 0 is white and colour 1 black, the same meaning the bits have in a PBM, so the rows
       go out without inversion. */
    save->source.colors[0] = white;
    save->source.colors[1] = black;
    save->rowBuffer = calloc((size_t)image->stride + 16, 1);
    request->bitmap = &save->source;
    request->bitsPerPixel = 1;
    request->format = format;
    request->hostValue2 = (intptr_t)save;
    request->saveStart = StartRows;
    request->saveRow = LendRow;
    request->saveEnd = EndRows;
}

/* ---- one case --------------------------------------------------------- */

static void Path(char *out, const char *dir, const char *name) { snprintf(out, MAX_PATH, "%s/%s", dir, name); }

/* Decodes the coded file again, through Q_LoadRawFax or, for Group 4, as one
 * strip through Q_LoadTiledFax, and compares with the image. */
static void DecodeBack(const char *path, long size, int32_t format, const Image *image, const char *what) {
    Load load;
    HostBitmap bitmap;
    int32_t result, file = _open(path, KERNEL_O_BINARY | KERNEL_O_RDONLY);
    StartLoad(&load, format, image->width, image->height, &bitmap);
    if (format == FORMAT_FAX_G4) {
        /* The whole file is described as a single strip: offset 0, and as many bytes as were read
           from it. */
        const uint32_t offsets[1] = {0}, counts[1] = {(uint32_t)size};
        FaxTileLayout layout = {(uint32_t)image->width, (uint32_t)image->height, offsets, counts};
        result = loadTiledAt202(&load.request, file, &load.info, &layout, &bitmap, TakeRows, 1, (intptr_t)&load);
    } else {
        result = loadRawAt200(&load.request, file, &load.info, &bitmap, TakeRows, 1, (intptr_t)&load);
    }
    _close(file);
    if (result != FAX_OK) Fail("decoding the coded bytes back", what, result, 0);
    else if (!SameImage(&load.image, image)) Fail("the coded bytes decode to another image", what, 0, 0);
    free(load.image.pixels);
}

/* Checks one case in full on the calling thread. The load, save and bitmap structures are locals,
   so threads share just the read-only case. */
static void RunCase(const Case *c, int thread) {
    Load load;
    HostBitmap bitmap;
    char path[MAX_PATH];
    int32_t result;
    Path(path, dataDir, c->file);
    StartLoad(&load, c->format, c->width, c->height, &bitmap);
    load.request.fileName = path;
    load.request.bitmap = &bitmap;
    load.request.rowCallback = TakeRows;
    load.request.userData = (intptr_t)&load;
    load.request.getRawFaxInfo = DescribeFile;
    currentLoad = &load;
    result = fltLoadAt101(&load.request);
    if (result != FAX_OK) Fail("fltLoad", c->file, result, 0);
    else if (!SameImage(&load.image, &c->expected)) Fail("decoded rows differ from the PBM", c->file, 0, 0);

    for (int k = 0; k < kSchemes; ++k) {
        Save save;
        FilterSaveRequest request;
        char out[MAX_PATH], name[64];
        long size;
        uint8_t *bytes;
        /* Thread, case and scheme make the name unique among the threads: thread 2, case 5, scheme
           1 writes coded-2-5-1. */
        snprintf(name, sizeof name, "coded-%d-%d-%d", thread, (int)(c - cases), k);
        Path(out, workDir, name);
        /* Codes the rows just decoded, not the reference, so a wrong decode usually shows up in
           the digests too. */
        PrepareSave(&save, &request, &load.image, kFormats[k]);
        request.fileName = out;
        if (k == 1) {
            /* The public saver, with its count of bytes written. */
            int32_t written = -1;
            /* Truncation matters because the second round uses the same names, and a file left by
               a failed save would otherwise leave old bytes at the end. */
            int32_t file = _open(out, KERNEL_O_BINARY | KERNEL_O_RDWR | KERNEL_O_CREAT | KERNEL_O_TRUNC, KERNEL_S_IWRITE);
            result = saveRawAt201(&request, file, &save.source, 1, kFormats[k], 0, (intptr_t)&save, 0,
                                  &written, 0, NULL, 0);
            _close(file);
            /* Starting from -1 means a saver that never stores its count is caught here. */
            if (written != c->sizes[k]) Fail("Q_SaveRawFax's count of bytes", c->file, written, c->sizes[k]);
        } else {
            result = fltSaveAt102(&request);
        }
        free(save.rowBuffer);
        if (result != FAX_OK) {
            Fail("saving", c->file, result, k);
            continue;
        }
        bytes = ReadWhole(out, &size);
        /* The size is tested first, so the digest is not computed when the read failed and size is
           -1. */
        if (size != c->sizes[k] || Fnv1a64(bytes, size) != c->digests[k])
            Fail("coded bytes differ from the table", c->file, size, k);
        free(bytes);
        /* Must come before the remove, as it opens the file again by name. */
        DecodeBack(out, size, kFormats[k], &load.image, c->file);
        remove(out);
    }
    free(load.image.pixels);
}

static HANDLE entriesReady; /* set once the module is loaded and its entries found */

/* Waits until main has filled the entry pointers, then runs every case twice. With 4 cases, thread
   1 goes 1, 2, 3, 0, 1, 2, 3, 0, so threads tend to be on different cases at the same moment. */
static DWORD WINAPI Worker(LPVOID argument) {
    const int thread = (int)(intptr_t)argument;
    WaitForSingleObject(entriesReady, INFINITE);
    /* Each thread walks the cases from its own starting point, twice. */
    for (int round = 0; round < 2 * caseCount; ++round) RunCase(&cases[(round + thread) % caseCount], thread);
    return 0;
}

/* Fills cases before any worker exists. Returns 0 when the table cannot be opened, a reference
   image cannot be read or no row is usable. */
static int ReadCases(void) {
    char path[MAX_PATH], line[512], format[16], digests[kSchemes][32];
    FILE *table;
    Path(path, dataDir, "reencoded.tsv");
    table = fopen(path, "r");
    if (!table) return 0;
    /* Rows beyond kMaxCases are not read. */
    while (caseCount < kMaxCases && fgets(line, sizeof line, table)) {
        Case *c = &cases[caseCount];
        char reference[MAX_PATH];
        if (line[0] == '#' || line[0] == '\n') continue;
        /* Each text width is one less than its buffer, leaving room for the terminator. A line
           that does not give all 11 fields is skipped without a message. */
        if (sscanf(line, "%127s %15s %d %d %127s %ld %31s %ld %31s %ld %31s", c->file, format, &c->width,
                   &c->height, c->reference, &c->sizes[0], digests[0], &c->sizes[1], digests[1],
                   &c->sizes[2], digests[2]) != 11)
            continue;
        /* Any name other than g3 and g3-2d is taken as Group 4. */
        c->format = strcmp(format, "g3") == 0 ? FORMAT_FAX_G3_1D : strcmp(format, "g3-2d") == 0 ? FORMAT_FAX_G3_2D : FORMAT_FAX_G4;
        for (int k = 0; k < kSchemes; ++k) c->digests[k] = strtoull(digests[k], NULL, 16);
        Path(reference, dataDir, c->reference);
        if (!ReadPbm(reference, &c->expected)) {
            fprintf(stderr, "cannot read %s\n", reference);
            return 0;
        }
        /* Raised last, so a skipped line leaves its slot to be overwritten by the next one. */
        ++caseCount;
    }
    fclose(table);
    return caseCount > 0;
}

int main(int argc, char **argv) {
    HMODULE module;
    HANDLE threads[kThreads];
    if (argc != 3) {
        fprintf(stderr, "usage: host DATA_DIR WORK_DIR\n");
        return 2;
    }
    snprintf(dataDir, sizeof dataDir, "%s", argv[1]);
    snprintf(workDir, sizeof workDir, "%s", argv[2]);
    if (!ReadCases()) {
        fprintf(stderr, "no cases in %s/reencoded.tsv\n", dataDir);
        return 1;
    }
    /* Half the threads are running before the module is loaded, and so get
     * no thread attach from the loader; the other half start after it. */
    entriesReady = CreateEventA(NULL, TRUE, FALSE, NULL);
    for (int t = 0; t < kThreads / 2; ++t) threads[t] = CreateThread(NULL, 0, Worker, (LPVOID)(intptr_t)t, 0, NULL);
    /* Gives the first threads time to start and reach their wait before the module is loaded. */
    Sleep(50);
    module = LoadLibraryA("RAWFAX.dll");
    if (!module) {
        fprintf(stderr, "RAWFAX.dll does not load (%lu)\n", GetLastError());
        return 1;
    }
    {
        /* The kernel RAWFAX.dll bound to must be this host's own. */
        char self[MAX_PATH], kernel[MAX_PATH];
        char *cut;
        GetModuleFileNameA(NULL, self, sizeof self);
        GetModuleFileNameA(GetModuleHandleA("QRASTER.dll"), kernel, sizeof kernel);
        /* Swaps the host's file name for the kernel's, so dir\host.exe becomes dir\QRASTER.dll. */
        if ((cut = strrchr(self, '\\')) != NULL) strcpy(cut + 1, "QRASTER.dll");
        /* Case is ignored, as Windows file names do not depend on it. */
        if (_stricmp(self, kernel) != 0) {
            fprintf(stderr, "RAWFAX.dll bound to %s, not to %s\n", kernel, self);
            return 1;
        }
    }
    /* Ordinal 1 is looked up but not called; a miss counts as a failure and the run goes on,
       unlike the entries below, which the workers cannot do without. */
    if (!GetProcAddress(module, MAKEINTRESOURCEA(1))) Fail("no entry at ordinal", "RAWFAX.dll", 1, 0);
    fltInfoAt100 = (InfoEntry)(void *)GetProcAddress(module, MAKEINTRESOURCEA(100));
    fltLoadAt101 = (LoadEntry)(void *)GetProcAddress(module, MAKEINTRESOURCEA(101));
    fltSaveAt102 = (SaveEntry)(void *)GetProcAddress(module, MAKEINTRESOURCEA(102));
    loadRawAt200 = (LoadRawEntry)(void *)GetProcAddress(module, MAKEINTRESOURCEA(200));
    saveRawAt201 = (SaveRawEntry)(void *)GetProcAddress(module, MAKEINTRESOURCEA(201));
    loadTiledAt202 = (LoadTiledEntry)(void *)GetProcAddress(module, MAKEINTRESOURCEA(202));
    if (!fltInfoAt100 || !fltLoadAt101 || !fltSaveAt102 || !loadRawAt200 || !saveRawAt201 || !loadTiledAt202) {
        fprintf(stderr, "an entry point is missing from RAWFAX.dll\n");
        return 1;
    }
    if (fltInfoAt100(NULL) != 0) Fail("fltInfo", "RAWFAX.dll", fltInfoAt100(NULL), 0);

    for (int t = kThreads / 2; t < kThreads; ++t) threads[t] = CreateThread(NULL, 0, Worker, (LPVOID)(intptr_t)t, 0, NULL);
    /* The event is manual-reset, so it stays set and releases every worker, including one that
       reaches its wait later. */
    SetEvent(entriesReady);
    /* All workers must be finished before FreeLibrary, or they would be running code that is no
       longer mapped. */
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (int t = 0; t < kThreads; ++t) CloseHandle(threads[t]);
    CloseHandle(entriesReady);
    FreeLibrary(module);

    /* The case count is doubled because each thread walks the list twice. */
    printf("%d threads x %d cases x %d schemes: %ld failures\n", kThreads, 2 * caseCount, kSchemes, (long)failures);
    return failures == 0 ? 0 : 1;
}
