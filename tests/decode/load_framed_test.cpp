// Q_LoadRawFaxEx over every framing that PDF's CCITTFaxDecode parameters and
// TIFF's CCITT RLE schemes describe, from one small image coded by hand in
// each, and what its report says of clean and of damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tests/support/bits.h"
#include "tests/support/load_harness.h"
#include "tests/support/mh_builder.h"

namespace rawfax::test {
namespace {

constexpr int32_t kWidth = 16;

// The image: a black run of 4 at 3, the same again, then a white row.
Image TheImage() {
    Image image;
    image.width = kWidth;
    image.height = 3;
    image.pixels = {0x1E, 0x00, 0x1E, 0x00, 0x00, 0x00};
    return image;
}

// Its lines, one- and two-dimensionally coded (each 2-D line against the row above).
const std::string kLine1D[3] = {MhLineBits({3, 4, 9}), MhLineBits({3, 4, 9}), MhLineBits({16})};
// Row 0 against a white row: horizontal W3 B4, then V0 to the end. Row 1:
// V0 three times. Row 2: horizontal W16 B0.
const std::string kLine2D[3] = {"001" + WhiteRunBits(3) + BlackRunBits(4) + "1", "111",
                                "001" + WhiteRunBits(16) + BlackRunBits(0)};

struct Framing {
    int32_t k;             // < 0: all 2-D; 0: all 1-D; > 0: rows 0 and 2 1-D, row 1 2-D
    bool endOfLine;        // an EOL before every line
    bool leadingEol;       // with endOfLine: the first line's EOL is there
    int alignBits;         // 0, 8 or 16: lines (or, with EOLs, EOLs' ends) on that boundary
    bool endCode;          // RTC or EOFB after the last line
    bool untagged = false; // K > 0 without EOLs: no tag bits, every K-th line 1-D
};

// Pads with zeros to the next boundary of `unit` bits.
void PadTo(std::string& bits, int unit, size_t extra = 0) {
    if (unit == 0) return;
    while ((bits.size() + extra) % static_cast<size_t>(unit) != 0) bits += '0';
}

std::string Eol(std::string& bits, const Framing& f) {
    // Fill before an EOL makes it end on the boundary.
    if (f.endOfLine && f.alignBits != 0) PadTo(bits, f.alignBits, 12);
    return kEol;
}

std::string StreamBits(const Framing& f) {
    std::string bits;
    for (int row = 0; row < 3; ++row) {
        const bool twoD = f.k < 0 || (f.k > 0 && (f.untagged ? row % f.k != 0 : row == 1));
        if (f.endOfLine) {
            if (row > 0 || f.leadingEol) bits += Eol(bits, f);
            // Without its EOL, the first line still begins on the boundary.
            else PadTo(bits, f.alignBits);
        } else {
            PadTo(bits, f.alignBits);
        }
        if (f.k > 0 && !f.untagged) bits += twoD ? "0" : "1";
        bits += twoD ? kLine2D[row] : kLine1D[row];
    }
    if (f.endCode) {
        // Without EOLs, the end code begins where a line would.
        if (!f.endOfLine) PadTo(bits, f.alignBits);
        const int eols = f.k < 0 ? 2 : 6;
        for (int i = 0; i < eols; ++i) {
            bits += Eol(bits, f);
            if (f.k > 0) bits += "1";
        }
    }
    return bits;
}

std::string Describe(const Framing& f) {
    return "K=" + std::to_string(f.k) + (f.endOfLine ? " EOL" : " no EOL") +
           (f.endOfLine && !f.leadingEol ? " (none first)" : "") + " align " + std::to_string(f.alignBits) +
           (f.endCode ? " end code" : " no end code") + (f.untagged ? " untagged" : "");
}

RawFaxOptions OptionsFor(const Framing& f) {
    RawFaxOptions o{sizeof(RawFaxOptions), RAWFAXOPT_USE_K, f.k, 0};
    if (f.endOfLine) o.flags |= RAWFAXOPT_END_OF_LINE;
    if (f.alignBits == 8) o.flags |= RAWFAXOPT_BYTE_ALIGN;
    if (f.alignBits == 16) o.flags |= RAWFAXOPT_WORD_ALIGN;
    if (f.untagged) o.flags |= RAWFAXOPT_UNTAGGED;
    return o;
}

std::vector<Framing> AllFramings() {
    std::vector<Framing> all;
    for (int32_t k : {-1, 0, 4})
        for (bool eol : {false, true})
            for (bool lead : {true, false})
                for (int align : {0, 8, 16})
                    for (bool end : {false, true}) {
                        if (!eol && !lead) continue;
                        all.push_back({k, eol, lead, align, end});
                        if (k > 0 && !eol) all.push_back({k, eol, lead, align, end, true});
                    }
    return all;
}

TEST(LoadFramed, EveryFramingDecodesTheImageExactly) {
    const Image expected = TheImage();
    for (const Framing& f : AllFramings()) {
        const std::vector<uint8_t> msb = PackBits(StreamBits(f));
        for (bool lsb : {false, true}) {
            for (bool toEnd : {false, true}) {
                SCOPED_TRACE(Describe(f) + (lsb ? ", LSB first" : "") + (toEnd ? ", to the end" : ", 3 rows"));
                RawFaxOptions o = OptionsFor(f);
                if (toEnd) o.flags |= RAWFAXOPT_TO_END;
                RawLoad how;
                how.format = 0;  // the options choose
                how.width = kWidth;
                how.height = toEnd ? 0 : 3;
                how.flags = lsb ? RAWFAX_LSB_FIRST : 0;
                how.framed = true;
                how.options = &o;
                const LoadOutcome got = LoadRaw(lsb ? ReverseEachByte(msb) : msb, how);
                ASSERT_EQ(got.result, FAX_OK);
                EXPECT_EQ(got.image, expected);
                EXPECT_EQ(got.report.rowsDelivered, 3);
                EXPECT_EQ(got.report.rowsClean, 3);
                EXPECT_EQ(got.report.firstDamagedRow, -1);
                EXPECT_EQ(got.report.damage, FAX_OK);
                EXPECT_EQ(got.report.damagedRows, 0);
                // To the end, the decoder looks past the last row for more.
                if (toEnd) {
                    EXPECT_EQ(got.report.endCodeFound, f.endCode ? 1 : 0);
                    EXPECT_EQ(got.report.codedBytesUsed, msb.size());
                } else {
                    EXPECT_LE(got.report.codedBytesUsed, msb.size());
                }
            }
        }
    }
}

LoadOutcome LoadFramed(const std::string& bits, RawFaxOptions o, int32_t height) {
    RawLoad how;
    how.format = 0;
    how.width = kWidth;
    how.height = height;
    how.framed = true;
    how.options = &o;
    if (height == 0) o.flags |= RAWFAXOPT_TO_END;
    return LoadRaw(PackBits(bits), how);
}

Image Rows(std::vector<uint8_t> pixels) {
    Image image;
    image.width = kWidth;
    image.height = static_cast<int32_t>(pixels.size() / 2);
    image.pixels = std::move(pixels);
    return image;
}

// T.4's one-dimensional extension into uncompressed mode: W3, then
// uncompressed B and WB, an exit naming white next, and W10.
TEST(LoadFramed, OneDimensionalLinesEnterUncompressedMode) {
    const std::string line = WhiteRunBits(3) + "000000001111" + "1" + "01" + "0000001" + "0" + WhiteRunBits(10);
    for (bool eol : {false, true}) {
        SCOPED_TRACE(eol ? "with EOLs" : "without EOLs");
        const uint32_t flags = eol ? RAWFAXOPT_USE_K | RAWFAXOPT_END_OF_LINE : RAWFAXOPT_USE_K;
        RawFaxOptions o{sizeof(RawFaxOptions), flags, 0, 0};
        const std::string eolBits = eol ? kEol : "";
        const LoadOutcome got = LoadFramed(eolBits + line + eolBits + MhLineBits({16}), o, 2);
        ASSERT_EQ(got.result, FAX_OK);
        EXPECT_EQ(got.image, Rows({0x14, 0x00, 0x00, 0x00}));
        EXPECT_EQ(got.report.rowsClean, 2);
    }
}

struct DamageCase {
    const char* what;
    std::string bits;
    int32_t k;
    uint32_t flags;
    int32_t damagedRowsBeforeError;
    int32_t height;  // 0: to the end
    int32_t result;
    std::vector<uint8_t> rows;  // 2 bytes a row
    int32_t clean;
    int32_t firstDamaged;
    int32_t damage;
    int32_t endCode;
};

const std::string kRow0 = MhLineBits({3, 4, 9});
const std::string kRow2 = MhLineBits({16});
const std::string kBadCode = "0000000011";  // eight zeros and a 1, then no extension
const std::string kRtc = std::string(kEol) + kEol + kEol + kEol + kEol + kEol;

std::vector<DamageCase> DamageCases() {
    const uint32_t eol = RAWFAXOPT_END_OF_LINE, goOn = RAWFAXOPT_GO_ON, useK = RAWFAXOPT_USE_K;
    return {
        {"an invalid code without EOLs fails the load", kRow0 + WhiteRunBits(2) + kBadCode + kRow2, 0, useK, 0, 3,
         FAX_ERR_BAD_CODE, {0x1E, 0x00}, 1, 1, FAX_ERR_BAD_CODE, 0},
        {"asked to go on, the rest is blank", kRow0 + WhiteRunBits(2) + kBadCode + kRow2, 0, useK | goOn, 0, 3,
         FAX_OK, {0x1E, 0x00, 0, 0, 0, 0}, 1, 1, FAX_ERR_BAD_CODE, 0},
        {"with no height, nothing is made up after it", kRow0 + WhiteRunBits(2) + kBadCode + kRow2, 0, useK | goOn,
         0, 0, FAX_OK, {0x1E, 0x00}, 1, 1, FAX_ERR_BAD_CODE, 0},
        {"with EOLs, a damaged 1-D line is passed over",
         std::string(kEol) + kRow0 + kEol + WhiteRunBits(2) + BlackRunBits(1) + kBadCode + kEol + kRow2 + kRtc, 0,
         useK | eol, 0, 0, FAX_OK, {0x1E, 0x00, 0x20, 0x00, 0, 0}, 2, 1, FAX_ERR_BAD_CODE, 1},
        // Inside a 2-D line the bad code's first seven zeros read as a mode
        // code that begins an EOL: as for Q_LoadRawFax, the line has
        // an EOL inside it.
        {"a damaged 2-D line ends an MR load",
         std::string(kEol) + "1" + kRow0 + kEol + "0" + "1" + kBadCode + kEol + "1" + kRow2, 1, useK | eol | goOn, 0,
         3, FAX_OK, {0x1E, 0x00, 0, 0, 0, 0}, 1, 1, FAX_ERR_EARLY_EOL, 0},
        {"unless DamagedRowsBeforeError passes it over",
         std::string(kEol) + "1" + kRow0 + kEol + "0" + "1" + kBadCode + kEol + "1" + kRow2, 1, useK | eol | goOn, 1,
         3, FAX_OK, {0x1E, 0x00, 0, 0, 0, 0}, 2, 1, FAX_ERR_EARLY_EOL, 0},
        {"an EOL inside a line without EOLs", kRow0 + WhiteRunBits(3) + kEol + kRow2, 0, useK, 0, 2, FAX_OK,
         {0x1E, 0x00, 0, 0}, 1, 1, FAX_ERR_EARLY_EOL, 0},
        {"the data ends inside a line", kRow0 + WhiteRunBits(3), 0, useK, 0, 3, FAX_OK, {0x1E, 0x00, 0, 0, 0, 0}, 1,
         1, FAX_ERR_DATA_END, 0},
        {"the end code comes before the height", kRow0 + kRow2 + kRtc, 0, useK, 0, 4, FAX_OK,
         {0x1E, 0x00, 0, 0, 0, 0, 0, 0}, 2, 2, FAX_ERR_DATA_END, 1},
        {"an EOFB ends an MMR stream", kLine2D[0] + kLine2D[1] + std::string(kEol) + kEol, -1, useK, 0, 0, FAX_OK,
         {0x1E, 0x00, 0x1E, 0x00}, 2, -1, FAX_OK, 1},
        {"an unknown 2-D extension is damage", kLine2D[0] + "0000001000", -1, useK | goOn, 0, 2, FAX_OK,
         {0x1E, 0x00, 0, 0}, 1, 1, FAX_ERR_BAD_CODE, 0},
    };
}

TEST(LoadFramed, TheReportNamesTheFirstDamagedRowAndWhy) {
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.what);
        const RawFaxOptions o{sizeof(RawFaxOptions), c.flags, c.k, c.damagedRowsBeforeError};
        const LoadOutcome got = LoadFramed(c.bits, o, c.height);
        ASSERT_EQ(got.result, c.result);
        EXPECT_EQ(got.image.pixels, c.rows);
        EXPECT_EQ(got.report.rowsDelivered, static_cast<int32_t>(c.rows.size() / 2));
        EXPECT_EQ(got.report.rowsClean, c.clean);
        EXPECT_EQ(got.report.firstDamagedRow, c.firstDamaged);
        EXPECT_EQ(got.report.damage, c.damage);
        EXPECT_EQ(got.report.endCodeFound, c.endCode);
        EXPECT_EQ(got.report.damagedRows, got.report.rowsDelivered - got.report.rowsClean);
    }
}

