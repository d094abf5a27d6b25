/* Decodes a raw Group 4 (MMR) stream to rows through Q_LoadRawFax and prints
 * how many black pixels each row holds.
 *
 * usage: decode_g4 FILE WIDTH HEIGHT
 */
#include <stdio.h>
#include <stdlib.h>

#include <rawfax/host_kernel.h>
#include <rawfax/rawfax.h>

/* Totals kept across the calls of CountRow, which gets their address through userData; width is
   set beforehand and gives the row stride. */
struct Tally {
    int width;
    long black;
    int rows;
};

static int32_t CountRow(HostBitmap *bitmap, uint8_t *rows, int32_t rowCount, intptr_t userData) {
    struct Tally *tally = (struct Tally *)userData;
    (void)bitmap;
    for (int32_t r = 0; r < rowCount; ++r, ++tally->rows) {
        /* Rows start on byte boundaries: at width 10 each takes 2 bytes. */
        const uint8_t *row = rows + (size_t)r * ((tally->width + 7) / 8);
        /* Stopping at width keeps the padding bits of the last byte out of the count. */
        for (int x = 0; x < tally->width; ++x)
            if (row[x / 8] & (0x80 >> (x % 8))) ++tally->black;
    }
    return 1; /* go on */
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: decode_g4 FILE WIDTH HEIGHT\n");
        return 2;
    }
    const int32_t file = KernelOpen(argv[1], KERNEL_O_BINARY | KERNEL_O_RDONLY, KERNEL_S_IREAD);
    if (file < 0) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    RawFaxInfo info = {0};
    info.format = FORMAT_FAX_G4;
    info.width = atoi(argv[2]);
    info.height = atoi(argv[3]);
    info.bitsPerPixel = 1;

    HostBitmap bitmap = {0};
    bitmap.width = info.width;
    bitmap.height = info.height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = (info.width + 7) / 8;

    FilterLoadRequest request = {0};
    request.bufferSize = 65536;

    struct Tally tally = {info.width, 0, 0};
    /* The tally can live on main's stack because it is read only after this call returns. The 1
       before it is passed with the callback, which copes with any rowCount by looping. */
    const int32_t result = Q_LoadRawFax(&request, file, &info, &bitmap, CountRow, 1, (intptr_t)&tally);
    /* Closed before the result is looked at, so both outcomes release the file. */
    KernelClose(file);
    if (result != FAX_OK) {
        fprintf(stderr, "decoding failed: %d\n", result);
        return 1;
    }
    printf("%d rows, %ld black pixels\n", tally.rows, tally.black);
    return 0;
}
