// Memory-backed kernel handles: read, seek and write as the file services
// do on files, and a load straight from a block the host holds.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {
namespace {

TEST(MemoryFiles, AReadingHandleReadsSeeksAndRefusesWrites) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7};
    const int32_t file = KernelOpenMemory(bytes, sizeof bytes);
    ASSERT_GE(file, 0);
    uint8_t got[16] = {};
    EXPECT_EQ(KernelRead(file, got, 3), 3);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(KernelRead(file, got, 16), 4);
    EXPECT_EQ(got[3], 7);
    EXPECT_EQ(KernelRead(file, got, 16), 0);  // the end, as for a file
    KernelSeek(file, 5, 0);
    EXPECT_EQ(KernelRead(file, got, 16), 2);
    KernelSeek(file, -3, 2);
    EXPECT_EQ(KernelRead(file, got, 1), 1);
    EXPECT_EQ(got[0], 5);
    KernelSeek(file, -100, 1);  // before the start: refused, the position stays
    EXPECT_EQ(KernelRead(file, got, 1), 1);
    EXPECT_EQ(got[0], 6);
    EXPECT_EQ(KernelWrite(file, bytes, 2), -1);
    uint32_t size = 0;
    EXPECT_EQ(KernelMemoryData(file, &size), bytes);
    EXPECT_EQ(size, sizeof bytes);
    KernelClose(file);
    EXPECT_EQ(KernelRead(file, got, 1), -1);  // closed
    EXPECT_EQ(KernelMemoryData(file, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(MemoryFiles, AWritingHandleGrowsAndReadsBack) {
    const int32_t file = KernelCreateMemory();
    ASSERT_GE(file, 0);
    const int32_t other = KernelCreateMemory();
    ASSERT_GE(other, 0);
    EXPECT_NE(file, other);
    EXPECT_EQ(KernelWrite(file, "abcdef", 6), 6);
    KernelSeek(file, 2, 0);
    EXPECT_EQ(KernelWrite(file, "XY", 2), 2);
    KernelSeek(file, 8, 0);  // past the end: the gap reads as zeros
    EXPECT_EQ(KernelWrite(file, "Z", 1), 1);
    uint32_t size = 0;
    const uint8_t* data = KernelMemoryData(file, &size);
    ASSERT_EQ(size, 9u);
    EXPECT_EQ(std::memcmp(data, "abXYef\0\0Z", 9), 0);
    KernelSeek(file, 0, 0);
    char back[4] = {};
    EXPECT_EQ(KernelRead(file, back, 4), 4);
    EXPECT_EQ(std::memcmp(back, "abXY", 4), 0);
    EXPECT_EQ(KernelMemoryData(other, &size) == nullptr || size == 0, true);
    KernelClose(file);
    KernelClose(other);
    // The handles are free again.
    const int32_t again = KernelCreateMemory();
    EXPECT_GE(again, 0);
    KernelClose(again);
}

TEST(MemoryFiles, FileServicesOnOtherHandlesAreUnchanged) {
    uint32_t size = 7;
    EXPECT_EQ(KernelMemoryData(-1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(KernelOpenMemory(nullptr, 4), -1);
    const int32_t empty = KernelOpenMemory(nullptr, 0);  // an empty block is a file too
    ASSERT_GE(empty, 0);
    char byte;
    EXPECT_EQ(KernelRead(empty, &byte, 1), 0);
    KernelClose(empty);
}

int32_t KeepRows(HostBitmap*, uint8_t* rows, int32_t count, intptr_t user) {
    auto* out = reinterpret_cast<std::vector<uint8_t>*>(user);
    out->insert(out->end(), rows, rows + count * 2);
    return FAX_OK;
}

// A host that holds the coded bytes loads them without a file.
TEST(MemoryFiles, TheModuleLoadsFromMemory) {
    // MH, 16 pixels: W3 B4 W9, then a white row, without EOLs.
    const std::vector<uint8_t> coded = {0x87, 0x4A, 0x80};
    const int32_t file = KernelOpenMemory(coded.data(), static_cast<uint32_t>(coded.size()));
    ASSERT_GE(file, 0);
    RawFaxInfo info{FORMAT_FAX_G3_1D, 16, 2, 1, 0, 0, 0, 0};
    const RawFaxOptions options{sizeof(RawFaxOptions), 0, 0, 0};
    HostBitmap bitmap{};
    bitmap.width = 16;
    bitmap.height = 2;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = 2;
    FilterLoadRequest request{};
    RawFaxLoadReport report{};
    report.size = sizeof report;
    std::vector<uint8_t> rows;
    EXPECT_EQ(Q_LoadRawFaxEx(&request, file, &info, &options, &report, &bitmap, KeepRows, 1,
                             reinterpret_cast<intptr_t>(&rows)),
              FAX_OK);
    KernelClose(file);
    EXPECT_EQ(rows, (std::vector<uint8_t>{0x1E, 0x00, 0x00, 0x00}));
    EXPECT_EQ(report.rowsClean, 2);
    EXPECT_EQ(report.codedBytesUsed, 3u);
}

}  // namespace
}  // namespace rawfax::test
