// Q_LoadTiledFax: the walk over tiles, bands assembled from several tiles,
// per-tile budgets and the blank recovery that lasts to the end of a tile.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/thread_state.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/bits.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

using host::KernelService;

// Tiles coded as MH streams, laid out one after another behind a header.
struct TiledFile {
    // Runs alternate and start with white, so {0, 8} is a black byte and {8, 8} a white byte
    // followed by a black one.
    std::vector<uint8_t> bytes;
    // One entry per tile, in the same order as counts; tiles are listed left to right, then top to
    // bottom. LoadTiled lends both arrays to the loader by pointer, so this struct has to outlive
    // the load.
    std::vector<uint32_t> offsets;  // relative to the header's end
    std::vector<uint32_t> counts;
};

// Each tile is given as its rows' runs.
TiledFile LayOut(const std::vector<std::vector<std::vector<int>>>& tiles, size_t header) {
    TiledFile f;
    // The header is filler and not fax data, so a load that left out the data offset would begin
    // in 0xFF bytes instead of at the first tile.
    f.bytes.assign(header, 0xFF);
    for (const auto& rows : tiles) {
        const std::vector<uint8_t> coded = PackBits(MhStreamBits(rows));
        // Taken before the tile is appended, when the file's size is still where the tile will
        // start: with a header of 45 the first tile gets 0, not 45.
        f.offsets.push_back(static_cast<uint32_t>(f.bytes.size() - header));
        f.counts.push_back(static_cast<uint32_t>(coded.size()));
        f.bytes.insert(f.bytes.end(), coded.begin(), coded.end());
    }
    return f;
}

struct TiledOutcome {
    int32_t result = 0;
    std::vector<int32_t> rowCounts;
    std::vector<uint8_t> pixels;  // as delivered, bitmap.bytesPerRow per row for bands
};

// What KeepDelivery needs, handed through the loader as the callback's user value. It borrows the
// outcome, so both must stay alive until the load returns.
struct Delivery {
    TiledOutcome* out;
    int32_t stride;
    // Zero-based number of the delivery to refuse; -1 matches no count, so nothing is refused.
    int32_t failOnCall;
};

int32_t KeepDelivery(HostBitmap* bitmap, uint8_t* rows, int32_t rowCount, intptr_t user) {
    auto* d = reinterpret_cast<Delivery*>(user);
    // The number of entries in rowCounts is the number of deliveries accepted so far. With
    // failOnCall 5, five are kept and the sixth is refused before anything of it is recorded.
    if (static_cast<int32_t>(d->out->rowCounts.size()) == d->failOnCall) return 0;
    d->out->rowCounts.push_back(rowCount);
    // The copy trusts the stride: one that did not fit the loader's rows would misplace pixels or
    // read past them. The row count is widened first so that the product is computed in size_t.
    d->out->pixels.insert(d->out->pixels.end(), rows, rows + static_cast<size_t>(rowCount) * d->stride);
    (void)bitmap;
    return 1;
}

// Writes the tiles to a temporary file, loads them through a kernel handle and collects what the
// callback is given. The image's width and height go into both the info and the bitmap, so the two
// agree.
TiledOutcome LoadTiled(const TiledFile& f, int32_t width, int32_t height, uint32_t tileWidth,
                       uint32_t tileHeight, int32_t dataOffset, int32_t failOnCall = -1) {
    TempFile file(f.bytes);
    const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    RawFaxInfo info{FORMAT_FAX_G3_1D, width, height, 1, 0, 0, dataOffset, 0};
    FaxTileLayout layout{tileWidth, tileHeight, f.offsets.data(), f.counts.data()};
    HostBitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = (width + 7) / 8;
    FilterLoadRequest request{};
    request.bufferSize = 4096;
    TiledOutcome out;
    // Rounded up, so an overhanging tile counts: 24 pixels in tiles of 16 give 39 / 16 = 2. Zero
    // is caught here because the refusal test passes a zero tile width, which would divide by zero
    // before the loader saw it.
    const uint32_t across = tileWidth == 0 ? 1 : (static_cast<uint32_t>(width) + tileWidth - 1) / tileWidth;
    // Rows of a single column of tiles arrive at the tile's width, those of assembled bands at the
    // bitmap's. A 17-pixel image in 144-pixel tiles is thus kept at 18 bytes per row, not 3.
    Delivery d{&out, across > 1 ? bitmap.bytesPerRow : static_cast<int32_t>((tileWidth + 7) / 8), failOnCall};
    out.result = Q_LoadTiledFax(&request, handle, &info, &layout, &bitmap, KeepDelivery, 1,
                                reinterpret_cast<intptr_t>(&d));
    KernelClose(handle);
    return out;
}