// Records are read and written only as far as their size says, and what is
// not known is refused.
TEST(LoadFramed, RecordSizesAreHonoured) {
    const std::string bits = kRow0 + kRow2;
    RawFaxOptions unknown{sizeof(RawFaxOptions), RAWFAXOPT_USE_K | 0x4000u, 0, 0};
    EXPECT_EQ(LoadFramed(bits, unknown, 2).result, FAX_ERR_PARAMETER);
    RawFaxOptions tiny{3, 0, 0, 0};
    EXPECT_EQ(LoadFramed(bits, tiny, 2).result, FAX_ERR_PARAMETER);
    RawFaxOptions negative{sizeof(RawFaxOptions), RAWFAXOPT_USE_K, 0, -1};
    EXPECT_EQ(LoadFramed(bits, negative, 2).result, FAX_ERR_PARAMETER);
    // A record that stops before k: the format chooses the coding.
    RawFaxOptions shortRecord{8, 0, 0, 0};
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = kWidth;
    how.height = 2;
    how.framed = true;
    how.options = &shortRecord;
    EXPECT_EQ(LoadRaw(PackBits(bits), how).image.pixels, (std::vector<uint8_t>{0x1E, 0x00, 0, 0}));

    // A report of an older, shorter size is filled that far and no further.
    std::vector<uint8_t> bytes = PackBits(bits);
    TempFile file(bytes);
    const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    RawFaxInfo info{FORMAT_FAX_G3_1D, kWidth, 2, 1, 0, 0, 0, 0};
    HostBitmap bitmap{};
    bitmap.width = kWidth;
    bitmap.height = 2;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = 2;
    FilterLoadRequest request{};
    RawFaxLoadReport report;
    std::memset(&report, 0x5A, sizeof report);
    report.size = 12;
    const auto ignore = [](HostBitmap*, uint8_t*, int32_t, intptr_t) -> int32_t { return 1; };
    const RawFaxOptions withoutEols{sizeof(RawFaxOptions), 0, 0, 0};
    EXPECT_EQ(Q_LoadRawFaxEx(&request, handle, &info, &withoutEols, &report, &bitmap, ignore, 1, 0), FAX_OK);
    KernelClose(handle);
    EXPECT_EQ(report.size, 12u);
    EXPECT_EQ(report.rowsDelivered, 2);
    EXPECT_EQ(report.rowsClean, 2);
    EXPECT_EQ(report.firstDamagedRow, 0x5A5A5A5A);
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

int32_t KeepRowsOf16(HostBitmap*, uint8_t* rows, int32_t count, intptr_t user) {
    auto* out = reinterpret_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), rows, rows + count * 2);
    return FAX_OK;
}

