// Recovering loads: damaged pages keep their geometry, and every row's fate
// is in the map. Each case is a small stream of 16-pixel rows with one kind
// of damage, pinned to the rows it decodes to and to its map.
#include <gtest/gtest.h>

#include <string>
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

// Rows, two bytes each.
const std::vector<uint8_t> kPicture = {0x1E, 0x00};  // W3 B4 W9
const std::vector<uint8_t> kWhite = {0x00, 0x00};
const std::vector<uint8_t> kRight = {0x00, 0xFF};    // W8 B8

const std::string kPicture1D = MhLineBits({3, 4, 9});
const std::string kWhite1D = MhLineBits({16});
const std::string kRight1D = MhLineBits({8, 8});
// Two-dimensional codes: the picture against itself, white against the
// picture (pass, then V0), the picture against white (H W3 B4, then V0).
const std::string kPictureOnPicture = "111";
const std::string kWhiteOnPicture = "00011";
const std::string kPictureOnWhite = "001" + WhiteRunBits(3) + BlackRunBits(4) + "1";

// An EOL whose first eight bits a flipped byte inverted.
const std::string kFlippedEol = "111111110001";
const std::string kRtcMh = std::string(kEol) + kEol + kEol + kEol + kEol + kEol;
std::string RtcMr() {
    std::string bits;
    for (int i = 0; i < 6; ++i) bits += std::string(kEol) + "1";
    return bits;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> rows) {
    std::vector<uint8_t> all;
    for (const auto& r : rows) all.insert(all.end(), r.begin(), r.end());
    return all;
}

struct MapCase {
    const char* what;
    std::string bits;
    int32_t k;
    uint32_t flags;
    int32_t height;
    std::vector<uint8_t> rows;  // what the recovering load delivers
    std::vector<uint8_t> map;   // RAWFAXROW_* per row
    int32_t clean;
};

constexpr uint8_t C = RAWFAXROW_CLEAN, P = RAWFAXROW_PASSED, S = RAWFAXROW_SPLIT, R = RAWFAXROW_RESYNCED,
                  H = RAWFAXROW_CONCEALED, M = RAWFAXROW_MISSING;

// `row` `n` times over: rows, or marks.
std::vector<uint8_t> Times(const std::vector<uint8_t>& row, int n) {
    std::vector<uint8_t> all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), row.begin(), row.end());
    return all;
}

std::string Repeat(const std::string& bits, int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += bits;
    return all;
}