// Makes each test a leak check too: whatever a load allocates, on success or failure, must be gone
// by TearDown.
class LoadTiledTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::KernelControlReset();
        // The baseline is taken after the reset and before any load; later counts are compared
        // with it rather than with zero.
        liveBefore_ = LiveBlocksBesideThreadRecords();
    }
    void TearDown() override {
        host::KernelControlReset();
        EXPECT_EQ(LiveBlocksBesideThreadRecords(), liveBefore_);
        // A load that kept a reference to the thread's tables would show here as a higher count.
        EXPECT_EQ(CurrentThreadState()->tableRefCount, 1);
    }
    int64_t liveBefore_ = 0;
};

TEST_F(LoadTiledTest, StripsDeliverRowsOneByOne) {
    // 16 x 10 in strips of 4 rows: the last strip has 2.
    const TiledFile f = LayOut({std::vector<std::vector<int>>(4, {0, 8, 8}),
                                std::vector<std::vector<int>>(4, {8, 8}),
                                std::vector<std::vector<int>>(2, {4, 4, 8})},
                               0);
    host::KernelControlStartLog();
    const TiledOutcome out = LoadTiled(f, 16, 10, 16, 4, 0);
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.rowCounts, std::vector<int32_t>(10, 1));
    std::vector<uint8_t> expected;
    // Black pixels are 1 bits with the leftmost pixel highest, so {0, 8, 8} becomes FF 00 and {4,
    // 4, 8} below becomes 0F 00.
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0xFF, 0x00});
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {0x00, 0xFF});
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), {0x0F, 0x00});
    EXPECT_EQ(out.pixels, expected);
    // No band buffer: the allocations are the read buffer, the row buffer and the state.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const host::KernelCall& c) { return c.service == KernelService::Alloc; }),
              3);
}

TEST_F(LoadTiledTest, TilesAcrossAreAssembledIntoBands) {
    // 24 x 5 in tiles of 16 x 3: two across, two down; the right tiles
    // reach past the image and only one byte of each of their rows is kept.
    const TiledFile f = LayOut({std::vector<std::vector<int>>(3, {0, 16}),
                                std::vector<std::vector<int>>(3, {0, 4, 12}),
                                std::vector<std::vector<int>>(3, {8, 8}),
                                std::vector<std::vector<int>>(3, {4, 4, 4, 4})},
                               0);
    const TiledOutcome out = LoadTiled(f, 24, 5, 16, 3, 0);
    EXPECT_EQ(out.result, FAX_OK);
    // One delivery per band here, not per row. The lower tiles are coded with 3 rows, but the
    // image has only 5 - 3 = 2 left for them.
    EXPECT_EQ(out.rowCounts, (std::vector<int32_t>{3, 2}));
    std::vector<uint8_t> expected;
    // The left tile fills two bytes and the right one adds its first: {0, 4, 12} is F0 00, of
    // which F0 is kept. In the second band {4, 4, 4, 4} is 0F 0F, and one 0F is kept.
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), {0xFF, 0xFF, 0xF0});
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), {0x00, 0xFF, 0x0F});
    EXPECT_EQ(out.pixels, expected);
}

TEST_F(LoadTiledTest, OffsetsAreRelativeToTheDataOffset) {
    const TiledFile f = LayOut({std::vector<std::vector<int>>(2, {2, 6}),
                                std::vector<std::vector<int>>(2, {0, 8})},
                               45);
    const TiledOutcome out = LoadTiled(f, 8, 4, 8, 2, 45);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0x3F, 0x3F, 0xFF, 0xFF}));
}

TEST_F(LoadTiledTest, ByteCountEndingInsideARowBlanksTheRestOfThatTileOnly) {
    TiledFile f = LayOut({std::vector<std::vector<int>>(3, {0, 8}), std::vector<std::vector<int>>(3, {0, 8}),
                          std::vector<std::vector<int>>(3, {0, 8})},
                         0);
    // An EOL takes 12 bits and this row 8 + 6, so the first row ends at bit 26, the next EOL at
    // 38, and the 40 bits run out two bits into the second row. The offsets were recorded earlier
    // and still point at the later tiles.
    f.counts[0] = 5;  // the first EOL, one row and part of the second
    host::KernelControlStartLog();
    const TiledOutcome out = LoadTiled(f, 8, 9, 8, 3, 0);
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(out.result, FAX_OK);
    // Each tile is its own stream: the later tiles decode in full.
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // One seek per tile, including the one whose data ended early.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const host::KernelCall& c) { return c.service == KernelService::Seek; }),
              3);
}

