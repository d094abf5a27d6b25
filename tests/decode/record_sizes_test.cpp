// The loaders' records at every size the rule of the additions names:
// below the size field refused, shorter records read (or filled) in whole
// fields with defaults for the rest, longer ones read as far as known.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tests/support/fixtures.h"
#include "tests/support/bits.h"
#include "tests/support/load_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

constexpr int32_t kWidth = 16;
constexpr int32_t kHeight = 3;

// Three MH lines with EOLs and an RTC: what every load below reads.
std::vector<uint8_t> Stream() { return PackBits(MhStreamBits({{3, 4, 9}, {3, 4, 9}, {16}})); }

RawLoad Framed() {
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = kWidth;
    how.height = kHeight;
    how.framed = true;
    return how;
}

// A record and the bytes a later version might add after it, which no load
// may read or write.
template <typename Record>
struct Longer {
    Record record;
    uint32_t future[4];
};

TEST(RecordSizes, OptionsAreReadAsFarAsTheirSizeCovers) {
    // USE_K with K -1 reads the MH stream as Group 4: only a load that
    // reads both fields goes wrong.
    const Longer<RawFaxOptions> whole{{sizeof(RawFaxOptions), RAWFAXOPT_USE_K, -1, 0},
                                      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    const LoadOutcome asMh = LoadRaw(Stream(), Framed());
    ASSERT_EQ(asMh.result, FAX_OK);
    RawLoad exact = Framed();
    exact.options = &whole.record;
    const LoadOutcome asRecord = LoadRaw(Stream(), exact);
    ASSERT_TRUE(asRecord.result != asMh.result || asRecord.image.pixels != asMh.image.pixels);

    struct Case {
        uint32_t size;
        const LoadOutcome* expected;  // null: refused
    };
    const Case cases[] = {
        {0, nullptr},
        {3, nullptr},
        {4, &asMh},                                           // flags 0: EOLs taken where they are
        {6, &asMh},                                           // cuts flags
        {offsetof(RawFaxOptions, k), &asMh},                  // USE_K with K 0: MH
        {offsetof(RawFaxOptions, k) + 2, &asMh},              // cuts K
        {offsetof(RawFaxOptions, damagedRowsBeforeError), &asRecord},
        {sizeof(RawFaxOptions), &asRecord},
        {sizeof(RawFaxOptions) + 4, &asRecord},               // longer: the rest ignored
        {sizeof(Longer<RawFaxOptions>), &asRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Longer<RawFaxOptions> given = whole;
        given.record.size = c.size;
        RawLoad how = Framed();
        how.options = &given.record;
        const LoadOutcome got = LoadRaw(Stream(), how);
        if (c.expected == nullptr) {
            EXPECT_EQ(got.result, FAX_ERR_PARAMETER);
            EXPECT_EQ(got.image.height, 0);
            continue;
        }
        EXPECT_EQ(got.result, c.expected->result);
        EXPECT_EQ(got.image.pixels, c.expected->image.pixels);
        EXPECT_EQ(given.record.size, c.size);
    }
}

TEST(RecordSizes, AReportIsFilledInWholeFieldsAsFarAsItsSizeCovers) {
    // The whole report of the load, to compare each filled byte with.
    RawFaxLoadReport full{};
    full.size = sizeof full;
    RawLoad how = Framed();
    how.report = &full;
    ASSERT_EQ(LoadRaw(Stream(), how).result, FAX_OK);
    ASSERT_EQ(full.rowsDelivered, kHeight);
    ASSERT_EQ(full.firstDamagedRow, -1);  // neither 0 nor the fill below
    ASSERT_EQ(full.lineWidth, kWidth);

    constexpr uint8_t kFill = 0x5A;
    struct Case {
        uint32_t size;
        int32_t result;
        size_t filledTo;  // bytes of the record the load writes (from 4)
    };
    const Case cases[] = {
        {0, FAX_ERR_PARAMETER, 0},
        {3, FAX_ERR_PARAMETER, 0},
        {4, FAX_OK, 4},
        {6, FAX_OK, 4},
        {offsetof(RawFaxLoadReport, firstDamagedRow) + 2, FAX_OK, offsetof(RawFaxLoadReport, firstDamagedRow)},
        {32, FAX_OK, 32},  // the first version of the record
        {sizeof(RawFaxLoadReport) - 4, FAX_OK, sizeof(RawFaxLoadReport) - 4},
        {sizeof(RawFaxLoadReport), FAX_OK, sizeof(RawFaxLoadReport)},
        {sizeof(RawFaxLoadReport) + 4, FAX_OK, sizeof(RawFaxLoadReport)},
        {sizeof(Longer<RawFaxLoadReport>), FAX_OK, sizeof(RawFaxLoadReport)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Longer<RawFaxLoadReport> given;
        std::memset(&given, kFill, sizeof given);
        given.record.size = c.size;
        RawLoad load = Framed();
        load.report = &given.record;
        const LoadOutcome got = LoadRaw(Stream(), load);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(given.record.size, c.size);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&given);
        const auto* expected = reinterpret_cast<const uint8_t*>(&full);
        for (size_t i = sizeof(uint32_t); i < sizeof given; ++i) {
            if (i < c.filledTo) ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;
            else ASSERT_EQ(bytes[i], kFill) << "byte " << i;
        }
    }
}

TEST(RecordSizes, AMapIsReadAsFarAsItsSizeCovers) {
    constexpr uint8_t kUntouched = 0xEE;
    struct Case {
        uint32_t size;
        int32_t result;
        bool mapped;
    };
    const Case cases[] = {
        {0, FAX_ERR_PARAMETER, false},
        {3, FAX_ERR_PARAMETER, false},
        {4, FAX_OK, false},                                      // length 0: nothing mapped
        {6, FAX_OK, false},                                      // cuts length
        {offsetof(RawFaxRowMap, rows), FAX_ERR_PARAMETER, false}, // a length, and no rows
        {sizeof(RawFaxRowMap), FAX_OK, true},
        {sizeof(RawFaxRowMap) + 4, FAX_OK, true},
        {sizeof(Longer<RawFaxRowMap>), FAX_OK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> rows(kHeight + 1, kUntouched);
        Longer<RawFaxRowMap> given{{c.size, kHeight, rows.data()}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0}};
        RawLoad how = Framed();
        how.map = &given.record;
        const LoadOutcome got = LoadRaw(Stream(), how);
        EXPECT_EQ(got.result, c.result);
        const uint8_t mark = c.mapped ? uint8_t{RAWFAXROW_CLEAN} : kUntouched;
        EXPECT_EQ(rows, (std::vector<uint8_t>{mark, mark, mark, kUntouched}));
        EXPECT_EQ(given.record.size, c.size);
    }
}

// The tiled load reads its records by the same rule: one tile holding the
// whole stream, each record in turn cut short of its size field, or to it.
TEST(RecordSizes, TheTiledLoadTakesItsRecordsByTheSameRule) {
    const std::vector<uint8_t> bytes = Stream();
    TempFile file(bytes);
    const uint32_t offsets[1] = {0};
    const uint32_t counts[1] = {static_cast<uint32_t>(bytes.size())};
    const FaxTileLayout layout{kWidth, kHeight, offsets, counts};
    const RawFaxInfo info{FORMAT_FAX_G3_1D, kWidth, kHeight, 1, 0, 0, 0, 0};
    enum Cut { kOptions, kReport, kMap };
    struct Case {
        Cut cut;
        uint32_t size;
        int32_t result;
    };
    const Case cases[] = {
        {kOptions, 3, FAX_ERR_PARAMETER}, {kOptions, 4, FAX_OK},
        {kReport, 3, FAX_ERR_PARAMETER},  {kReport, 4, FAX_OK},
        {kMap, 3, FAX_ERR_PARAMETER},     {kMap, 4, FAX_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "record " << c.cut << ", size " << c.size);
        RawFaxOptions options{sizeof options, RAWFAXOPT_END_OF_LINE, 0, 0};
        RawFaxLoadReport report{};
        report.size = sizeof report;
        std::vector<uint8_t> rows(kHeight, 0xEE);
        RawFaxRowMap map{sizeof map, kHeight, rows.data()};
        if (c.cut == kOptions) options.size = c.size;
        if (c.cut == kReport) report.size = c.size;
        if (c.cut == kMap) map.size = c.size;
        HostBitmap bitmap{};
        bitmap.width = kWidth;
        bitmap.height = kHeight;
        bitmap.bitsPerPixel = 1;
        bitmap.bytesPerRow = 2;
        FilterLoadRequest request{};
        int32_t delivered = 0;
        const auto count = [](HostBitmap*, uint8_t*, int32_t n, intptr_t user) -> int32_t {
            *reinterpret_cast<int32_t*>(user) += n;
            return 1;
        };
        const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(Q_LoadTiledFaxMapped(&request, handle, &info, &layout, &options, &report, &map, &bitmap, count, 1,
                                       reinterpret_cast<intptr_t>(&delivered)),
                  c.result);
        KernelClose(handle);
        EXPECT_EQ(delivered, c.result == FAX_OK ? kHeight : 0);
        if (c.result != FAX_OK) continue;
        if (c.cut != kReport) {
            EXPECT_EQ(report.rowsDelivered, kHeight);
        }
        const uint8_t mark = c.cut == kMap ? 0xEE : uint8_t{RAWFAXROW_CLEAN};
        EXPECT_EQ(rows, std::vector<uint8_t>(kHeight, mark));
    }
}

}  // namespace
}  // namespace rawfax::test
