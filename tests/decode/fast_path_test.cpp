// The decoder's fast path against its byte-wise path. The byte-wise path is
// the reference: on every stream, valid, damaged or random, the two must
// give the same result, the same rows and the same kernel calls. The fast
// tables themselves are checked against the code lists.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/thread_state.h"
#include "decode/decode_tables.h"
#include "decode/fast_decode_tables.h"
#include "decode/lines_fast.h"
#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tables/code_lists.h"
#include "tests/decode/stream_harness.h"
#include "tests/support/fixtures.h"
#include "tests/support/manifest.h"
#include "tests/support/reframe.h"

namespace rawfax::test {
namespace {

// ---- Coded pages -----------------------------------------------------------

struct Raster {
    // The geometry handed to the encoder. The image itself lies in `pixels`, row after row, and
    // `row` is the one-row buffer that LendRow refills, so all three must live until Q_SaveRawFax
    // returns.
    HostBitmap bitmap{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row;
};

// Start callback of the save: `user` is the address of CodedPage's Raster, passed through
// Q_SaveRawFax as an integer. It lends pointers into that Raster and allocates nothing, so
// ownership stays with CodedPage.
int32_t LendStart(HostBitmap*, HostBitmap** source, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                  intptr_t user, intptr_t, intptr_t*) {
    auto* r = reinterpret_cast<Raster*>(user);
    *source = &r->bitmap;
    *rowBuffer = r->row.data();
    return 1;
}

// Copies row `index` out of the packed raster into the buffer it is given. Rows lie bytesPerRow
// apart with no gap, so at width 333 (42 bytes a row) row 3 starts at byte 126.
int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t index, int32_t, intptr_t, intptr_t user,
                intptr_t) {
    auto* r = reinterpret_cast<Raster*>(user);
    const size_t bpr = static_cast<size_t>(r->bitmap.bytesPerRow);
    std::memcpy(rowBuffer, r->pixels.data() + static_cast<size_t>(index) * bpr, bpr);
    return 1;
}

// Nothing to give back: what LendStart lent belongs to the Raster on CodedPage's stack.
int32_t EndLoan(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return 1; }

// The kinds of content a page can have. They differ in how long the runs are and how much a row
// resembles the one above, which decides the codes a decoder meets.
enum class Pattern { Text, Halftone, Runs, Black, White };

// A page of the pattern: rows of (width + 7) / 8 bytes, 1 black.
std::vector<uint8_t> PagePixels(Pattern pattern, int32_t width, int32_t height, uint32_t seed) {
    const size_t bpr = static_cast<size_t>((width + 7) / 8);
    std::vector<uint8_t> pixels(bpr * height, 0);
    // A seeded generator makes the page repeatable: the same pattern, size and seed give the same
    // bytes, so a failing case can be run again.
    std::mt19937 rnd(seed);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + y * bpr;
        for (size_t b = 0; b < bpr; ++b) {
            switch (pattern) {
                case Pattern::Text:  // strokes that carry on from row to row
                    // One byte in nine, on average, starts a stroke of four black pixels, shifted
                    // by 0 to 2. Of the others, three in four copy the byte above, which gives
                    // two-dimensional coding matching edges; the rest are white. Row 0 has nothing
                    // above it and takes white instead.
                    row[b] = (rnd() % 9 == 0) ? static_cast<uint8_t>(0x3C << (rnd() % 3))
                                              : (y > 0 && rnd() % 4 != 0 ? row[b - bpr] : 0);
                    break;
                case Pattern::Halftone: row[b] = static_cast<uint8_t>(rnd()); break;
                // Each byte repeats its left neighbour or, one time in five, inverts it, so
                // colours change at byte boundaries and runs last whole bytes. Byte 0 counts its
                // missing neighbour as white: it is 0xFF when inverted, else 0.
                case Pattern::Runs: row[b] = (rnd() % 5 == 0) ? static_cast<uint8_t>(~(b > 0 ? row[b - 1] : 0))
                                                              : (b > 0 ? row[b - 1] : 0);
                    break;
                case Pattern::Black: row[b] = 0xFF; break;
                case Pattern::White: row[b] = 0; break;
            }
        }
        // Clears the padding bits past the width, which Black, Halftone and Runs may have set.
        // Width 1729 leaves 1 pixel in the last byte, so the mask is 0xFF << 7, cut to 0x80; width
        // 333 leaves 5 and the mask is 0xF8.
        if (width % 8 != 0) row[bpr - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    }
    return pixels;
}

// A page of the pattern, coded by the library's encoder.
std::vector<uint8_t> CodedPage(Pattern pattern, int32_t format, int32_t width, int32_t height, bool lsbFirst,
                               uint32_t seed) {
    Raster r;
    r.bitmap.width = width;
    r.bitmap.height = height;
    r.bitmap.bitsPerPixel = 1;
    r.bitmap.bytesPerRow = (width + 7) / 8;
    // Colour 0 is white and colour 1 stays zero, which is black, so a 1 bit means black as in
    // PagePixels.
    r.bitmap.colors[0] = FaxRgbQuad{255, 255, 255, 0};
    r.pixels = PagePixels(pattern, width, height, seed);
    r.row.assign(static_cast<size_t>(r.bitmap.bytesPerRow) + 8, 0);
    TempFile file;
    const int32_t handle = KernelOpen(file.path().c_str(), KERNEL_O_WRONLY | KERNEL_O_CREAT | KERNEL_O_TRUNC |
                                                               KERNEL_O_BINARY, 0x80);
    EXPECT_GE(handle, 0);
    FilterSaveRequest save{};
    save.saveStart = LendStart;
    save.saveRow = LendRow;
    save.saveEnd = EndLoan;
    int32_t written = 0;
    // `r` goes in as the user value and comes back to LendStart and LendRow. It is a local, which
    // is enough because the callbacks use it during this call.
    const int32_t saved = Q_SaveRawFax(&save, handle, &r.bitmap, 1, format, 0, reinterpret_cast<intptr_t>(&r), 0,
                                       &written, lsbFirst ? SAVEFAX_LSB_FIRST : 0, nullptr, 0);
    // Closed before the file is read back by its path, and before the result is checked. The
    // checks are EXPECT and not ASSERT because gtest's fatal assertions return void and cannot
    // stand in a function that returns a value.
    KernelClose(handle);
    EXPECT_EQ(saved, FAX_OK);
    return ReadFileBytes(file.path());
}

// ---- Loading both ways -----------------------------------------------------

struct Load {
    int32_t format = FORMAT_FAX_G3_1D;
    int32_t width = 0;
    int32_t height = 0;
    bool lsbFirst = false;
    // Size of the read buffer asked of the loader. Tests set it to 17 or even 1 so that codes and
    // rows straddle refills, where the two paths could most easily part.
    int32_t bufferSize = 4096;
    int32_t dataOffset = 0;
    uint32_t strips = 0;  // 0: a raw load; else strips of this many rows, the data split evenly
    // The framed loads' options besides RAWFAXOPT_GO_ON (with `k`); 0: the
    // framing a TIFF file of the scheme has.
    uint32_t framing = 0;
    // Goes into the options only together with a nonzero `framing`; LoadOnce leaves it out
    // otherwise.
    int32_t k = 0;
};

struct Outcome {
    int32_t result = 0;
    // Stays -1 in a load's outcome; CountOnce fills it in.
    int32_t counted = -1;  // rows counted
    std::vector<uint8_t> rows;
    // The kernel calls made between the start and the taking of the log, in order, with argument
    // and result. They show whether both paths read the file in the same steps.
    std::vector<host::KernelCall> calls;
    RawFaxLoadReport report{};  // a framed load's
};

// Row callback of the loads: `user` is the Outcome being filled. A call may bring several rows, so
// `count` times bytesPerRow bytes are appended, and the rows end up packed in the order of
// delivery.
int32_t KeepRows(HostBitmap* bitmap, uint8_t* rows, int32_t count, intptr_t user) {
    auto* o = reinterpret_cast<Outcome*>(user);
    o->rows.insert(o->rows.end(), rows, rows + static_cast<size_t>(count) * bitmap->bytesPerRow);
    return 1;
}

// `framed`: through the framed loaders, in the load's framing (by default
// the one a TIFF file of the scheme has: EOLs in Group 3), damage gone on past.
Outcome LoadOnce(const std::string& path, int64_t size, const Load& how, bool fast, bool framed = false) {
    Outcome o;
    // The record states its own size, so this is set before the call that fills it. A plain load
    // leaves the rest of the report zero.
    o.report.size = sizeof o.report;
    RawFaxOptions framing{sizeof(RawFaxOptions), RAWFAXOPT_GO_ON, 0, 0};
    // A nonzero framing replaces the default altogether: its flags are added to RAWFAXOPT_GO_ON
    // and nothing is implied. With zero, the Group 3 formats get EOLs and Group 4 gets no more
    // than RAWFAXOPT_GO_ON.
    if (how.framing != 0) {
        framing.flags |= how.framing;
        framing.k = how.k;
    } else if (how.format != FORMAT_FAX_G4) {
        framing.flags |= RAWFAXOPT_END_OF_LINE;
    }
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    EXPECT_GE(file, 0);
    RawFaxInfo info{how.format, how.width, how.height, 1, 200, 200, how.dataOffset,
                    how.lsbFirst ? RAWFAX_LSB_FIRST : 0};
    HostBitmap bitmap{};
    bitmap.width = how.width;
    bitmap.height = how.height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = (how.width + 7) / 8;
    FilterLoadRequest request{};
    request.bufferSize = how.bufferSize;
    // The switch outlives this call, so it is put back below; otherwise a slow load would leave
    // later loads on the byte-wise path and the comparison would compare that path with itself.
    SetFastDecodingOff(!fast);
    // Started after the open and taken before the close, so the log holds the load's own calls.
    host::KernelControlStartLog();
    if (how.strips == 0) {
        o.result = framed ? Q_LoadRawFaxEx(&request, file, &info, &framing, &o.report, &bitmap, KeepRows, 1,
                                           reinterpret_cast<intptr_t>(&o))
                          : Q_LoadRawFax(&request, file, &info, &bitmap, KeepRows, 1, reinterpret_cast<intptr_t>(&o));
    } else {
        // Rounded up, so a last strip may be shorter: 60 rows in strips of 7 give (60 + 6) / 7 = 9
        // strips, the last with 4 rows.
        const uint32_t count = (static_cast<uint32_t>(how.height) + how.strips - 1) / how.strips;
        std::vector<uint32_t> offsets, counts;
        const int64_t data = size - how.dataOffset;
        for (uint32_t k = 0; k < count; ++k) {
            // Each strip ends where the next begins, so the counts add up to all the data: 100
            // bytes in 9 strips start at 0, 11, 22 and so on to 88, and the last takes 12. The
            // cuts ignore row and code boundaries, so a strip may well begin inside a code. That
            // suits a test that asks for equal behaviour, not for a right image.
            offsets.push_back(static_cast<uint32_t>(data * k / count));
            counts.push_back(static_cast<uint32_t>(data * (k + 1) / count - data * k / count));
        }
        // The layout holds bare pointers into the two vectors, so they must stay in scope and
        // unchanged until the load returns.
        FaxTileLayout layout{static_cast<uint32_t>(how.width), how.strips, offsets.data(), counts.data()};
        o.result = framed ? Q_LoadTiledFaxEx(&request, file, &info, &layout, &framing, &o.report, &bitmap,
                                             KeepRows, 1, reinterpret_cast<intptr_t>(&o))
                          : Q_LoadTiledFax(&request, file, &info, &layout, &bitmap, KeepRows, 1,
                                           reinterpret_cast<intptr_t>(&o));
    }
    // The log must be taken before the reset, and the switch restored, so that the next load
    // starts from the same conditions whichever path it takes.
    o.calls = host::KernelControlTakeLog();
    host::KernelControlReset();
    SetFastDecodingOff(false);
    KernelClose(file);
    return o;
}

// The rows a raw stream holds, counted with no height given.
Outcome CountOnce(const std::string& path, const Load& how, bool fast) {
    Outcome o;
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    EXPECT_GE(file, 0);
    RawFaxInfo info{how.format, how.width, 0, 1, 200, 200, how.dataOffset, how.lsbFirst ? RAWFAX_LSB_FIRST : 0};
    FilterLoadRequest request{};
    request.bufferSize = how.bufferSize;
    // Same order as in LoadOnce: switch, log, call, take the log, reset, restore. A height of 0 in
    // `info` lets the data alone decide where the count ends.
    SetFastDecodingOff(!fast);
    host::KernelControlStartLog();
    // A value no count can have, so a call that leaves its output untouched shows up as -1 and is
    // not mistaken for an empty stream.
    int32_t rows = -1;
    o.result = Q_CountRawFaxRows(&request, file, &info, &rows);
    o.calls = host::KernelControlTakeLog();
    host::KernelControlReset();
    SetFastDecodingOff(false);
    KernelClose(file);
    o.counted = rows;
    return o;
}

// Fails at the first call that differs and stops there, since later differences mostly follow from
// it.
void ExpectSameCalls(const Outcome& fast, const Outcome& slow, const std::string& what) {
    // Fatal because the loop indexes both logs by the length of one. It leaves this helper alone;
    // the caller goes on with its other checks.
    ASSERT_EQ(fast.calls.size(), slow.calls.size()) << what;
    for (size_t i = 0; i < fast.calls.size(); ++i) {
        const host::KernelCall& a = fast.calls[i];
        const host::KernelCall& b = slow.calls[i];
        if (a.service != b.service || a.argument != b.argument || a.result != b.result) {
            ADD_FAILURE() << what << ": kernel call " << i << " differs: " << host::KernelServiceName(a.service)
                          << "(" << a.argument << ") = " << a.result << " against "
                          << host::KernelServiceName(b.service) << "(" << b.argument << ") = " << b.result;
            break;
        }
    }
}

// The named fields are compared one by one first, so that a failure says which of them differs; a
// bare comparison of the bytes could not.
void ExpectSameReports(const RawFaxLoadReport& fast, const RawFaxLoadReport& slow, const std::string& what) {
    EXPECT_EQ(fast.rowsDelivered, slow.rowsDelivered) << what;
    EXPECT_EQ(fast.rowsClean, slow.rowsClean) << what;
    EXPECT_EQ(fast.damagedRows, slow.damagedRows) << what;
    EXPECT_EQ(fast.firstDamagedRow, slow.firstDamagedRow) << what;
    EXPECT_EQ(fast.damage, slow.damage) << what;
    EXPECT_EQ(fast.endCodeFound, slow.endCodeFound) << what;
    EXPECT_EQ(fast.codedBytesUsed, slow.codedBytesUsed) << what;
    // And whatever else the record holds.
    EXPECT_EQ(std::memcmp(&fast, &slow, sizeof fast), 0) << what;
}

// Loads the file both ways, plainly and through the framed loaders, and
// reports the first difference; counts its rows both ways too.
void ExpectSameBothWays(const std::string& path, int64_t size, const Load& how, const std::string& what) {
    // Counting takes no strip layout, so it is compared for raw loads alone.
    if (how.strips == 0) {
        const Outcome slowCount = CountOnce(path, how, false);
        const Outcome fastCount = CountOnce(path, how, true);
        EXPECT_EQ(fastCount.result, slowCount.result) << what << " (count)";
        EXPECT_EQ(fastCount.counted, slowCount.counted) << what << " (count)";
        ExpectSameCalls(fastCount, slowCount, what + " (count)");
    }
    const Outcome slow = LoadOnce(path, size, how, false);
    const Outcome fast = LoadOnce(path, size, how, true);
    EXPECT_EQ(fast.result, slow.result) << what;
    EXPECT_EQ(fast.rows.size(), slow.rows.size()) << what;
    // Looks for the first differing byte and turns it into a row: at width 600 a row has 75 bytes,
    // so byte 160 lies in row 2. If one output is just a shorter copy of the other, the search
    // stops at its end and names the first row it lacks.
    if (fast.rows != slow.rows) {
        size_t i = 0;
        while (i < fast.rows.size() && i < slow.rows.size() && fast.rows[i] == slow.rows[i]) ++i;
        ADD_FAILURE() << what << ": rows differ from row " << i / ((how.width + 7) / 8);
    }
    ExpectSameCalls(fast, slow, what);
    // `how.framing` reaches just these two loads. The count and the plain loads above read the
    // same bytes without it, so a stream without EOLs may be damage to them; they need only agree
    // on the outcome.
    const Outcome slowFramed = LoadOnce(path, size, how, false, true);
    const Outcome fastFramed = LoadOnce(path, size, how, true, true);
    const std::string framed = what + " (framed)";
    EXPECT_EQ(fastFramed.result, slowFramed.result) << framed;
    EXPECT_TRUE(fastFramed.rows == slowFramed.rows) << framed << ": rows differ";
    ExpectSameReports(fastFramed.report, slowFramed.report, framed);
    ExpectSameCalls(fastFramed, slowFramed, framed);
}

// Writes the bytes to a temporary file that lasts until the comparisons are done. The size passed
// on is that of these bytes, so a page cut short has its strips split over what is left.
void ExpectSameBothWays(const std::vector<uint8_t>& bytes, const Load& how, const std::string& what) {
    TempFile file(bytes);
    ExpectSameBothWays(file.path(), static_cast<int64_t>(bytes.size()), how, what);
}

// Tests also index this by trial % 3, so its length must stay 3 or those expressions must change
// with it.
constexpr int32_t kFormats[] = {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4};

// ---- The tables ------------------------------------------------------------

class FastTables : public ::testing::Test {
protected:
    void SetUp() override {
        // Acquired before the thread state is read, because the fast tables are derived from the
        // byte-wise decoder's action and state tables found there. If this fails, gtest skips the
        // test body.
        ASSERT_EQ(AcquireDecodeTables(), FAX_OK);
        const FaxThreadState& r = *CurrentThreadState();
        DeriveFastDecodeTables(tables, r.ModeActionTable, r.ModeStateTable, r.RunActionTable, r.RunStateTable);
    }
    void TearDown() override { ReleaseDecodeTables(); }
    // The fixture's own copy, derived afresh for each test. It has the same name as the namespace
    // `tables`; that works because a name before :: is looked up among namespaces and types, not
    // among data members.
    FastDecodeTables tables{};
};

// A code's bits, left-aligned in a `bits`-wide pattern, followed by `tail`.
unsigned PatternOf(const std::string& code, int bits, unsigned tail) {
    // Reads the code as a binary number, moves it to the top and fills the rest from the low bits
    // of `tail`. "0111" in 7 bits with tail 0x2A is 7 << 3 = 56, plus 0x2A & 7 = 2, giving 58 or
    // 0111010. The code must not be longer than `bits`, or the shift count goes negative; callers
    // cut or skip longer ones.
    unsigned p = 0;
    for (char c : code) p = (p << 1) | (c == '1' ? 1u : 0u);
    const int rest = bits - static_cast<int>(code.size());
    return (p << rest) | (tail & ((1u << rest) - 1));
}

// A lookup sees bits of the next code behind the one it reads, so every pattern that starts with a
// code must give the same entry. Four tails stand for what may follow: all zeros, all ones and the
// two alternating patterns.
TEST_F(FastTables, EveryRunCodeReadsAsItsValueWhateverFollows) {
    for (int colour = 0; colour < 2; ++colour) {
        for (int i = 0; i < tables::kRunCodeCount; ++i) {
            const std::string code = tables::RunCodeBits(colour == 0 ? tables::Colour::White : tables::Colour::Black, i);
            const uint8_t kind = i < tables::kFirstMakeUpIndex ? kFastRunTerminating : kFastRunMakeUp;
            for (unsigned tail : {0u, 0x1FFFu, 0x0AAAu, 0x1555u}) {
                const FastRunEntry e = tables.longRun[colour][PatternOf(code, kFastRunLongBits, tail)];
                EXPECT_EQ(e.kind, kind) << colour << " " << code;
                // The length is masked because the field carries more than the bit count. The
                // short table must carry the same extra bits, hence the unmasked comparison of
                // s.length with e.length below.
                EXPECT_EQ(e.length & kFastRunLengthMask, code.size()) << colour << " " << code;
                EXPECT_EQ(e.value, tables::RunValue(i)) << colour << " " << code;
                // The short table is indexed by the leading bits of the same pattern, so shifting
                // off the surplus low bits gives the index for the same place in the stream.
                const FastRunEntry s = tables.shortRun[colour][PatternOf(code, kFastRunLongBits, tail) >>
                                                               (kFastRunLongBits - kFastRunShortBits)];
                if (code.size() <= static_cast<size_t>(kFastRunShortBits)) {
                    EXPECT_EQ(s.kind, kind) << colour << " " << code;
                    EXPECT_EQ(s.value, e.value) << colour << " " << code;
                    EXPECT_EQ(s.length, e.length) << colour << " " << code;
                } else {
                    // A code too long for the short table must still be recognised there as one to
                    // look up in the long table, and not as an escape.
                    EXPECT_EQ(s.kind, kFastRunLong) << colour << " " << code;
                }
            }
        }
        // The EOL, zero fill and invalid codes are left to the byte-wise path.
        for (const char* escape : {"000000000001", "0000000000000", "000000001", "0000000001"})
            EXPECT_EQ(tables.longRun[colour][PatternOf(escape, kFastRunLongBits, 0x1FFF)].kind, kFastRunEscape)
                << colour << " " << escape;
    }
}

TEST_F(FastTables, PairsOfTerminatingCodesReadAsBothRunsWhenTheyFit) {
    for (int colour = 0; colour < 2; ++colour) {
        const auto colourOf = [](int c) { return c == 0 ? tables::Colour::White : tables::Colour::Black; };
        for (int i = 0; i < tables::kFirstMakeUpIndex; ++i) {
            for (int j = 0; j < tables::kFirstMakeUpIndex; ++j) {
                const std::string first = tables::RunCodeBits(colourOf(colour), i);
                // Runs alternate in colour, so the second code comes from the other colour's list:
                // after white (0), 0 ^ 1 = 1 is black.
                const std::string both = first + tables::RunCodeBits(colourOf(colour ^ 1), j);
                if (both.size() > static_cast<size_t>(kFastPairBits)) {
                    // Only the first code fits: the pair is not in the table.
                    const unsigned cut = PatternOf(both.substr(0, kFastPairBits), kFastPairBits, 0);
                    // A total length of 0 marks an index without a pair, so the reader must fall
                    // back to single codes there.
                    EXPECT_EQ(tables.pair[colour][cut].totalLength, 0) << colour << " " << both;
                    continue;
                }
                for (unsigned tail : {0u, 0xFFFu}) {
                    const FastPairEntry e = tables.pair[colour][PatternOf(both, kFastPairBits, tail)];
                    // Below kFirstMakeUpIndex a code's index is also its run length, so i and j
                    // are compared directly and their sum is the advance in pixels for both runs.
                    EXPECT_EQ(e.first, i) << colour << " " << both;
                    EXPECT_EQ(e.second, j) << colour << " " << both;
                    EXPECT_EQ(e.both, i + j) << colour << " " << both;
                    EXPECT_EQ(e.totalLength, both.size()) << colour << " " << both;
                }
            }
        }
    }
}

TEST_F(FastTables, ModeCodesTheFastPathTakesAndTheOnesItLeaves) {
    for (const tables::ActionCode& code : tables::kModeCodes) {
        // Relies on the order of the action numbers: those up to kModeVR3 are the modes the fast
        // path decodes, and any above it are left to the byte-wise path.
        const bool taken = code.action <= tables::kModeVR3;
        const size_t length = std::strlen(code.bits);
        for (unsigned tail : {0u, 0x7Fu, 0x2Au}) {
            if (length > static_cast<size_t>(kFastModeBits)) {
                // An extension: its first seven bits are left to the byte-wise path.
                EXPECT_EQ(tables.mode[PatternOf(std::string(code.bits, kFastModeBits), kFastModeBits, 0)].length, 0)
                    << code.bits;
                continue;
            }
            const FastModeEntry e = tables.mode[PatternOf(code.bits, kFastModeBits, tail)];
            // Length 0 is how the table says "not mine". A code left to the byte-wise path must
            // give it whatever bits follow.
            EXPECT_EQ(e.length, taken ? length : 0u) << code.bits;
            if (taken) {
                EXPECT_EQ(e.action, code.action) << code.bits;
            }
        }
    }
}

// ---- Pages ------------------------------------------------------------------

struct PageCase {
    const char* name;
    Pattern pattern;
    int32_t width;
    int32_t height;
    bool lsbFirst;
    int32_t bufferSize;
    uint32_t strips;
};

// Widths such as 333, 1729 and 2561 leave padding in the last byte, and width 1 is the narrowest
// row. A black row of 1729 needs a make-up code for 1728 and a terminating code for 1. Buffers of
// 17 bytes and 1 byte bring refills in the middle of rows and codes.
constexpr PageCase kPages[] = {
    {"text", Pattern::Text, 1728, 60, false, 4096, 0},
    {"text-lsb", Pattern::Text, 1728, 60, true, 4096, 0},
    {"halftone", Pattern::Halftone, 1728, 24, false, 65536, 0},
    {"halftone-lsb-small-buffer", Pattern::Halftone, 333, 20, true, 17, 0},
    {"runs-odd-width", Pattern::Runs, 2561, 30, false, 1024, 0},
    {"black", Pattern::Black, 1729, 8, false, 4096, 0},
    {"white-narrow", Pattern::White, 1, 9, false, 4096, 0},
    {"text-strips", Pattern::Text, 1728, 60, false, 4096, 7},
    {"halftone-strips-lsb", Pattern::Halftone, 640, 33, true, 1024, 5},
    {"runs-one-byte-buffer", Pattern::Runs, 200, 20, false, 1, 0},
};

TEST(FastPath, PagesDecodeTheSameBothWays) {
    for (const PageCase& c : kPages) {
        for (int32_t format : kFormats) {
            const std::vector<uint8_t> coded = CodedPage(c.pattern, format, c.width, c.height, c.lsbFirst, 14);
            Load how{format, c.width, c.height, c.lsbFirst, c.bufferSize, 0, c.strips};
            ExpectSameBothWays(coded, how, std::string(c.name) + " format " + std::to_string(format));
            // Rows asked for past the end of the data, and data cut short.
            how.height = c.height + 3;
            // The three extra rows have no data. In strips they can also move the cuts: 33 rows in
            // strips of 5 are 7 strips, but 36 rows are 8, so the same bytes are split
            // differently.
            ExpectSameBothWays(coded, how, std::string(c.name) + " taller, format " + std::to_string(format));
            how.height = c.height;
            const std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<long>(coded.size() * 2 / 3));
            ExpectSameBothWays(cut, how, std::string(c.name) + " cut, format " + std::to_string(format));
        }
    }
}

TEST(FastPath, DamagedPagesDecodeTheSameBothWays) {
    // One fixed seed drives the whole test, so the damage is the same on every run. Adding or
    // removing a draw anywhere changes all the cases after it.
    std::mt19937 rnd(1414);
    for (Pattern pattern : {Pattern::Text, Pattern::Halftone, Pattern::Runs}) {
        for (int32_t format : kFormats) {
            const bool lsb = rnd() % 2 == 0;
            const std::vector<uint8_t> coded = CodedPage(pattern, format, 600, 24, lsb, rnd());
            for (int trial = 0; trial < 40; ++trial) {
                std::vector<uint8_t> damaged = coded;
                // One to six single-bit flips. Two may hit the same bit and cancel, which does no
                // harm since only agreement between the paths is checked.
                const int flips = 1 + static_cast<int>(rnd() % 6);
                for (int k = 0; k < flips; ++k) damaged[rnd() % damaged.size()] ^= static_cast<uint8_t>(1u << (rnd() % 8));
                // Now and then a burst of zeros or ones: false EOLs, long fills.
                if (trial % 5 == 0) {
                    // Up to three bytes, stopping at the end of the data: zeros in trials 0, 10,
                    // 20 and 30, ones in trials 5, 15, 25 and 35.
                    const size_t at = rnd() % damaged.size();
                    for (size_t k = at; k < at + 3 && k < damaged.size(); ++k) damaged[k] = trial % 10 == 0 ? 0 : 0xFF;
                }
                // Strips come every third trial and the 17-byte buffer every fourth, so trials 0,
                // 12, 24 and 36 combine them. 24 rows in strips of 5 make 5 strips, the last with
                // 4 rows.
                const uint32_t strips = trial % 3 == 0 ? 5 : 0;
                const int32_t buffer = trial % 4 == 0 ? 17 : 4096;
                ExpectSameBothWays(damaged, Load{format, 600, 24, lsb, buffer, 0, strips},
                                   "damaged format " + std::to_string(format) + " trial " + std::to_string(trial));
            }
        }
    }
}

// Group 3 framings the fast path takes besides EOLs: lines without EOLs
// (CCITT RLE's byte-aligned ones too), mixed lines with tag bits or without,
// and EOLs after byte-aligned fill. Clean, in strips, cut and damaged.
TEST(FastPath, FramingsWithoutEolsDecodeTheSameBothWays) {
    struct Framing {
        const char* name;
        int32_t format;
        uint32_t flags;        // the load's options besides RAWFAXOPT_USE_K (K = 4 when mixed)
        bool eols;             // coded by the library's encoder, EOLs and all
        Reframing stream;      // else coded so (bit order aside)
    };
    // Where the stream is made by CodeWithoutEols, the flags must describe what it is coded with:
    // byte or 16-bit alignment goes with a last value of 1 or 2, and RAWFAXOPT_UNTAGGED with a
    // false tag setting. A mismatch would turn the clean cases into damaged ones.
    const Framing framings[] = {
        {"MH no EOLs", FORMAT_FAX_G3_1D, 0, false, {false, 0, true, 0}},
        {"MH byte-aligned lines (RLE)", FORMAT_FAX_G3_1D, RAWFAXOPT_BYTE_ALIGN, false, {false, 0, true, 1}},
        {"MH 16-bit aligned lines", FORMAT_FAX_G3_1D, RAWFAXOPT_WORD_ALIGN, false, {false, 0, true, 2}},
        {"MH EOLs after byte-aligned fill", FORMAT_FAX_G3_1D, RAWFAXOPT_END_OF_LINE | RAWFAXOPT_BYTE_ALIGN, true, {}},
        {"MR tagged, no EOLs", FORMAT_FAX_G3_2D, 0, false, {false, 4, true, 0}},
        {"MR tagged, byte-aligned", FORMAT_FAX_G3_2D, RAWFAXOPT_BYTE_ALIGN, false, {false, 4, true, 1}},
        {"MR untagged, no EOLs", FORMAT_FAX_G3_2D, RAWFAXOPT_UNTAGGED, false, {false, 4, false, 0}},
        {"MR untagged, byte-aligned", FORMAT_FAX_G3_2D, RAWFAXOPT_UNTAGGED | RAWFAXOPT_BYTE_ALIGN, false,
         {false, 4, false, 1}},
        {"MR EOLs after byte-aligned fill", FORMAT_FAX_G3_2D, RAWFAXOPT_END_OF_LINE | RAWFAXOPT_BYTE_ALIGN, true, {}},
    };
    std::mt19937 rnd(2121);
    for (const Framing& f : framings) {
        for (Pattern pattern : {Pattern::Text, Pattern::Halftone, Pattern::Runs}) {
            for (bool lsb : {false, true}) {
                const int32_t width = pattern == Pattern::Runs ? 2561 : 1728;
                const int32_t height = 30;
                const uint32_t seed = rnd();
                std::vector<uint8_t> coded;
                if (f.eols) {
                    coded = CodedPage(pattern, f.format, width, height, lsb, seed);
                } else {
                    Reframing how = f.stream;
                    how.lsbFirst = lsb;
                    coded = CodeWithoutEols(PagePixels(pattern, width, height, seed).data(), width, height,
                                            static_cast<size_t>((width + 7) / 8), how);
                }
                Load load{f.format, width, height, lsb, pattern == Pattern::Halftone ? 1024 : 4096, 0, 0};
                // RAWFAXOPT_USE_K also keeps the framing nonzero. For the cases whose flags are 0,
                // LoadOnce would otherwise choose its default and expect EOLs that the stream does
                // not have.
                load.framing = f.flags | RAWFAXOPT_USE_K;
                load.k = f.format == FORMAT_FAX_G3_2D ? 4 : 0;
                const std::string what = std::string(f.name) + (lsb ? " lsb" : "") + " pattern " +
                                         std::to_string(static_cast<int>(pattern));
                ExpectSameBothWays(coded, load, what);
                // 30 rows in strips of 7 make 5 strips, the last with 2 rows.
                load.strips = 7;
                ExpectSameBothWays(coded, load, what + " strips");
                // Back to a raw load, so that the cut and damaged streams below are counted as
                // well as loaded.
                load.strips = 0;
                const std::vector<uint8_t> cut(coded.begin(), coded.begin() + static_cast<long>(coded.size() / 2));
                ExpectSameBothWays(cut, load, what + " cut");
                for (int trial = 0; trial < 6; ++trial) {
                    std::vector<uint8_t> damaged = coded;
                    for (int k = 0; k < 1 + trial % 3; ++k)
                        damaged[rnd() % damaged.size()] ^= static_cast<uint8_t>(1u << (rnd() % 8));
                    // Alternates small and large buffers. The setting stays in `load`, which is
                    // harmless here as every trial sets it anew and the next bit order builds a
                    // new Load.
                    load.bufferSize = trial % 2 == 0 ? 17 : 4096;
                    ExpectSameBothWays(damaged, load, what + " damaged " + std::to_string(trial));
                }
            }
        }
    }
}

// The raster coded without EOLs decodes to itself, clean, through the fast
// path: the framings above are not all damage.
TEST(FastPath, FramingsWithoutEolsDecodeCleanly) {
    for (int32_t k : {0, 4}) {
        for (bool tagged : {true, false}) {
            const int32_t width = 1728, height = 40;
            const std::vector<uint8_t> pixels = PagePixels(Pattern::Text, width, height, 5);
            const std::vector<uint8_t> coded =
                CodeWithoutEols(pixels.data(), width, height, 216, Reframing{false, k, tagged, 1});
            TempFile file(coded);
            Load load{k > 0 ? FORMAT_FAX_G3_2D : FORMAT_FAX_G3_1D, width, height, false, 4096, 0, 0};
            // Must mirror the Reframing above: alignment 1 is RAWFAXOPT_BYTE_ALIGN, and the
            // untagged stream needs RAWFAXOPT_UNTAGGED.
            load.framing = RAWFAXOPT_USE_K | RAWFAXOPT_BYTE_ALIGN | (tagged ? 0u : uint32_t{RAWFAXOPT_UNTAGGED});
            load.k = k;
            const Outcome o = LoadOnce(file.path(), static_cast<int64_t>(coded.size()), load, true, true);
            EXPECT_EQ(o.result, FAX_OK) << k << tagged;
            // FAX_OK alone would not be enough, since the load is told to go on past damage; the
            // number of clean rows shows that none had to be passed over.
            EXPECT_EQ(o.report.rowsClean, height) << k << tagged;
            // Whole buffers can be compared because 1728 is a multiple of 8: each row is exactly
            // 216 bytes with no padding bits.
            EXPECT_TRUE(o.rows == pixels) << k << tagged;
        }
    }
}

TEST(FastPath, RandomStreamsDecodeTheSameBothWays) {
    std::mt19937 rnd(77);
    for (int trial = 0; trial < 150; ++trial) {
        std::vector<uint8_t> bytes(1 + rnd() % 3000);
        // Mostly ones: long random streams of uniform bytes hit invalid codes early.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(rnd() % 3 == 0 ? rnd() : (rnd() | rnd() | rnd()));
        // Formats take turns by threes and strips come every fourth trial, so within 12 trials
        // each format is tried both raw and in strips.
        const int32_t format = kFormats[trial % 3];
        const int32_t width = 1 + static_cast<int32_t>(rnd() % 800);
        ExpectSameBothWays(bytes, Load{format, width, 1 + static_cast<int32_t>(rnd() % 40), trial % 2 == 0, 4096, 0,
                                       trial % 4 == 0 ? 3u : 0u},
                           "random trial " + std::to_string(trial));
    }
}

// ---- Rows -------------------------------------------------------------------

// What a row leaves behind: its pixels and result, the stream's position and
// the working state the next row starts from.
struct RowState {
    int32_t result = 0;
    std::vector<uint8_t> row;
    // Kept as a distance and not as a pointer, since the fast and slow runs each have a harness of
    // their own and so different buffers.
    int64_t offset = 0;  // of the cursor in the read buffer
    int32_t byteCount = 0;
    // With currentByte this fixes the position inside a byte. A row seldom ends on a byte
    // boundary, so equal offsets alone would not prove that the next row starts at the same bit.
    uint8_t bitState = 0;
    uint8_t currentByte = 0;
    int32_t nextLine2D = 0;
    // The reference line for the next row; left empty for one-dimensional streams, where no row
    // depends on the one before.
    std::vector<int32_t> reference;
    bool operator==(const RowState& o) const {
        return result == o.result && row == o.row && offset == o.offset && byteCount == o.byteCount &&
               bitState == o.bitState && currentByte == o.currentByte && nextLine2D == o.nextLine2D &&
               reference == o.reference;
    }
};

// Decodes `rows` rows one at a time: through the fast path where `fast` and
// it takes the row (counted in `committed`), else through the byte-wise row
// decoder.
std::vector<RowState> DecodeRowByRow(const std::vector<uint8_t>& bytes, int32_t format, int32_t width,
                                     int32_t rows, bool lsbFirst, bool fast, int* committed) {
    StreamHarness h(bytes, format, width, lsbFirst ? RAWFAX_LSB_FIRST : 0, 65536);
    EXPECT_EQ(h.Start(), FAX_OK);
    const FastDecodeTables* tables = SharedFastDecodeTables();
    EXPECT_NE(tables, nullptr);
    const int32_t bytesPerRow = (width + 7) / 8;
    const bool twoDimensional = IsTwoDimensional(h.params);
    std::vector<RowState> out;
    // Turns the fast path off inside DecodeRowsG3 and DecodeRowsG4, so a row that falls back to
    // them is decoded byte by byte. The fast row decoders are called directly below, which keeps
    // the count of committed rows exact.
    SetFastDecodingOff(true);
    for (int32_t y = 0; y < rows; ++y) {
        RowState s;
        s.row.assign(static_cast<size_t>(bytesPerRow), 0);
        bool taken = false;
        if (fast) {
            // As the row loops call it.
            FaxDecodeState& work = h.work();
            std::memcpy(&work, h.state, sizeof work);
            StreamReader reader(h.params, h.record());
            taken = h.params.scheme == SCHEME_GROUP3 ? FastRowG3(reader, s.row.data(), twoDimensional, *tables)
                                                     : FastRowG4(reader, s.row.data(), *tables);
            // The reader's position goes back into the harness before the working state is copied
            // back. Both steps run for a declined row too, and the byte-wise decoder then starts
            // from what they leave, so a declined row must leave stream and state as they were at
            // its start.
            reader.Store();
            std::memcpy(h.state, &work, sizeof work);
        }
        if (taken) {
            ++*committed;
            s.result = FAX_OK;
        } else {
            // The byte count passed is that of one row, so each call decodes one row and the state
            // can be compared after it.
            s.result = h.params.scheme == SCHEME_GROUP3 ? DecodeRowsG3(&h.params, s.row.data(), bytesPerRow, h.state)
                                                        : DecodeRowsG4(&h.params, s.row.data(), bytesPerRow, h.state);
        }
        s.offset = h.params.cursor - h.record().buffer;
        s.byteCount = h.params.byteCount;
        s.bitState = h.state->bitState;
        s.currentByte = h.state->currentByte;
        s.nextLine2D = h.state->nextLine2D;
        if (twoDimensional) s.reference = h.Reference();
        out.push_back(s);
        // The failing row is recorded before the loop ends, so both runs must fail at the same
        // row, with the same result, to give equal lists.
        if (s.result != FAX_OK) break;
    }
    SetFastDecodingOff(false);
    return out;
}

TEST(FastPath, CommittedRowsLeaveWhatTheByteWiseRowsLeave) {
    for (int32_t format : kFormats) {
        for (bool lsb : {false, true}) {
            for (Pattern pattern : {Pattern::Text, Pattern::Halftone, Pattern::Runs}) {
                const std::vector<uint8_t> coded = CodedPage(pattern, format, 700, 40, lsb, 5);
                int unused = 0, committed = 0;
                const std::vector<RowState> slow = DecodeRowByRow(coded, format, 700, 40, lsb, false, &unused);
                const std::vector<RowState> fast = DecodeRowByRow(coded, format, 700, 40, lsb, true, &committed);
                // Fatal because the loop below reads both lists by the length of one.
                ASSERT_EQ(fast.size(), slow.size()) << format;
                for (size_t y = 0; y < fast.size(); ++y)
                    EXPECT_TRUE(fast[y] == slow[y]) << "format " << format << " lsb " << lsb << " row " << y;
                // Valid rows wholly in the buffer are the fast path's to decode.
                EXPECT_GE(committed, 38) << "format " << format << " lsb " << lsb;
            }
        }
    }
}

TEST(FastPath, FixturesDecodeTheSameBothWays) {
    for (const char* folder : {"", "generated"}) {
        for (const FixtureCase& c : ReadManifest(folder)) {
            if (c.container != "raw") continue;
            const std::vector<uint8_t> bytes = ReadFileBytes(c.Path());
            // The small buffer forces refills all through a row, while the large one leaves long
            // stretches to decode without any.
            for (int32_t buffer : {4096, 17}) {
                Load how{c.FormatCode(), c.width, c.height, c.lsb, buffer, c.offset, 0};
                ExpectSameBothWays(c.Path(), static_cast<int64_t>(bytes.size()), how,
                                   FixtureTestName(c) + " buffer " + std::to_string(buffer));
            }
        }
    }
}

}  // namespace
}  // namespace rawfax::test