std::vector<MapCase> MapCases() {
    const uint32_t eol = RAWFAXOPT_USE_K | RAWFAXOPT_END_OF_LINE | RAWFAXOPT_GO_ON;
    const uint32_t g4 = RAWFAXOPT_USE_K | RAWFAXOPT_GO_ON;
    const std::string e = kEol;
    return {
        {"MH: a lost EOL splits the line, and the rows below stay in place",
         e + kPicture1D + e + kWhite1D + kFlippedEol + kRight1D + e + kPicture1D + kRtcMh, 0, eol, 4,
         Join({kPicture, kWhite, kRight, kPicture}), {C, S, S, C}, 2},
        {"MH: codes past the width that are not runs damage the row, no more",
         e + kPicture1D + "0000000011" + e + kWhite1D + e + kRight1D + kRtcMh, 0, eol, 3,
         Join({kPicture, kWhite, kRight}), {S, C, C}, 2},
        {"MH: white coded past the width to a fax line's 1728 pixels is an encoder's padding: the row is whole, "
         "and counted as having codes past its width",
         e + kPicture1D + BlackRunBits(0) + WhiteRunBits(1728 - kWidth) + e + kWhite1D + e + kRight1D + kRtcMh, 0, eol, 3,
         Join({kPicture, kWhite, kRight}), {S, C, C}, 2},
        {"MR: after a lost EOL, the 1-D line is split off and the 2-D line below decodes against it, counted "
         "as coded against a damaged row",
         e + "1" + kPicture1D + e + "0" + kPictureOnPicture + kFlippedEol + "1" + kWhite1D + e + "0" +
             kPictureOnWhite + e + "1" + kWhite1D + RtcMr(),
         1, eol, 5, Join({kPicture, kPicture, kWhite, kPicture, kWhite}), {C, S, S, R, C}, 2},
        {"MR: a 2-D line after a lost EOL is not guessed at (this one, shorter than an EOL, counts as no row); "
         "the lines below are not clean until a 1-D line",
         e + "1" + kPicture1D + e + "0" + kPictureOnPicture + kFlippedEol + "0" + kWhiteOnPicture + e + "0" +
             kPictureOnWhite + e + "1" + kWhite1D + RtcMr(),
         1, eol, 4, Join({kPicture, kPicture, kPicture, kWhite}), {C, S, R, R}, 1},
        {"MR: a damaged 2-D line is passed over; the 2-D lines below it are not clean until a 1-D line (the "
         "line is too short to have held another EOL, so the rows below keep their places)",
         e + "1" + kPicture1D + e + "0" + "1" + "0000000011" + e + "0" + kPictureOnPicture + e + "1" + kWhite1D +
             RtcMr(),
         1, eol, 4, Join({kPicture, kWhite, kPicture, kWhite}), {C, P, R, C}, 2},
        {"MR: a damaged 2-D line long enough to have held an EOL and a line leaves every row below unsure of "
         "its place",
         e + "1" + kPicture1D + e + "0" + "1" + "0000000011" + kRight1D + kRight1D + kRight1D + e + "0" +
             kPictureOnPicture + e + "1" + kWhite1D + RtcMr(),
         1, eol, 4, Join({kPicture, kWhite, kPicture, kWhite}), {C, P, R, R}, 1},
        {"MR: a damaged 2-D line as long as two lines at the rate of the lines above held a line whose EOL was "
         "lost too: it is owed, blank",
         e + "1" + kPicture1D + e + "0" + "1" + "0000000011" + kRight1D + kRight1D + kRight1D + kRight1D + kRight1D +
             e + "1" + kWhite1D + e + "0" + kPictureOnWhite + RtcMr(),
         1, eol, 5, Join({kPicture, kWhite, kWhite, kWhite, kPicture}), {C, P, H, R, R}, 1},
        {"MR: the 2-D line just before the first bad code is not clean either", e + "1" + kPicture1D + e + "0" +
             kPictureOnPicture + e + "0" + "1" + "0000000011" + e + "1" + kWhite1D + RtcMr(),
         1, eol, 4, Join({kPicture, kPicture, kWhite, kWhite}), {C, R, P, C}, 2},
        {"MR: a 2-D line reaches its width from almost any codes: a line found in the few codes past it is "
         "taken for the rest of it, not a row of its own",
         e + "1" + kPicture1D + e + "1" + kPicture1D + e + "0" + kPictureOnPicture + "0000" + "1" + kWhite1D + e +
             "0" + kPictureOnPicture + e + "1" + kWhite1D + RtcMr(),
         1, eol, 5, Join({kPicture, kPicture, kPicture, kPicture, kWhite}), {C, C, S, R, C}, 3},
        {"MMR: a bad code in the first row ends it, and leaves the rest of the page missing", "0000001000" + kPictureOnPicture + e + e, -1,
         g4, 3, Join({kWhite, kWhite, kWhite}), {M, M, M}, 0},
        // Damaged Group 4 codes decode as rows until one fails: the rows just
        // before a bad code are not clean, and the rest of the page is blank
        // (codes after it are seldom in step, and never against the right
        // reference).
        {"MMR: a bad code in a middle row", kPictureOnWhite + kPictureOnPicture + "0000001000" + e + e, -1, g4, 4,
         Join({kPicture, kPicture, kWhite, kWhite}), {R, R, M, M}, 0},
        {"MMR: a bad code in the last row", kPictureOnWhite + kPictureOnPicture + "0000001000" + e + e, -1, g4, 3,
         Join({kPicture, kPicture, kWhite}), {R, R, M}, 0},
        {"MMR: a cut spoils no row before it", kPictureOnWhite + kPictureOnPicture + "001", -1, g4, 4,
         Join({kPicture, kPicture, kWhite, kWhite}), {C, C, M, M}, 2},
        // ...unless the codes after it decode, from a bit close after it and
        // against a white row, into rows up to the EOFB: then the rows are
        // in step again, and the height places them.
        {"MMR: rows resume after a bad code, ending at the height",
         kPictureOnWhite + kPictureOnPicture + "00000010" + Repeat(kPictureOnWhite + kWhiteOnPicture, 32) + e + e,
         -1, g4, 67, Join({kPicture, kPicture, kWhite, Times(Join({kPicture, kWhite}), 32)}),
         Join({{R, R, M}, Times({R}, 64)}), 0},
        {"MH: a burst over two lines and their EOLs keeps the count of rows, by an estimate: the rows below "
         "are not sure of their place",
         e + kPicture1D + e + kWhite1D + "1111111111111111111111" + "11" + kRight1D + e + kPicture1D + kRtcMh, 0,
         eol, 5, Join({kPicture, kWhite, kWhite, kRight, kPicture}), {C, S, H, S, R}, 1},
        {"MH: black coded past the width is damage",
         e + kPicture1D + BlackRunBits(3) + WhiteRunBits(2) + e + kWhite1D + e + kRight1D + kRtcMh, 0, eol, 3,
         Join({kPicture, kWhite, kRight}), {S, C, C}, 2},
        {"MH: so is white short of a whole line",
         e + kPicture1D + BlackRunBits(0) + WhiteRunBits(7) + e + kWhite1D + e + kRight1D + kRtcMh, 0, eol, 3,
         Join({kPicture, kWhite, kRight}), {S, C, C}, 2},
        {"MH: a cut stream leaves the rows after it missing", e + kPicture1D + e + kRight1D + e + "1000", 0, eol, 4,
         Join({kPicture, kRight, kWhite, kWhite}), {C, C, M, M}, 2},
    };
}