// Strips of CCITT RLE (MH without EOLs, rows byte-aligned), the first cut
// short: only its own rows suffer, and the report places the damage in the
// image.
TEST(LoadFramed, EachStripIsItsOwnStreamInTheReport) {
    std::string strip = MhLineBits({3, 4, 9});
    PadTo(strip, 8);
    strip += MhLineBits({16});
    PadTo(strip, 8);
    const std::vector<uint8_t> whole = PackBits(strip);
    std::vector<uint8_t> data = {whole[0]};  // the first strip: its first byte alone
    data.insert(data.end(), whole.begin(), whole.end());
    const uint32_t offsets[] = {0, 1};
    const uint32_t counts[] = {1, static_cast<uint32_t>(whole.size())};
    const FaxTileLayout layout{kWidth, 2, offsets, counts};
    const int32_t file = KernelOpenMemory(data.data(), static_cast<uint32_t>(data.size()));
    ASSERT_GE(file, 0);
    RawFaxInfo info{FORMAT_FAX_G3_1D, kWidth, 4, 1, 0, 0, 0, 0};
    const RawFaxOptions rle{sizeof(RawFaxOptions), RAWFAXOPT_BYTE_ALIGN, 0, 0};
    HostBitmap bitmap{};
    bitmap.width = kWidth;
    bitmap.height = 4;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = 2;
    FilterLoadRequest request{};
    RawFaxLoadReport report{};
    report.size = sizeof report;
    std::vector<uint8_t> rows;
    ASSERT_EQ(Q_LoadTiledFaxEx(&request, file, &info, &layout, &rle, &report, &bitmap, KeepRowsOf16, 1,
                               reinterpret_cast<intptr_t>(&rows)),
              FAX_OK);
    KernelClose(file);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 0, 0, 0x1E, 0x00, 0, 0}));
    EXPECT_EQ(report.rowsDelivered, 4);
    EXPECT_EQ(report.rowsClean, 2);
    EXPECT_EQ(report.firstDamagedRow, 0);
    EXPECT_EQ(report.damage, FAX_ERR_DATA_END);
    EXPECT_EQ(report.damagedRows, 2);
    EXPECT_EQ(report.endCodeFound, 0);
    EXPECT_EQ(report.codedBytesUsed, data.size());
}

}  // namespace
}  // namespace rawfax::test

