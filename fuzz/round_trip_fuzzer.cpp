// Random bitmaps through Q_SaveRawFax in each scheme and back through
// Q_LoadRawFax: the decoded rows must equal the saved ones exactly.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"

namespace {

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::fuzz;
    // The bytes are taken in a fixed order: choice, width, height, then everything left as raster.
    // Bits 2 to 5 and 7 of choice pick the flags, the row order and the width range, so one input
    // byte can switch several options at once.
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const int32_t format = FormatFromChoice(choice);
    const int32_t saveFlags = ((choice >> 2) & 1 ? SAVEFAX_LSB_FIRST : 0) | ((choice >> 3) & 1 ? SAVEFAX_WIDTH16 : 0);
    const bool blackIsZero = (choice >> 4) & 1;   // palette entry 0 black: rows are complemented
    const bool bottomUp = (choice >> 5) & 1;      // view 2: rows are fetched last to first
    const int32_t width = 1 + in.Short() % ((choice & 0x80) ? 6000 : 300);
    // A height of 0 is a valid case: the save must still return FAX_OK and the load must deliver
    // no rows.
    const int32_t height = in.Byte() % 48;
    const int32_t bpr = (width + 7) / 8;

    PixelSource source;
    source.bitmap = BitmapFor(width, height);
    source.bitmap.colors[0] = blackIsZero ? FaxRgbQuad{0, 0, 0, 0} : FaxRgbQuad{255, 255, 255, 0};
    source.pixels.assign(static_cast<size_t>(bpr) * height, 0);
    // The rest of the input, repeated, is the raster; a run byte between
    // copies makes long runs likely as well.
    const uint8_t* raster = in.rest();
    const size_t rasterSize = in.restSize();
    // An empty remainder leaves the bitmap all zeros, and the size test also keeps the modulo from
    // dividing by zero.
    for (size_t i = 0; i < source.pixels.size() && rasterSize > 0; ++i) source.pixels[i] = raster[i % rasterSize];
    // Keeps just the real pixels of a row's last byte. Width 13 has 5 pixels there, so 0xFF
    // shifted left by 3 gives 0xF8.
    const uint8_t pad = width % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFFu << (8 - width % 8));
    for (int32_t y = 0; y < height; ++y) source.pixels[static_cast<size_t>(y + 1) * bpr - 1] &= pad;
    source.row.assign(static_cast<size_t>(bpr) + 8, 0);

    // Taken before the save, so the comparison at the end covers blocks left over by either call.
    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();
    const int32_t out = CreateMemoryFile();
    if (out < 0) return 0;
    HostBitmap caller = source.bitmap;
    // Only this copy, the one handed to Q_SaveRawFax, gets the chosen view; source.bitmap keeps
    // its own.
    caller.view = bottomUp ? 2 : 0;
    FilterSaveRequest save{};
    save.saveStart = LendSourceStart;
    save.saveRow = LendSourceRow;
    save.saveEnd = EndSourceLoan;
    // Starts at -1, which no file size equals, so a save that never sets the count fails the size
    // comparison.
    int32_t written = -1;
    const int32_t saved = Q_SaveRawFax(&save, out, &caller, 1, format, 0, reinterpret_cast<intptr_t>(&source), 0,
                                       &written, saveFlags, nullptr, 0);
    // SAVEFAX_WIDTH16 rounds down to a multiple of 16: 300 becomes 288, and widths 1 to 15 become
    // 0, which the save must refuse.
    const int32_t codedWidth = (saveFlags & SAVEFAX_WIDTH16) ? (width & ~15) : width;
    if (codedWidth == 0) {
        if (saved != FAX_ERR_PARAMETER) std::abort();
        ::close(out);
        return 0;
    }
    if (saved != FAX_OK) std::abort();
    const std::vector<uint8_t> coded = ReadBackFile(out);
    ::close(out);
    if (static_cast<int32_t>(coded.size()) != written) std::abort();

    const int32_t file = OpenMemoryFile(coded.data(), coded.size());
    if (file < 0) return 0;
    // The loader is told the coded width, so columns cut by the rounding are neither loaded nor
    // compared.
    RawFaxInfo info{format, codedWidth, height, 1, 0, 0, 0, (saveFlags & SAVEFAX_LSB_FIRST) ? RAWFAX_LSB_FIRST : 0};
    HostBitmap loaded = BitmapFor(codedWidth, height);
    FilterLoadRequest load{};
    // Reuses the low six bits of choice, giving sizes from 1024 to 7135.
    load.bufferSize = 1024 + (choice & 0x3F) * 97;
    RowCollector rows;
    rows.width = codedWidth;
    rows.stride = (codedWidth + 7) / 8;
    rows.rowsExpected = height;
    rows.keep = true;
    const int32_t result =
        Q_LoadRawFax(&load, file, &info, &loaded, CollectRows, 1, reinterpret_cast<intptr_t>(&rows));
    ::close(file);
    // The row count has to be checked before the comparison below, which indexes rows.pixels for
    // the full height.
    if (result != FAX_OK || rows.rowsDelivered != height) std::abort();

    // Row i of the stream is source row i, or height - 1 - i when fetched bottom-up,
    // its first codedWidth pixels, complemented when 0 bits were black.
    const int32_t codedBpr = (codedWidth + 7) / 8;
    const uint8_t codedPad = codedWidth % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFFu << (8 - codedWidth % 8));
    for (int32_t i = 0; i < height; ++i) {
        const int32_t y = bottomUp ? height - 1 - i : i;
        const uint8_t* want = source.pixels.data() + static_cast<size_t>(y) * bpr;
        const uint8_t* got = rows.pixels.data() + static_cast<size_t>(i) * codedBpr;
        for (int32_t b = 0; b < codedBpr; ++b) {
            uint8_t expected = blackIsZero ? static_cast<uint8_t>(~want[b]) : want[b];
            // Complementing turns the cleared padding bits into ones, so they are cleared again:
            // at width 13 a last byte 0xA8 becomes 0x57, then 0x50.
            if (b == codedBpr - 1) expected &= codedPad;
            if (got[b] != expected) std::abort();
        }
    }
    if (rawfax::host::KernelControlLiveBlocks() != liveBefore) std::abort();
    return 0;
}