LoadOutcome LoadMapped(const MapCase& c, uint32_t extraFlags, std::vector<uint8_t>& map) {
    RawFaxOptions o{sizeof(RawFaxOptions), c.flags | extraFlags, c.k, 0};
    map.assign(static_cast<size_t>(c.height) + 2, 0xEE);
    RawFaxRowMap rowMap{sizeof(RawFaxRowMap), static_cast<uint32_t>(c.height), map.data()};
    RawLoad how;
    how.format = 0;
    how.width = kWidth;
    how.height = c.height;
    how.framed = true;
    how.options = &o;
    how.map = &rowMap;
    return LoadRaw(PackBits(c.bits), how);
}

TEST(Recovery, EachKindOfDamageIsPinnedToItsRowsAndMap) {
    for (const MapCase& c : MapCases()) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> map;
        const LoadOutcome got = LoadMapped(c, RAWFAXOPT_RECOVER, map);
        ASSERT_EQ(got.result, FAX_OK);
        EXPECT_EQ(got.image.pixels, c.rows);
        EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.begin() + c.height), c.map);
        // Nothing past the rows the map holds is written.
        EXPECT_EQ(map[c.height], 0xEE);
        EXPECT_EQ(got.report.rowsClean, c.clean);
        EXPECT_EQ(got.report.rowsDelivered, c.height);
        int32_t marked = 0;
        for (int32_t y = 0; y < c.height; ++y) marked += map[y] != C ? 1 : 0;
        EXPECT_EQ(got.report.damagedRows, marked);
    }
}

TEST(Recovery, RepeatConcealsLostRowsWithTheLastCleanOne) {
    for (const MapCase& c : MapCases()) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> map;
        const LoadOutcome got = LoadMapped(c, RAWFAXOPT_RECOVER | RAWFAXOPT_CONCEAL_REPEAT, map);
        ASSERT_EQ(got.result, FAX_OK);
        std::vector<uint8_t> last = kWhite;
        for (int32_t y = 0; y < c.height; ++y) {
            SCOPED_TRACE("row " + std::to_string(y));
            const std::vector<uint8_t> row(got.image.pixels.begin() + 2 * y, got.image.pixels.begin() + 2 * y + 2);
            const std::vector<uint8_t> plain(c.rows.begin() + 2 * y, c.rows.begin() + 2 * y + 2);
            const uint8_t was = c.map[y];
            // Rows passed over or lost repeat; so does the row that broke a
            // stream, but not the missing rows after it.
            if (was == P || was == H) {
                EXPECT_EQ(map[y], H);
            }
            if (was == M && y > 0 && c.map[y - 1] == M) {
                EXPECT_EQ(map[y], M);
            }
            if (map[y] == H) {
                EXPECT_EQ(row, last);
            } else {
                EXPECT_EQ(map[y], was);
                EXPECT_EQ(row, plain);
            }
            if (map[y] == C) last = row;
        }
    }
}

