// Run scanning: run lengths, where the cursor is left, and that nothing past
// the run's last byte is read.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sys/mman.h>
#include <unistd.h>

#include "encode/run_scan.h"

namespace rawfax::test {
namespace {

TEST(RunCountTables, CountTheLeadingBitsOfEachByte) {
    // The bound of 8 matters for 0x00 and 0xFF, where no opposite bit stops the count. A mixed
    // byte such as 0x1F gives 3 zeros and 0 ones.
    for (int b = 0; b < 256; ++b) {
        int zeros = 0, ones = 0;
        while (zeros < 8 && !((b << zeros) & 0x80)) ++zeros;
        while (ones < 8 && ((b << ones) & 0x80)) ++ones;
        EXPECT_EQ(ZeroRunTable[b], zeros) << b;
        EXPECT_EQ(OneRunTable[b], ones) << b;
    }
}

struct ScanCase {
    const char* what;
    std::vector<uint8_t> row;
    int32_t start;
    int32_t end;
    bool black;
    int32_t run;
    int32_t cursorByte;  // where the cursor is left
};

TEST(ScanRun, MeasuresRunsAndLeavesTheCursorOnTheStoppingByte) {
    // Pixels are numbered from the top bit of the first byte. With {0xFF, 0xF0} and start 5, three
    // black pixels are left in byte 0 and four follow in byte 1, so the run is 7 and stops at
    // pixel 12, in byte 1.
    const ScanCase cases[] = {
        {"white into a byte", {0x0F}, 0, 8, false, 4, 0},
        {"white cut by end", {0x0F}, 0, 3, false, 3, 0},
        {"start inside a full byte, on into the next", {0xFF, 0xF0}, 5, 16, true, 7, 1},
        {"start inside a byte, at most what is left of it", {0xFF, 0x00}, 5, 16, true, 3, 1},
        {"start inside a byte, run ends in it", {0xF8, 0xFF}, 2, 16, true, 3, 0},
        {"start inside a byte, cut by end in it", {0xFF}, 2, 5, true, 3, 0},
        {"whole bytes then a partial one", {0x00, 0x00, 0x07}, 0, 24, false, 21, 2},
        {"ends exactly at a byte boundary", {0x00, 0x00, 0xFF}, 0, 24, false, 16, 2},
        {"run to the end of the row", {0x00, 0x00, 0x00}, 3, 24, false, 21, 3},
        {"last partial byte, bits past end ignored", {0xFF, 0xE0}, 0, 11, true, 11, 1},
        {"last partial byte, run stops inside", {0xFF, 0xC0}, 0, 12, true, 10, 1},
        {"empty: start at end", {0xFF}, 8, 8, true, 0, 1},
        {"empty: start past end", {0xFF}, 6, 4, true, 0, 0},
        {"zero-length run of the other colour", {0x80}, 0, 8, false, 0, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        // ScanRun takes the cursor by reference and expects it on the byte that holds the start
        // pixel, hence start / 8.
        const uint8_t* cursor = c.row.data() + c.start / 8;
        const uint8_t* before = cursor;
        const int32_t run = ScanRun(cursor, c.start, c.end, c.black ? OneRunTable.data() : ZeroRunTable.data());
        EXPECT_EQ(run, c.run);
        // An empty range must leave the cursor alone: with start 6 and end 4 it stays on byte 0.
        if (c.start >= c.end)
            EXPECT_EQ(cursor, before);
        else
            EXPECT_EQ(cursor - c.row.data(), c.cursorByte);
    }
}

// Agrees with counting pixel by pixel, from every start, on rows of every
// kind of content.
TEST(ScanRun, AgreesWithAPixelByPixelCount) {
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t width = 1 + static_cast<int32_t>(random() % 90);
        std::vector<uint8_t> row((width + 7) / 8);
        // Density 0 ANDs three random bytes, leaving about one bit in eight set, and density 1 ORs
        // them for about seven in eight. That gives long white and long black runs; the other two
        // values keep plain noise, whose runs are short.
        const int density = static_cast<int>(random() % 4);
        for (uint8_t& b : row) {
            b = static_cast<uint8_t>(random());
            if (density == 0) b = b & static_cast<uint8_t>(random()) & static_cast<uint8_t>(random());
            if (density == 1) b = b | static_cast<uint8_t>(random()) | static_cast<uint8_t>(random());
        }
        auto pixel = [&](int32_t p) { return (row[p / 8] >> (7 - p % 8)) & 1; };
        for (int32_t start = 0; start < width; ++start)
            for (int colour = 0; colour < 2; ++colour) {
                int32_t expected = 0;
                while (start + expected < width && pixel(start + expected) == colour) ++expected;
                const uint8_t* cursor = row.data() + start / 8;
                const int32_t got = ScanRun(cursor, start, width, colour ? OneRunTable.data() : ZeroRunTable.data());
                ASSERT_EQ(got, expected) << "width " << width << " start " << start;
                // The cursor ends on the byte of the first pixel after the run. When the run
                // reaches the end of a row whose width is a multiple of 8, that is one past the
                // last byte.
                ASSERT_EQ(cursor - row.data(), (start + got) / 8);
            }
    }
}

// A row placed against an inaccessible page: a read past its last byte faults.
class GuardedRow {
public:
    // Rounds the size up to whole pages and adds one page as the guard. With 4096-byte pages, 216
    // bytes need a span of 8192.
    explicit GuardedRow(size_t bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        const size_t span = ((bytes + page_ - 1) / page_ + 1) * page_;
        void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        base_ = static_cast<uint8_t*>(m);
        span_ = span;
        mprotect(base_ + span - page_, page_, PROT_NONE);
        // The row is pushed against the guard page so that its last byte is the last readable one:
        // 8192 - 4096 - 216 puts it at offset 3880. Placed at the start of the mapping, it would
        // have readable bytes after it and an overrun would go unnoticed.
        row_ = base_ + span - page_ - bytes;
    }
    ~GuardedRow() { munmap(base_, span_); }
    uint8_t* row() { return row_; }

private:
    size_t page_;
    size_t span_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* row_ = nullptr;
};

TEST(ScanRun, AWhiteRowOfFullWidthReadsNoByteBeyondIt) {
    GuardedRow guarded(216);
    std::fill(guarded.row(), guarded.row() + 216, 0);
    const uint8_t* cursor = guarded.row();
    EXPECT_EQ(ScanRun(cursor, 0, 1728, ZeroRunTable.data()), 1728);
    // The cursor now points at the first byte of the guard page. Holding that address is fine;
    // reading through it would fault.
    EXPECT_EQ(cursor, guarded.row() + 216);
    // The same with a run that starts inside a byte and one that ends in the
    // last, partial byte.
    cursor = guarded.row() + 1;
    // Pixel 13 is bit 5 of byte 1, so the cursor starts one byte in and 1728 - 13 = 1715 pixels
    // remain.
    EXPECT_EQ(ScanRun(cursor, 13, 1728, ZeroRunTable.data()), 1715);
    cursor = guarded.row();
    // 1725 pixels are 215 whole bytes and 5 bits of the last one.
    EXPECT_EQ(ScanRun(cursor, 0, 1725, ZeroRunTable.data()), 1725);
}

}  // namespace
}  // namespace rawfax::test
