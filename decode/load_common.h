// What the raw and the tiled loaders share: the coding parameters from a
// description, the bitmap set-up, the read-buffer policy and the yield
// between rows.
#pragma once

#include <cstdint>

#include "module/coding_params.h"
#include "module/thread_state.h"
#include "rawfax/rawfax.h"

namespace rawfax {

// The widest two-dimensional line the change lists' sentinels allow.
constexpr int32_t kMaxTwoDimensionalWidth = 30000;
// The row buffer is width + 8 bytes; wider descriptions would overflow it.
constexpr int32_t kMaxLoadWidth = INT32_MAX - 8;
// A request for no buffer, or a negative one, gets the smallest buffer the
// size policy allows.
constexpr int32_t kMinReadBufferSize = 1024;

// FAX_OK, or FAX_ERR_PARAMETER for a description that cannot be decoded
// (no width, a negative height, a width beyond what the stream can hold).
int32_t CheckLoadGeometry(const RawFaxInfo& info);

FaxCodingParams LoadParamsFor(const RawFaxInfo& info);

// Resolution, view, palette (then the kernel's notification) and header.
void DescribeLoadedBitmap(HostBitmap& bitmap, const RawFaxInfo& info);

// Tries the request's size, then 1024 bytes less after each failure; null
// below 1024. The record's bufferSize holds the size of the buffer got.
uint8_t* AllocateReadBuffer(FaxThreadState& record, int32_t requestSize);

// Calls KernelYield until it returns 0, at most 2301 times.
void YieldToHost();

}  // namespace rawfax