// A TIFF's Group 4 strips and tiles are each their own stream: a bad code
// spoils the rows of its own tile just before it, and blanks the rest of
// that tile, as on a raw page; the other tiles stay clean.
TEST(Recovery, TiledGroup4DamageStaysInItsTile) {
    const std::string eofb = std::string(kEol) + kEol;
    const std::string clean = kPictureOnWhite + kPictureOnPicture + kPictureOnPicture + eofb;
    const std::string bad = kPictureOnWhite + kPictureOnPicture + "0000001000" + eofb;
    struct Case {
        const char* what;
        uint32_t across;                 // tiles side by side, 16 pixels each
        std::vector<std::string> tiles;  // three rows each, row of tiles by row
        std::vector<uint8_t> rows;
        std::vector<uint8_t> map;
        int32_t clean;
    };
    const std::vector<uint8_t> picture3 = Join({kPicture, kPicture, kPicture});
    const Case cases[] = {
        {"a bad code in the last row of the second strip", 1, {clean, bad},
         Join({picture3, kPicture, kPicture, kWhite}), {C, C, C, R, R, M}, 3},
        {"a bad code in the first strip", 1, {bad, clean}, Join({kPicture, kPicture, kWhite, picture3}),
         {R, R, M, C, C, C}, 3},
        {"a bad code in the right tile of two side by side", 2, {clean, bad},
         Join({kPicture, kPicture, kPicture, kPicture, kPicture, kWhite}), {R, R, M}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> counts;
        for (const std::string& tile : c.tiles) {
            const std::vector<uint8_t> coded = PackBits(tile);
            offsets.push_back(static_cast<uint32_t>(bytes.size()));
            counts.push_back(static_cast<uint32_t>(coded.size()));
            bytes.insert(bytes.end(), coded.begin(), coded.end());
        }
        TempFile file(bytes);
        const auto width = static_cast<int32_t>(kWidth * c.across);
        const auto height = static_cast<int32_t>(3 * c.tiles.size() / c.across);
        const FaxTileLayout layout{kWidth, 3, offsets.data(), counts.data()};
        const RawFaxInfo info{FORMAT_FAX_G4, width, height, 1, 0, 0, 0, 0};
        RawFaxOptions options{sizeof options, RAWFAXOPT_USE_K | RAWFAXOPT_GO_ON | RAWFAXOPT_RECOVER, -1, 0};
        RawFaxLoadReport report{};
        report.size = sizeof report;
        std::vector<uint8_t> map(static_cast<size_t>(height) + 1, 0xEE);
        RawFaxRowMap rowMap{sizeof rowMap, static_cast<uint32_t>(height), map.data()};
        HostBitmap bitmap{};
        bitmap.width = width;
        bitmap.height = height;
        bitmap.bitsPerPixel = 1;
        bitmap.bytesPerRow = width / 8;
        FilterLoadRequest request{};
        std::vector<uint8_t> rows;
        const auto keep = [](HostBitmap* b, uint8_t* row, int32_t n, intptr_t user) -> int32_t {
            auto* all = reinterpret_cast<std::vector<uint8_t>*>(user);
            all->insert(all->end(), row, row + static_cast<size_t>(n) * b->bytesPerRow);
            return 1;
        };
        const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
        ASSERT_GE(handle, 0);
        EXPECT_EQ(Q_LoadTiledFaxMapped(&request, handle, &info, &layout, &options, &report, &rowMap, &bitmap, keep, 1,
                                       reinterpret_cast<intptr_t>(&rows)),
                  FAX_OK);
        KernelClose(handle);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.begin() + height), c.map);
        EXPECT_EQ(map[height], 0xEE);
        EXPECT_EQ(report.rowsDelivered, height);
        EXPECT_EQ(report.rowsClean, c.clean);
        EXPECT_EQ(report.damagedRows, height - c.clean);
        EXPECT_EQ(report.firstDamagedRow, c.map[0] == C ? 3 : 0);
    }
}

