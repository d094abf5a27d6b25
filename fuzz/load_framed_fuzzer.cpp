// Q_LoadRawFaxEx and Q_LoadTiledFaxEx over arbitrary data, with every
// framing option. The first bytes choose the description, the options and
// the layout; the report must agree with what was delivered.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"

namespace {

constexpr int32_t kWidths[] = {1, 7, 8, 13, 16, 153, 1728, 2600, 5200};

// What any load's report must say of itself.
void CheckReport(const RawFaxLoadReport& r, const rawfax::fuzz::RowCollector& rows, size_t dataSize) {
    if (r.rowsDelivered != rows.rowsDelivered) std::abort();
    if (r.rowsClean < 0 || r.rowsClean > r.rowsDelivered) std::abort();
    if (r.damagedRows != r.rowsDelivered - r.rowsClean) std::abort();
    if ((r.firstDamagedRow < 0) != (r.damage == FAX_OK)) std::abort();
    if (r.damage != FAX_OK && r.damage != FAX_ERR_DATA_END && r.damage != FAX_ERR_EARLY_EOL &&
        r.damage != FAX_ERR_BAD_CODE && r.damage != FAX_ERR_LINE_WIDTH)
        std::abort();
    // Every damaged row is of one kind, and in one of the runs.
    if (r.resyncedRows + r.wideRows + r.blankRows + r.dependentRows != r.damagedRows) std::abort();
    if ((r.damagedRuns > 0) != (r.damagedRows > 0) || r.damagedRuns > r.damagedRows) std::abort();
    if ((r.lastDamagedRow >= 0) != (r.damagedRows > 0) || r.lastDamagedRow >= r.rowsDelivered) std::abort();
    for (int32_t i = 0; i < r.damagedRuns && i < 4; ++i)
        if (r.runFirst[i] > r.runLast[i] || (i > 0 && r.runFirst[i] <= r.runLast[i - 1] + 1)) std::abort();
    if (r.lineWidth != 0 && (r.lineWidth < r.lineWidthMin || r.lineWidth > r.lineWidthMax)) std::abort();
    if (r.firstDamagedRow > r.rowsDelivered) std::abort();
    // A clean row that was not among the first damaged one's predecessors
    // needs the stream to have gone on past damage.
    if (r.firstDamagedRow < 0 && r.rowsClean != r.rowsDelivered) std::abort();
    if (r.codedBytesUsed > dataSize) std::abort();
    if (r.endCodeFound != 0 && r.endCodeFound != 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::fuzz;
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const uint8_t optionBits = in.Byte();
    const int32_t width = kWidths[in.Byte() % (sizeof kWidths / sizeof kWidths[0])];
    const int32_t heightChoice = in.Byte();
    const bool tiled = (choice & 0x80) != 0;
    const bool lsb = (choice & 0x40) != 0;

    RawFaxOptions options{sizeof(RawFaxOptions), 0, 0, 0};
    options.flags = optionBits & (RAWFAXOPT_USE_K | RAWFAXOPT_END_OF_LINE | RAWFAXOPT_BYTE_ALIGN |
                                  RAWFAXOPT_WORD_ALIGN | RAWFAXOPT_TO_END | RAWFAXOPT_GO_ON);
    options.k = static_cast<int32_t>(choice % 3) - 1;  // -1, 0 or 1
    options.damagedRowsBeforeError = (optionBits >> 6) & 3;
    const bool toEnd = !tiled && (options.flags & RAWFAXOPT_TO_END) != 0;
    // To the end, a height of 0 leaves the rows to the data.
    const int32_t height = toEnd && (heightChoice & 1) != 0 ? 0 : heightChoice % 97;

    const size_t dataSize = in.restSize();
    const int32_t file = OpenMemoryFile(in.rest(), dataSize);
    if (file < 0) return 0;
    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();

    RawFaxInfo info{FormatFromChoice(choice / 3), width, height, 1, 200, 100, 0, lsb ? RAWFAX_LSB_FIRST : 0};
    HostBitmap bitmap = BitmapFor(width, height);
    FilterLoadRequest request{};
    request.bufferSize = (choice & 0x20) != 0 ? 1 : 4096;
    // One load under `o`, filling `map` when it is given; the rows are kept.
    const auto load = [&](const RawFaxOptions& o, RowCollector& rows, RawFaxLoadReport& report,
                          RawFaxRowMap* map) {
        rows.width = width;
        rows.stride = bitmap.bytesPerRow;
        rows.keep = true;
        // With no height, each row still takes at least one bit of the data.
        rows.rowsExpected = height == 0 ? static_cast<int64_t>(dataSize) * 8 : height;
        report.size = sizeof report;
        if (tiled) {
            // Strips of a few rows over equal parts of the data.
            const uint32_t rowsPerStrip = 1 + static_cast<uint32_t>(heightChoice >> 5);
            const uint32_t strips =
                height == 0 ? 0 : (static_cast<uint32_t>(height) + rowsPerStrip - 1) / rowsPerStrip;
            std::vector<uint32_t> offsets(strips + 1), counts(strips + 1);
            const uint32_t part = strips == 0 ? 0 : static_cast<uint32_t>(dataSize) / strips;
            for (uint32_t s = 0; s < strips; ++s) {
                offsets[s] = s * part;
                counts[s] = s + 1 == strips ? static_cast<uint32_t>(dataSize) - s * part : part;
            }
            FaxTileLayout layout{static_cast<uint32_t>(width), rowsPerStrip, offsets.data(), counts.data()};
            return Q_LoadTiledFaxMapped(&request, file, &info, &layout, &o, &report, map, &bitmap, CollectRows, 1,
                                        reinterpret_cast<intptr_t>(&rows));
        }
        return Q_LoadRawFaxMapped(&request, file, &info, &o, &report, map, &bitmap, CollectRows, 1,
                                  reinterpret_cast<intptr_t>(&rows));
    };
    const auto check = [&](int32_t result, const RawFaxOptions& o, const RowCollector& rows,
                           const RawFaxLoadReport& report) {
        switch (result) {
            case FAX_OK:
                if (height != 0 && !toEnd && rows.rowsDelivered != height) std::abort();
                if (toEnd && height != 0 && rows.rowsDelivered > height) std::abort();
                CheckReport(report, rows, dataSize);
                break;
            case FAX_ERR_BAD_CODE:
                if ((o.flags & RAWFAXOPT_GO_ON) != 0) std::abort();
                CheckReport(report, rows, dataSize);
                break;
            case FAX_ERR_PARAMETER:
            case FAX_ERR_NO_MEMORY:
                break;
            default:
                std::abort();
        }
    };

    RowCollector rows;
    RawFaxLoadReport report{};
    const int32_t result = load(options, rows, report, nullptr);
    check(result, options, rows, report);

    // Recovering, with a map: a stream that decoded cleanly decodes to the
    // same rows and report, every row mapped clean; any other keeps its report
    // true and its map in step with it.
    RawFaxOptions recovering = options;
    recovering.flags |= RAWFAXOPT_RECOVER | ((choice & 0x10) != 0 ? uint32_t{RAWFAXOPT_CONCEAL_REPEAT} : 0u);
    std::vector<uint8_t> marks(height > 0 ? static_cast<size_t>(height) : 1, 0xEE);
    RawFaxRowMap map{sizeof(RawFaxRowMap), height > 0 ? static_cast<uint32_t>(height) : 0u, marks.data()};
    RowCollector again;
    RawFaxLoadReport againReport{};
    const int32_t againResult = load(recovering, again, againReport, &map);
    check(againResult, recovering, again, againReport);
    // A load that recovers nothing is the plain load exactly. (Codes past a
    // line's width that hold no line are a plain load's clean row, but the
    // recovering load's damaged one.)
    const bool clean = result == FAX_OK && report.firstDamagedRow < 0 && report.rowsClean == report.rowsDelivered;
    const bool againClean =
        againResult == FAX_OK && againReport.firstDamagedRow < 0 && againReport.rowsClean == againReport.rowsDelivered;
    if (againClean) {
        if (!clean || again.pixels != rows.pixels) std::abort();
        if (std::memcmp(&againReport, &report, sizeof report) != 0) std::abort();
        for (int32_t y = 0; y < height && y < again.rowsDelivered; ++y)
            if (marks[static_cast<size_t>(y)] != RAWFAXROW_CLEAN) std::abort();
    }
    if (againResult == FAX_OK && !tiled && height > 0) {
        int32_t marked = 0;
        for (int64_t y = 0; y < again.rowsDelivered && y < height; ++y)
            marked += marks[static_cast<size_t>(y)] != RAWFAXROW_CLEAN ? 1 : 0;
        if (marked != againReport.damagedRows) std::abort();
    }
    ::close(file);

    if (rawfax::host::KernelControlLiveBlocks() != liveBefore) std::abort();
    return 0;
}
