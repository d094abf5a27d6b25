// A small host for the fuzz targets: kernel files held in memory, a bitmap,
// and row callbacks that check what the loaders deliver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rawfax/rawfax.h"

namespace rawfax::fuzz {

// A kernel file handle over an anonymous in-memory file holding `data`.
// Negative when the file could not be made.
int32_t OpenMemoryFile(const uint8_t* data, size_t size);
// An empty in-memory file open for writing; ReadBackFile returns its bytes.
int32_t CreateMemoryFile();
std::vector<uint8_t> ReadBackFile(int32_t file);

// Reads little-endian values from the front of a fuzz input.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t Short() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Word() { return static_cast<uint32_t>(Short() | (static_cast<uint32_t>(Short()) << 16)); }
    const uint8_t* rest() const { return data_ + pos_; }
    size_t restSize() const { return size_ - pos_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Collects delivered rows and checks that every one keeps the bits past
// the width at 0 and that nothing is delivered past the height.
struct RowCollector {
    int32_t width = 0;
    int32_t stride = 0;          // bytes per delivered row
    int64_t rowsExpected = 0;
    int64_t rowsDelivered = 0;
    bool keep = false;           // keep the rows in `pixels`
    bool checkPadding = true;    // rows are lines of `width` pixels
    std::vector<uint8_t> pixels;
};

int32_t CollectRows(HostBitmap* bitmap, uint8_t* rows, int32_t rowCount, intptr_t user);

// The format a choice byte names: MH, MR or MMR by its value modulo 3.
int32_t FormatFromChoice(uint8_t choice);

// Aborts unless a load ended in one of the results a load may have, with
// every row delivered on success and every block given back.
void CheckLoadEnded(int32_t result, const RowCollector& rows, int64_t liveBefore);

HostBitmap BitmapFor(int32_t width, int32_t height);

// A bitmap for the savers to encode, lent row by row through the save
// callbacks below (hostValue2 is the PixelSource).
struct PixelSource {
    HostBitmap bitmap;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row;
};

int32_t LendSourceStart(HostBitmap*, HostBitmap** sourceBitmap, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                        intptr_t hostValue2, intptr_t, intptr_t*);
int32_t LendSourceRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t index, int32_t, intptr_t,
                      intptr_t hostValue2, intptr_t);
int32_t EndSourceLoan(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*);

}  // namespace rawfax::fuzz
