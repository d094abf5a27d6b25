// Random and mutated bitmaps through both row coders of each scheme: the
// change-list coders must write the bytes, the byte count and the writes of
// the scanning coders exactly.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/thread_state.h"
#include "encode/encode_stream.h"
#include "encode/rows_changes.h"
#include "encode/rows_scanning_1d.h"
#include "encode/rows_scanning_2d.h"
#include "fuzz/fuzz_host.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"

namespace {

using rawfax::FaxCodingParams;
using rawfax::FaxEncodeState;
using rawfax::FaxThreadState;

// What one run leaves to compare. A run that returns before coding leaves the zeros and empty
// lists set here.
struct Coded {
    int32_t result = 0;
    int32_t bytesWritten = 0;
    std::vector<uint8_t> bytes;
    std::vector<int64_t> writes;
};

using RowCoder = int32_t (*)(FaxCodingParams*, const uint8_t*, int32_t, FaxEncodeState*);

// Codes the page once with the coder that the scheme and `scanning` pick, as start, rows, finish,
// and gathers what came of it. Each run has its own file and buffer, so the second starts from
// nothing the first left behind.
Coded Code(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int32_t format, int32_t bitOrder,
           int32_t bufferSize, int32_t rowsPerCall, bool scanning) {
    Coded coded;
    FaxThreadState* record = rawfax::CurrentThreadState();
    if (record == nullptr) return coded;
    const int32_t file = rawfax::fuzz::CreateMemoryFile();
    if (file < 0) return coded;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
    const rawfax::FaxScheme s = rawfax::SchemeForFormat(format);
    FaxCodingParams params{};
    params.scheme = s.scheme;
    params.t4Options = s.t4Options;
    params.modeFlags = s.scheme == rawfax::SCHEME_GROUP3 ? rawfax::kModeAlignedEol : rawfax::kModeGroup4;
    params.width = params.codedWidth = width;
    params.rows = height;
    params.bitOrder = bitOrder;
    params.bufferCapacity = bufferSize;
    params.cursor = buffer.data();
    // The params and the thread's record describe the same buffer and must agree on its size. The
    // buffer dies with this function, so the record's pointer to it is cleared before returning.
    record->buffer = buffer.data();
    record->bufferSize = bufferSize;
    record->file = file;
    record->bytesWritten = 0;

    // The log starts after the file is made and is taken before it is read back, so it spans just
    // the coding.
    rawfax::host::KernelControlStartLog();
    FaxEncodeState* state = nullptr;
    coded.result = rawfax::StartEncodeStream(&params, &state);
    if (coded.result == FAX_OK) {
        const RowCoder coder = s.scheme == rawfax::SCHEME_GROUP3 ? (scanning ? rawfax::EncodeRowsG3Scanning : rawfax::EncodeRowsG3)
                                                         : (scanning ? rawfax::EncodeRowsG4Scanning : rawfax::EncodeRowsG4);
        const int32_t bpr = (width + 7) / 8;
        // Rows go in batches, the last one cut to what is left: 10 rows at 4 a call go as 4, 4 and
        // 2. A height of 0 calls no coder but still starts and finishes the stream.
        for (int32_t y = 0; y < height && coded.result == FAX_OK; y += rowsPerCall) {
            const int32_t rows = height - y < rowsPerCall ? height - y : rowsPerCall;
            coded.result = coder(&params, pixels.data() + static_cast<size_t>(y) * bpr, rows * bpr, state);
        }
        if (coded.result == FAX_OK) coded.result = rawfax::FinishEncodeStream(&params, state);
        // Freed after a failed batch too, or the caller's check of live blocks would abort.
        KernelFree(state);
    }
    // Kept in call order, so equal bytes are not enough: both coders must also make the same
    // number of writes with the same arguments.
    for (const auto& call : rawfax::host::KernelControlTakeLog())
        if (call.service == rawfax::host::KernelService::Write) coded.writes.push_back(call.argument);
    coded.bytesWritten = record->bytesWritten;
    coded.bytes = rawfax::fuzz::ReadBackFile(file);
    ::close(file);
    record->buffer = nullptr;
    return coded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rawfax::fuzz;
    InputReader in(data, size);
    const uint8_t choice = in.Byte();
    const uint8_t shape = in.Byte();
    // The format comes from the whole byte modulo 3, the other settings from single bits. A choice
    // of 0x14 (20) gives remainder 2, so Group 4, with reversed bits, a small buffer, drift and a
    // width of at most 300.
    const int32_t format = FormatFromChoice(choice);
    const int32_t bitOrder = (choice >> 2) & 1 ? rawfax::kBitOrderReversed : rawfax::kBitOrderAsStored;
    // The low six bits give 1 to 64 bytes, so that the buffer can fill within a row; the top two
    // give the rows per call. A shape of 0xC5 means 6 bytes and 4 rows.
    const int32_t bufferSize = (choice >> 3) & 1 ? 32768 : 1 + (shape & 0x3F);
    const int32_t rowsPerCall = 1 + ((shape >> 6) & 3);
    const bool drift = (choice >> 4) & 1;  // each row the one before with a few pixels flipped
    // At least 1, so a row has at least one byte and the modulo by its bits below never divides by
    // zero. The height may be 0.
    const int32_t width = 1 + in.Short() % ((choice & 0x80) ? 6000 : 300);
    const int32_t height = in.Byte() % 40;
    const int32_t bpr = (width + 7) / 8;

    // The rest of the input, repeated, is the raster; padding bits are left
    // as they come, since no coder may look at them.
    std::vector<uint8_t> pixels(static_cast<size_t>(bpr) * height, 0);
    const uint8_t* raster = in.rest();
    const size_t rasterSize = in.restSize();
    // With no input left the page stays all zero bits, and no index is taken modulo 0.
    if (rasterSize > 0) {
        if (!drift) {
            for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = raster[i % rasterSize];
        } else {
            // The height is tested because a page of no rows has no first row to fill.
            for (int32_t b = 0; b < bpr && height > 0; ++b) pixels[b] = raster[b % rasterSize];
            size_t k = 0;
            for (int32_t y = 1; y < height; ++y) {
                uint8_t* row = pixels.data() + static_cast<size_t>(y) * bpr;
                std::copy(row - bpr, row, row);
                // Wider rows get more flips: 300 pixels are 38 bytes, so 5 flips. `k` runs on from
                // row to row, so each flip takes the next two raster bytes.
                for (int i = 0; i < 1 + bpr / 8; ++i, k += 2) {
                    const uint32_t at = (raster[k % rasterSize] | (raster[(k + 1) % rasterSize] << 8)) % (bpr * 8u);
                    // The leftmost pixel is the top bit: position 10 flips 0x20 in byte 1.
                    // Positions cover the padding bits too.
                    row[at / 8] ^= static_cast<uint8_t>(0x80u >> (at % 8));
                }
            }
        }
    }

    const int64_t liveBefore = rawfax::host::KernelControlLiveBlocks();
    const Coded lists = Code(pixels, width, height, format, bitOrder, bufferSize, rowsPerCall, false);
    const Coded scanning = Code(pixels, width, height, format, bitOrder, bufferSize, rowsPerCall, true);
    // Failures are compared as well: a coder that fails must fail with the other's result, after
    // the same output.
    if (lists.result != scanning.result || lists.bytesWritten != scanning.bytesWritten ||
        lists.bytes != scanning.bytes || lists.writes != scanning.writes)
        std::abort();
    if (rawfax::host::KernelControlLiveBlocks() != liveBefore) std::abort();
    return 0;
}
