/*
 * Gives the fuzz targets files held in memory and the callbacks that carry rows to and from the
 * library. On a load, CollectRows finds its RowCollector through the user value and counts, checks
 * and optionally keeps the rows; CheckLoadEnded can then judge the result by that count. On a
 * save, LendSourceStart lends the PixelSource's bitmap and row buffer, and LendSourceRow fills
 * that buffer one row at a time. A broken expectation aborts, which the fuzzer reports as a crash.
 */
#include "fuzz/fuzz_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/kernel_control.h"

namespace rawfax::fuzz {

int32_t OpenMemoryFile(const uint8_t* data, size_t size) {
    const int fd = memfd_create("rawfax-fuzz", MFD_CLOEXEC);
    if (fd < 0) return -1;
    size_t done = 0;
    // A write may take fewer bytes than asked, so it goes on from where the last one stopped.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

int32_t CreateMemoryFile() { return memfd_create("rawfax-fuzz-out", MFD_CLOEXEC); }

std::vector<uint8_t> ReadBackFile(int32_t file) {
    std::vector<uint8_t> bytes;
    const off_t end = ::lseek(file, 0, SEEK_END);
    // Covers both a failed seek (-1) and an empty file.
    if (end <= 0) return bytes;
    bytes.resize(static_cast<size_t>(end));
    ::lseek(file, 0, SEEK_SET);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Drops the zero bytes left at the end when reading stopped early.
    bytes.resize(done);
    return bytes;
}

int32_t CollectRows(HostBitmap*, uint8_t* rows, int32_t rowCount, intptr_t user) {
    auto* c = reinterpret_cast<RowCollector*>(user);
    if (rowCount < 1) std::abort();
    c->rowsDelivered += rowCount;
    // Tested before the rows are read or kept.
    if (c->rowsDelivered > c->rowsExpected) std::abort();  // more rows than the image has
    const int32_t bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(c->width) + 7) / 8);
    // The bits past the width in a row's last byte: a width of 13 leaves 5 pixels there, so the
    // mask is 0x07. A multiple of 8 needs its own case, as a shift by 0 would give 0xFF.
    const uint8_t pad = c->width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFFu >> (c->width % 8));
    for (int32_t r = 0; r < rowCount; ++r) {
        const uint8_t* row = rows + static_cast<size_t>(r) * c->stride;
        // The decoders never set a pixel past the width.
        if (c->checkPadding && (row[bytesPerRow - 1] & pad) != 0) std::abort();
        // Rows are kept without the stride's extra bytes, so `pixels` is packed.
        if (c->keep) c->pixels.insert(c->pixels.end(), row, row + bytesPerRow);
    }
    return 1;
}

int32_t FormatFromChoice(uint8_t choice) {
    return choice % 3 == 0 ? FORMAT_FAX_G3_1D : choice % 3 == 1 ? FORMAT_FAX_G3_2D : FORMAT_FAX_G4;
}

void CheckLoadEnded(int32_t result, const RowCollector& rows, int64_t liveBefore) {
    switch (result) {
        case FAX_OK:
            if (rows.rowsDelivered != rows.rowsExpected) std::abort();
            break;
        // A load that failed may have delivered fewer rows, but must still have given back its
        // blocks.
        case FAX_ERR_PARAMETER:
        case FAX_ERR_BAD_CODE:
        case FAX_ERR_NO_MEMORY:
            break;
        default:
            std::abort();
    }
    if (host::KernelControlLiveBlocks() != liveBefore) std::abort();
}

HostBitmap BitmapFor(int32_t width, int32_t height) {
    HostBitmap b{};
    b.width = width;
    b.height = height;
    b.bitsPerPixel = 1;
    // Widened first, so that adding 7 to a width near the 32-bit limit cannot overflow.
    b.bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
    return b;
}

int32_t LendSourceStart(HostBitmap*, HostBitmap** sourceBitmap, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                        intptr_t hostValue2, intptr_t, intptr_t*) {
    auto* s = reinterpret_cast<PixelSource*>(hostValue2);
    *sourceBitmap = &s->bitmap;
    *rowBuffer = s->row.data();
    return 1;
}

int32_t LendSourceRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t index, int32_t, intptr_t,
                      intptr_t hostValue2, intptr_t) {
    auto* s = reinterpret_cast<PixelSource*>(hostValue2);
    const size_t bpr = static_cast<size_t>(s->bitmap.bytesPerRow);
    // The row buffer must hold a full row, and `index` must be a row that `pixels` has.
    std::memcpy(rowBuffer, s->pixels.data() + static_cast<size_t>(index) * bpr, bpr);
    return 1;
}

// Nothing to free: the PixelSource stays its owner's.
int32_t EndSourceLoan(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return 1; }

}  // namespace rawfax::fuzz
