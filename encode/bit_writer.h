// The bit writer: codes go into a one-byte bit buffer, first bit at the
// most significant end; each finished byte is bit-order translated into the
// thread's I/O buffer, and a full buffer is written to the file when the
// next byte arrives.
//
// A StreamWriter holds, in locals, what the hot loops touch on every code:
// the bits not yet emitted and the buffer cursor. A codec call loads it once
// from the working area and the parameters and stores it back before it
// returns, so that the loops run over registers rather than through the
// record. Between calls the state is exactly the one-byte form.
#pragma once

#include <cstdint>

#include "common/coding_params.h"
#include "common/thread_state.h"
#include "encode/encode_state.h"
#include "tables/bit_order.h"

namespace rawfax {

struct StreamWriter {
    FaxCodingParams* params;
    FaxThreadState* record;
    FaxEncodeState* work;   // the working copy in record->codecArea
    const uint8_t* order;   // the stream's bit-order table
    uint8_t* cursor;        // mirrors params->cursor
    int32_t byteCount;      // mirrors params->byteCount
    int32_t capacity;       // params->bufferCapacity
    uint32_t pending;       // the bits of the byte being built, right-aligned
    int32_t pendingBits;    // how many: 0 to 7 between codes

    StreamWriter(FaxCodingParams& p, FaxThreadState& r)
        : params(&p),
          record(&r),
          work(&WorkingEncodeState(r)),
          order(work->bitOrderTable),
          cursor(p.cursor),
          byteCount(p.byteCount),
          capacity(p.bufferCapacity),
          pending(work->freeBits >= 8 ? 0u : static_cast<uint32_t>(work->bitBuffer) >> work->freeBits),
          pendingBits(work->freeBits >= 8 ? 0 : 8 - work->freeBits) {}

    // Writes the position back to the working state and the parameters.
    void Store() const {
        work->bitBuffer = static_cast<uint8_t>(pending << (8 - pendingBits));
        work->freeBits = static_cast<uint8_t>(8 - pendingBits);
        params->cursor = cursor;
        params->byteCount = byteCount;
    }

    // Appends the `count` low bits of `value`, the most significant first.
    // `count` is at most 24.
    void Put(uint32_t value, int32_t count) {
        pending = (pending << count) | (value & ((1u << count) - 1u));
        pendingBits += count;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            Emit(static_cast<uint8_t>(pending >> pendingBits));
        }
        pending &= (1u << pendingBits) - 1u;
    }

    // Completes the byte being built with zero bits and emits it (an empty
    // byte is emitted as 0).
    void EmitPartial() {
        Emit(static_cast<uint8_t>(pending << (8 - pendingBits)));
        pending = 0;
        pendingBits = 0;
    }

    // The free bits of the byte being built, 1 to 8.
    int32_t FreeBits() const { return 8 - pendingBits; }

    void Emit(uint8_t byte) {
        if (byteCount >= capacity) WriteFullBuffer();
        *cursor++ = order[byte];
        ++byteCount;
    }

    // Writes the whole buffer and starts it again from its first byte.
    void WriteFullBuffer();
};

// Writes `count` bytes of the thread's buffer to its file, unless an earlier
// write failed; a short or failed write marks the stream failed. Counts the
// bytes handed to the kernel in the record's bytesWritten.
void WriteBufferBytes(FaxThreadState& record, FaxEncodeState& work, int32_t count);

// Fill bits that byte-align the next EOL, when the stream asks for aligned
// EOLs: afterwards four bits of the byte are free, so a 12-bit EOL ends on a
// byte boundary.
void AlignForEOL(StreamWriter& writer);

// The same operations on the calling thread's working state.
void EmitByte(FaxCodingParams* params);
void PutBits(FaxCodingParams* params, uint32_t value, int32_t count);
void AlignForEOL(FaxCodingParams* params);

}  // namespace rawfax