// Tiles are multiples of 16 pixels, so a narrow image sits in wider tiles:
// each tile row is decoded whole and the image's pixels delivered.
TEST_F(LoadTiledTest, NarrowImageInWideTiles) {
    for (uint32_t tileWidth : {144u, 256u}) {
        for (int32_t width : {1, 4, 8, 9, 17}) {
            const int tw = static_cast<int>(tileWidth);
            // The image's pixels are black and the rest of the tile white, so the edge between
            // them shows exactly where the image ends.
            const TiledFile f = LayOut({std::vector<std::vector<int>>(4, {0, width, tw - width})}, 0);
            const TiledOutcome out = LoadTiled(f, width, 4, tileWidth, 4, 0);
            // Fatal, like the check of the row counts, because the loop below indexes the
            // delivered pixels and would run past them if rows were missing.
            ASSERT_EQ(out.result, FAX_OK) << width << " in " << tileWidth;
            ASSERT_EQ(out.rowCounts, std::vector<int32_t>(4, 1));
            const size_t tileRowBytes = tileWidth / 8;
            for (size_t y = 0; y < 4; ++y) {
                const uint8_t* row = out.pixels.data() + y * tileRowBytes;
                // Runs over the whole tile width, so the padding beyond the image is checked to be
                // white as well.
                for (int32_t x = 0; x < tw; ++x)
                    EXPECT_EQ((row[x / 8] >> (7 - x % 8)) & 1, x < width ? 1 : 0)
                        << width << " in " << tileWidth << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(LoadTiledTest, ByteCountsThatLieAreHarmless) {
    TiledFile f = LayOut({std::vector<std::vector<int>>(2, {0, 8}), std::vector<std::vector<int>>(2, {8})}, 0);
    // As a signed 32-bit number this would be -16. The count also covers the second tile's bytes,
    // yet the first tile must still give just its own two rows.
    f.counts[0] = 0xFFFFFFF0u;  // far more than the file holds
    f.counts[1] = 0;
    const TiledOutcome out = LoadTiled(f, 8, 4, 8, 2, 0);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x00}));
}

TEST_F(LoadTiledTest, FaxPageInStrips) {
    // 1728 x 2200 in strips of 256: nine bands, the last of 152 rows.
    std::vector<std::vector<std::vector<int>>> strips;
    for (int b = 0; b < 9; ++b) strips.push_back(std::vector<std::vector<int>>(b == 8 ? 152 : 256, {1728}));
    const TiledOutcome out = LoadTiled(LayOut(strips, 0), 1728, 2200, 1728, 256, 0);
    EXPECT_EQ(out.result, FAX_OK);
    // With one tile across, the callback is called per row, 8 x 256 + 152 = 2200 times, and not
    // once per strip.
    EXPECT_EQ(out.rowCounts, std::vector<int32_t>(2200, 1));
}

TEST_F(LoadTiledTest, SecondTileOfAFaxWidthContributesWhatIsLeftOfTheRow) {
    // Two tiles of 1024 across a 1728-pixel bitmap of 216 bytes per row.
    const TiledFile f = LayOut({std::vector<std::vector<int>>(2, {1024}),
                                std::vector<std::vector<int>>(2, {0, 1024})},
                               0);
    const TiledOutcome out = LoadTiled(f, 1728, 2, 1024, 2, 0);
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.rowCounts, (std::vector<int32_t>{2}));
    ASSERT_EQ(out.pixels.size(), 432u);
    // The first tile gives 1024 / 8 = 128 white bytes, and the second fills the remaining 216 -
    // 128 = 88 with black. Its last 40 bytes lie past the bitmap's row and must not spill into the
    // next one.
    EXPECT_EQ(std::count(out.pixels.begin(), out.pixels.begin() + 128, 0), 128);
    EXPECT_EQ(std::count(out.pixels.begin() + 128, out.pixels.begin() + 216, 0xFF), 88);
}

