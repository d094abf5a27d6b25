// Q_LoadRawFax over arbitrary data. The first bytes choose the description:
// format and flags, width, height and read-buffer size.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"

namespace {

// Widths at and around every limit the module has.
constexpr int32_t kExtremeWidths[] = {1, 7, 8, 9, 1728, 2560, 2561, 29999, 30000, 30001, 65536, 0, -1, INT32_MAX};
constexpr int32_t kBufferSizes[] = {4096, 1, 17, 1024, 0, -8, 65536, 3000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::fuzz;
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const int32_t format = FormatFromChoice(choice);
    const int32_t flags = ((choice >> 2) & 1 ? RAWFAX_LSB_FIRST : 0) | ((choice >> 3) & 1 ? RAWFAX_INVERTED : 0) |
                          ((choice >> 4) & 1 ? RAWFAX_VIEW0 : 0);
    const uint16_t w = in.Short();
    int32_t width = (choice & 0x80) ? kExtremeWidths[w % (sizeof kExtremeWidths / sizeof kExtremeWidths[0])]
                                    : 1 + w % 5000;
    // Very wide one-dimensional rows are slow to fill; keep the run short.
    const int32_t height = (choice & 0x40) ? in.Byte() * 8 : in.Byte() % 64;
    const int32_t bufferSize = kBufferSizes[in.Byte() % 8];
    if (width > 70000 && height > 2) return 0;

    const int32_t file = OpenMemoryFile(in.rest(), in.restSize());
    if (file < 0) return 0;
    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();

    RawFaxInfo info{format, width, height, 1, 200, 100, 0, flags};
    HostBitmap bitmap = BitmapFor(width, height);
    FilterLoadRequest request{};
    request.bufferSize = bufferSize;
    RowCollector rows;
    rows.width = width;
    rows.stride = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
    rows.rowsExpected = height;
    rows.keep = true;
    const int32_t result = Q_LoadRawFax(&request, file, &info, &bitmap, CollectRows, 1,
                                        reinterpret_cast<intptr_t>(&rows));
    ::close(file);

    // A load ends in one of the known results, and a successful one delivers every row.
    CheckLoadEnded(result, rows, liveBefore);

    // Q_LoadRawFaxEx with null options reads the stream as Q_LoadRawFax does:
    // the same rows, the same result, up to an end code that comes before
    // the height (Q_LoadRawFax reads on into what follows it).
    const int32_t again = OpenMemoryFile(in.rest(), in.restSize());
    if (again < 0) return 0;
    HostBitmap other = BitmapFor(width, height);
    RowCollector exRows = rows;
    exRows.rowsDelivered = 0;
    exRows.pixels.clear();
    RawFaxLoadReport report{};
    report.size = sizeof report;
    const int32_t exResult = Q_LoadRawFaxEx(&request, again, &info, nullptr, &report, &other, CollectRows, 1,
                                            reinterpret_cast<intptr_t>(&exRows));
    ::close(again);
    CheckLoadEnded(exResult, exRows, liveBefore);
    if (report.endCodeFound != 0 && report.endCodeRow >= 0 && report.endCodeRow < height) {
        const size_t bytes = static_cast<size_t>(report.endCodeRow) * static_cast<size_t>(rows.stride);
        if (exRows.pixels.size() < bytes || rows.pixels.size() < bytes ||
            !std::equal(rows.pixels.begin(), rows.pixels.begin() + static_cast<std::ptrdiff_t>(bytes),
                        exRows.pixels.begin()))
            std::abort();
        return 0;
    }
    if (exResult != result || exRows.rowsDelivered != rows.rowsDelivered || exRows.pixels != rows.pixels)
        std::abort();
    return 0;
}
