// What the raw and the tiled loaders share: the coding parameters from a
// description, the bitmap set-up, the read-buffer policy and the yield
// between rows.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "common/geometry.h"
#include "common/thread_state.h"
#include "decode/decode_state.h"
#include "rawfax/rawfax.h"

namespace rawfax {

// The widest two-dimensional line the change lists' sentinels allow.
constexpr int32_t kMaxTwoDimensionalWidth = 30000;
// A request for no buffer, or a negative one, gets the smallest buffer the
// size policy allows.
constexpr int32_t kMinReadBufferSize = 1024;

// FAX_OK, or FAX_ERR_PARAMETER for a description that cannot be decoded
// (no width, a negative height, a width beyond what the stream can hold).
int32_t CheckLoadGeometry(const RawFaxInfo& info);

// The tile geometry every later step of a tiled load relies on. FAX_OK or
// FAX_ERR_PARAMETER.
int32_t CheckTileLayout(const RawFaxInfo& info, const FaxTileLayout& layout, const HostBitmap& bitmap);

FaxCodingParams LoadParamsFor(const RawFaxInfo& info);

// Resolution, view, palette (then the kernel's notification) and header.
void DescribeLoadedBitmap(HostBitmap& bitmap, const RawFaxInfo& info);

// Tries the request's size, then 1024 bytes less after each failure; null
// below 1024. The record's bufferSize holds the size of the buffer got.
uint8_t* AllocateReadBuffer(FaxThreadState& record, int32_t requestSize);

// The most KernelYield calls in a row, as the host kernel's service contract
// for KernelYield bounds a loader's wait on it.
constexpr int kMaxYieldCalls = 2301;

// Calls KernelYield until it returns 0, at most kMaxYieldCalls times.
void YieldToHost();

// What a load holds while it runs.
struct RawLoadStream {
    FaxThreadState* record = nullptr;
    uint8_t* readBuffer = nullptr;
    uint8_t* row = nullptr;           // width + 8 bytes (a tiled load's: TileRowBufferBytes)
    FaxDecodeState* state = nullptr;
    bool tablesHeld = false;
};

// Takes the tables, the read buffer and a row buffer of `rowBytes`, and
// hands the file and the read buffer to the record. On failure gives back
// what it took and returns the result.
int32_t TakeLoadResources(RawLoadStream& load, const FilterLoadRequest& request, int32_t file,
                          uint32_t rowBytes);
// TakeLoadResources with a row of width + 8 bytes, then seeks to the data
// and starts the stream, which reads at most `readBudget` bytes (-1: no
// limit). On failure returns its result; CloseRawLoad then frees
// whatever was taken.
int32_t OpenRawLoad(RawLoadStream& load, const FilterLoadRequest& request, int32_t file,
                    const RawFaxInfo& info, FaxCodingParams& params, int32_t readBudget = -1);
// Frees the stream, releases the tables, frees the row and read buffers.
void CloseRawLoad(RawLoadStream& load);

// A load's result once its rows are out: FAX_ERR_OPEN_READ, when a read of
// `file` failed (a handle that cannot be read is not data that ended), else
// `result`.
int32_t ReadOutcome(const RawLoadStream& load, int32_t file, int32_t result);

// Decodes the stream's next row into `row`, or blanks it once `blank` is
// set. The end of the usable data (FAX_ERR_DATA_END, FAX_ERR_EARLY_EOL)
// blanks this row, sets `blank` and counts as FAX_OK; other failures are
// returned.
int32_t DecodeRowOrBlank(FaxThreadState& record, FaxCodingParams& params, uint8_t* row, int32_t bytesPerRow,
                         FaxDecodeState* state, bool& blank);

}  // namespace rawfax