TEST_F(LoadTiledTest, RowCallbackStopsTheLoad) {
    const TiledFile f = LayOut({std::vector<std::vector<int>>(4, {0, 8}), std::vector<std::vector<int>>(4, {0, 8})}, 0);
    // Deliveries 0 to 3 are the first tile's rows and 4 is the second tile's first, so the refusal
    // falls in the middle of a tile.
    const TiledOutcome out = LoadTiled(f, 8, 8, 8, 4, 0, 5);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.rowCounts.size(), 5u);
}

TEST_F(LoadTiledTest, TilesClaimingMoreRowsThanTheImageHaveABandOfTheImagesRows) {
    // Two 8-pixel tiles across a 16 x 2 image, each claiming 2^30 rows: a
    // band of the claimed height would be 2 GiB.
    const TiledFile f = LayOut({std::vector<std::vector<int>>(2, {0, 8}), std::vector<std::vector<int>>(2, {8})}, 0);
    host::KernelControlStartLog();
    const TiledOutcome out = LoadTiled(f, 16, 2, 8, 1u << 30, 0);
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(out.result, FAX_OK);
    EXPECT_EQ(out.rowCounts, (std::vector<int32_t>{2}));
    EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0xFF, 0x00, 0xFF, 0x00}));
    // Two rows of two bytes need a band of 4 bytes, so a limit of 1 MiB leaves ample room for the
    // other buffers and still catches a band sized from the claimed height.
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const host::KernelCall& c) {
        return c.service == KernelService::Alloc && c.argument >= (1 << 20);
    }));
}

TEST_F(LoadTiledTest, NoMemoryForTheBandBufferFailsFirst) {
    const TiledFile f = LayOut({{{0, 8}}, {{0, 8}}}, 0);
    // Not even the first allocation succeeds. Two tiles across make the load need a band buffer,
    // and the failure must come before the bitmap's colours are announced as changed.
    host::KernelControlFailAllocAfter(0);
    host::KernelControlStartLog();
    const TiledOutcome out = LoadTiled(f, 16, 1, 8, 1, 0);
    const auto log = host::KernelControlTakeLog();
    EXPECT_EQ(out.result, FAX_ERR_NO_MEMORY);
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const host::KernelCall& c) {
        return c.service == KernelService::BitmapColorsChanged;
    }));
}

TEST_F(LoadTiledTest, NoMemoryAtEachLaterAllocationFreesWhatWasTaken) {
    const TiledFile f = LayOut({{{0, 8}}, {{0, 8}}}, 0);
    // Assembling bands takes four allocations, the three of a strip load and the band buffer, so
    // letting 1, 2 or 3 succeed fails each of the later ones in turn.
    for (int successes = 1; successes <= 3; ++successes) {
        host::KernelControlFailAllocAfter(successes);
        const TiledOutcome out = LoadTiled(f, 16, 1, 8, 1, 0);
        host::KernelControlReset();
        EXPECT_NE(out.result, FAX_OK) << successes;
        // Checked inside the loop so that a leak is reported with the allocation that failed;
        // TearDown would only see the sum.
        EXPECT_EQ(LiveBlocksBesideThreadRecords(), liveBefore_) << successes;
    }
}

struct LayoutCase {
    const char* name;
    int32_t width;
    uint32_t tileWidth;
    uint32_t tileHeight;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class TileLayoutRefusalTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TileLayoutRefusalTest, IsRefusedWithParameter) {
    const LayoutCase& c = GetParam();
    const TiledFile f = LayOut({{{0, 8}}, {{0, 8}}, {{0, 8}}}, 0);
    host::KernelControlStartLog();
    const TiledOutcome out = LoadTiled(f, c.width, 1, c.tileWidth, c.tileHeight, 0);
    EXPECT_EQ(out.result, FAX_ERR_PARAMETER);
    // A refusal has to come before any seek, read or allocation, since each would add to the log.
    EXPECT_TRUE(host::KernelControlTakeLog().size() <= 2u);  // only the harness's open and close
}

// In the last case the second column would start at pixel 10, inside a byte, while bands are put
// together from whole bytes.
INSTANTIATE_TEST_SUITE_P(Cases, TileLayoutRefusalTest,
                         ::testing::Values(LayoutCase{"TileWidthZero", 8, 0, 1},
                                           LayoutCase{"TileHeightZero", 8, 8, 0},
                                           LayoutCase{"ColumnsOffByteBoundaries", 20, 10, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rawfax::test