// Without a height, a Group 4 page given up at a bad code goes on blank for
// as many rows as the codes left would hold at the rate of the rows above:
// here 128 white rows of one bit each, then a bad code of which the fault
// reads 8 bits, which leaves 130 before the EOFB.
TEST(Recovery, AGroup4PageWithoutAHeightIsAsTallAsItsCodesLeftHold) {
    const std::string white(128, '1');
    const std::string bits = white + "0000001000" + white + kEol + kEol;
    RawFaxOptions o{sizeof(RawFaxOptions), RAWFAXOPT_USE_K | RAWFAXOPT_GO_ON | RAWFAXOPT_TO_END | RAWFAXOPT_RECOVER,
                    -1, 0};
    std::vector<uint8_t> map(400, 0xEE);
    RawFaxRowMap rowMap{sizeof(RawFaxRowMap), static_cast<uint32_t>(map.size()), map.data()};
    RawLoad how;
    how.format = 0;
    how.width = kWidth;
    how.framed = true;
    how.options = &o;
    how.map = &rowMap;
    const LoadOutcome got = LoadRaw(PackBits(bits), how);
    ASSERT_EQ(got.result, FAX_OK);
    EXPECT_EQ(got.report.rowsDelivered, 128 + 1 + 130);
    EXPECT_EQ(got.report.firstDamagedRow, 0);  // the white rows decoded from the codes just before it
    EXPECT_EQ(got.report.rowsClean, 0);
    EXPECT_EQ(got.report.blankRows, 131);
    // The EOFB was met, and the bytes used go up to its end.
    EXPECT_EQ(got.report.endCodeFound, 1);
    EXPECT_EQ(got.report.codedBytesUsed, PackBits(bits).size());
    EXPECT_EQ(map[0], R);
    EXPECT_EQ(map[127], R);
    EXPECT_EQ(map[128], M);
    EXPECT_EQ(map[258], M);
}

// ...but no taller than a fax page of its width: rows sparse above (a
// page's blank top) would make it far too tall.
TEST(Recovery, AGroup4PageWithoutAHeightIsNoTallerThanAFaxPage) {
    const std::string bits = std::string(64, '1') + "0000001000" + std::string(4000, '1') + kEol + kEol;
    RawFaxOptions o{sizeof(RawFaxOptions), RAWFAXOPT_USE_K | RAWFAXOPT_GO_ON | RAWFAXOPT_TO_END | RAWFAXOPT_RECOVER,
                    -1, 0};
    RawLoad how;
    how.format = 0;
    how.width = 1728;
    how.framed = true;
    how.options = &o;
    const LoadOutcome got = LoadRaw(PackBits(bits), how);
    ASSERT_EQ(got.result, FAX_OK);
    EXPECT_EQ(got.report.rowsDelivered, 2287);  // A4 at 7.7 lines/mm
    EXPECT_EQ(got.report.blankRows, 2287 - 64);
}

// Without the option, the loaders keep their results: the row after a lost
// EOL is lost, and those below move up.
TEST(Recovery, IsOffUnlessAskedFor) {
    const MapCase c = MapCases()[0];
    std::vector<uint8_t> map;
    const LoadOutcome got = LoadMapped(c, 0, map);
    ASSERT_EQ(got.result, FAX_OK);
    EXPECT_EQ(got.image.pixels, Join({kPicture, kWhite, kPicture, kWhite}));
    EXPECT_EQ(got.report.rowsClean, 2);  // the line with codes past its width is damaged
}

TEST(Recovery, AMapShortOfItsSizeOrWithoutRowsIsRefused) {
    const MapCase c = MapCases()[0];
    RawFaxOptions o{sizeof(RawFaxOptions), c.flags | RAWFAXOPT_RECOVER, c.k, 0};
    RawLoad how;
    how.format = 0;
    how.width = kWidth;
    how.height = c.height;
    how.framed = true;
    how.options = &o;
    RawFaxRowMap noRows{sizeof(RawFaxRowMap), 4, nullptr};
    how.map = &noRows;
    EXPECT_EQ(LoadRaw(PackBits(c.bits), how).result, FAX_ERR_PARAMETER);
    uint8_t rows[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    RawFaxRowMap tooShort{3, 4, rows};
    how.map = &tooShort;
    EXPECT_EQ(LoadRaw(PackBits(c.bits), how).result, FAX_ERR_PARAMETER);
    // A record of its size alone has no rows: nothing is mapped.
    RawFaxRowMap sizeOnly{sizeof(uint32_t), 4, rows};
    how.map = &sizeOnly;
    EXPECT_EQ(LoadRaw(PackBits(c.bits), how).result, FAX_OK);
    EXPECT_EQ(rows[0], 0xEE);
    // A map shorter than the image maps the rows it has.
    uint8_t two[3] = {0xEE, 0xEE, 0xEE};
    RawFaxRowMap shorter{sizeof(RawFaxRowMap), 2, two};
    how.map = &shorter;
    EXPECT_EQ(LoadRaw(PackBits(c.bits), how).result, FAX_OK);
    EXPECT_EQ(two[0], C);
    EXPECT_EQ(two[1], S);
    EXPECT_EQ(two[2], 0xEE);
}

}  // namespace
}  // namespace rawfax::test