namespace rawfax::test {
namespace {

const std::string kRowA = MhLineBits({3, 4, 9});
const std::string kRowW = MhLineBits({16});
const std::string kEndRtc = std::string(kEol) + kEol + kEol + kEol + kEol + kEol;
const std::string kDamagedRow = WhiteRunBits(2) + BlackRunBits(1) + "0000000011";

LoadOutcome LoadMhWithEols(const std::string& bits, int32_t height, int32_t width = 16) {
    static const RawFaxOptions options{sizeof(RawFaxOptions), RAWFAXOPT_END_OF_LINE | RAWFAXOPT_GO_ON, 0, 0};
    static const RawFaxOptions toEnd{sizeof(RawFaxOptions), RAWFAXOPT_END_OF_LINE | RAWFAXOPT_GO_ON | RAWFAXOPT_TO_END,
                                     0, 0};
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = width;
    how.height = height;
    how.framed = true;
    how.options = height == 0 ? &toEnd : &options;
    return LoadRaw(PackBits(bits), how);
}

// A lost EOL merges two lines into one that codes twice the width: the row
// is damaged (what lies inside the width is delivered), and the report says so.
TEST(LoadFramedReport, CodesPastTheWidthAreDamage) {
    const std::string bits = std::string(kEol) + kRowA + kRowA + kEol + kRowW + kEndRtc;
    const LoadOutcome got = LoadMhWithEols(bits, 0);
    ASSERT_EQ(got.result, FAX_OK);
    EXPECT_EQ(got.image.pixels, (std::vector<uint8_t>{0x1E, 0x00, 0x00, 0x00}));
    const RawFaxLoadReport& r = got.report;
    EXPECT_EQ(r.rowsDelivered, 2);
    EXPECT_EQ(r.rowsClean, 1);
    EXPECT_EQ(r.wideRows, 1);
    EXPECT_EQ(r.firstDamagedRow, 0);
    EXPECT_EQ(r.damage, FAX_ERR_LINE_WIDTH);
    EXPECT_EQ(r.damagedRuns, 1);
    EXPECT_EQ(r.runFirst[0], 0);
    EXPECT_EQ(r.runLast[0], 0);
    EXPECT_EQ(r.endCodeFound, 1);
    EXPECT_EQ(r.endCodeRow, 2);
}

// Damaged lines passed over at their EOLs: every one counted, in runs.
TEST(LoadFramedReport, EveryDamagedRowIsCountedInRuns) {
    std::string bits;
    for (const std::string& line : {kRowA, kDamagedRow, kDamagedRow, kRowA, kRowW, kDamagedRow, kRowA})
        bits += std::string(kEol) + line;
    const LoadOutcome got = LoadMhWithEols(bits + kEndRtc, 0);
    ASSERT_EQ(got.result, FAX_OK);
    const RawFaxLoadReport& r = got.report;
    EXPECT_EQ(r.rowsDelivered, 7);
    EXPECT_EQ(r.rowsClean, 4);
    EXPECT_EQ(r.damagedRows, 3);
    EXPECT_EQ(r.resyncedRows, 3);
    EXPECT_EQ(r.firstDamagedRow, 1);
    EXPECT_EQ(r.damage, FAX_ERR_BAD_CODE);
    EXPECT_EQ(r.lastDamagedRow, 5);
    EXPECT_EQ(r.damagedRuns, 2);
    EXPECT_EQ(r.runFirst[0], 1);
    EXPECT_EQ(r.runLast[0], 2);
    EXPECT_EQ(r.runFirst[1], 5);
    EXPECT_EQ(r.runLast[1], 5);
}

// An MR line coded against a damaged line is damaged too, up to the next
// one-dimensional line.
TEST(LoadFramedReport, TwoDimensionalRowsBelowDamageAreDamaged) {
    const std::string bits = std::string(kEol) + "1" + kRowA + kEol + "1" + kDamagedRow + kEol + "0" + "111" +
                             kEol + "1" + kRowW + kEol + "0" + "1" + kEol + "1" + kEol + "1" + kEol + "1" + kEol +
                             "1" + kEol + "1" + kEol + "1";
    const RawFaxOptions options{sizeof(RawFaxOptions), RAWFAXOPT_END_OF_LINE | RAWFAXOPT_GO_ON | RAWFAXOPT_TO_END, 0,
                                0};
    RawLoad how;
    how.format = FORMAT_FAX_G3_2D;
    how.width = 16;
    how.framed = true;
    how.options = &options;
    const LoadOutcome got = LoadRaw(PackBits(bits), how);
    ASSERT_EQ(got.result, FAX_OK);
    const RawFaxLoadReport& r = got.report;
    EXPECT_EQ(r.rowsDelivered, 5);
    EXPECT_EQ(r.resyncedRows, 1);
    EXPECT_EQ(r.dependentRows, 1);
    EXPECT_EQ(r.rowsClean, 3);
    EXPECT_EQ(r.damagedRuns, 1);
    EXPECT_EQ(r.runFirst[0], 1);
    EXPECT_EQ(r.runLast[0], 2);
}

// With a height: rows after the data ended are blank and damaged; an end
// code after the height is found and placed.
TEST(LoadFramedReport, TheEndCodeIsPlacedAgainstTheHeight) {
    const std::string three = std::string(kEol) + kRowA + kEol + kRowW + kEol + kRowA + kEndRtc;
    struct Case {
        int32_t height;
        int32_t clean, blank, pastHeight, endCodeRow;
    };
    for (const Case& c : {Case{2, 2, 0, 1, 3}, Case{3, 3, 0, 0, 3}, Case{5, 3, 2, 0, 3}, Case{0, 3, 0, 0, 3}}) {
        SCOPED_TRACE("height " + std::to_string(c.height));
        const LoadOutcome got = LoadMhWithEols(three, c.height);
        ASSERT_EQ(got.result, FAX_OK);
        const RawFaxLoadReport& r = got.report;
        EXPECT_EQ(r.rowsClean, c.clean);
        EXPECT_EQ(r.blankRows, c.blank);
        EXPECT_EQ(r.rowsPastHeight, c.pastHeight);
        EXPECT_EQ(r.endCodeRow, c.endCodeRow);
        EXPECT_EQ(r.endCodeFound, 1);
    }
    // Without its end code, the data ends after whole rows.
    const LoadOutcome cut = LoadMhWithEols(std::string(kEol) + kRowA + kEol + kRowW + kEol + kRowA, 0);
    EXPECT_EQ(cut.report.rowsDelivered, 3);
    EXPECT_EQ(cut.report.firstDamagedRow, -1);
    EXPECT_EQ(cut.report.endCodeFound, 0);
    EXPECT_EQ(cut.report.endCodeRow, -1);
    // Told a height of 2, without an end code after it, what follows the
    // height may be anything: it is not counted.
    const LoadOutcome two = LoadMhWithEols(std::string(kEol) + kRowA + kEol + kRowW + kEol + kRowA, 2);
    EXPECT_EQ(two.report.rowsPastHeight, 0);
    EXPECT_EQ(two.report.endCodeRow, -1);
}

// Lines ended by EOLs give their width by the sum of their runs, whatever
// the width the load was told, when it is wider.
TEST(LoadFramedReport, LinesGiveTheirWidth) {
    std::string bits;
    for (int i = 0; i < 5; ++i) bits += std::string(kEol) + MhLineBits({10, 14});
    const LoadOutcome wide = LoadMhWithEols(bits + kEndRtc, 0, 100);
    EXPECT_EQ(wide.report.lineWidth, 24);
    EXPECT_EQ(wide.report.lineWidthMin, 24);
    EXPECT_EQ(wide.report.lineWidthMax, 24);
    const LoadOutcome exact = LoadMhWithEols(bits + kEndRtc, 0, 24);
    EXPECT_EQ(exact.report.lineWidth, 24);
    EXPECT_EQ(exact.report.rowsClean, 5);
    // One line of another width: the most lines' width, and the range.
    const LoadOutcome mixed = LoadMhWithEols(bits + kEol + MhLineBits({30}) + kEndRtc, 0, 100);
    EXPECT_EQ(mixed.report.lineWidth, 24);
    EXPECT_EQ(mixed.report.lineWidthMin, 24);
    EXPECT_EQ(mixed.report.lineWidthMax, 30);
}

}  // namespace
}  // namespace rawfax::test
