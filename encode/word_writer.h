// The bit writer of the change-list coders: codes gather in a 64-bit
// accumulator and leave it four bytes at a time. The bytes, their bit-order
// translation and the moments the buffer is written are those of
// StreamWriter: a byte reaches the buffer only through the same capacity
// test, and every row ends with its whole bytes flushed.
#pragma once

#include <cstdint>

#include "encode/bit_writer.h"
#include "encode/code_tables.h"
#include "tables/bit_order.h"
#include "tables/bits.h"

namespace rawfax {

// Where the next byte goes in the buffer, and how many it holds.
struct BufferPosition {
    uint8_t* cursor;
    int32_t byteCount;
};

// Emits the `bytes` (1 to 4) low bytes of `word`, the most significant
// first, translated by `order`; a byte that finds the buffer full first has
// it written, as StreamWriter::Emit does.
BufferPosition EmitBytesChecked(BufferPosition at, int32_t capacity, FaxThreadState& record,
                                FaxEncodeState& work, const uint8_t* order, uint32_t word, int32_t bytes);

struct WordWriter {
    FaxCodingParams* params;
    FaxThreadState* record;
    FaxEncodeState* work;
    const uint8_t* order;
    bool identity;       // order is the identity: bytes need no translation
    uint8_t* cursor;
    int32_t byteCount;
    int32_t capacity;
    uint64_t gathered;   // the pending bits in the low `count`; above them anything
    int32_t count;       // below 32 between codes

    WordWriter(FaxCodingParams& p, FaxThreadState& r)
        : params(&p),
          record(&r),
          work(&WorkingEncodeState(r)),
          order(work->bitOrderTable),
          identity(work->bitOrderTable == tables::IdentityTable),
          cursor(p.cursor),
          byteCount(p.byteCount),
          capacity(p.bufferCapacity),
          gathered(work->freeBits >= 8 ? 0u : static_cast<uint32_t>(work->bitBuffer) >> work->freeBits),
          count(work->freeBits >= 8 ? 0 : 8 - work->freeBits) {}

    // Emits the whole bytes and leaves the rest in the one-byte form.
    void Store() {
        FlushBytes();
        const uint32_t rest = static_cast<uint32_t>(gathered) & ((1u << count) - 1u);
        work->bitBuffer = static_cast<uint8_t>(rest << (8 - count));
        work->freeBits = static_cast<uint8_t>(8 - count);
        params->cursor = cursor;
        params->byteCount = byteCount;
    }

    // Appends the `length` low bits of `value`, which has no bits above
    // them; `length` is at most 32.
    RAWFAX_FORCE_INLINE void Put(uint32_t value, int32_t length) {
        gathered = (gathered << length) | value;
        count += length;
        if (count >= 32) FlushWord();
    }

    RAWFAX_FORCE_INLINE void FlushWord() {
        count -= 32;
        const uint32_t word = static_cast<uint32_t>(gathered >> count);
        if (capacity - byteCount < 4) {
            EmitBytes(word, 4);
            return;
        }
        if (identity) {
            bits::StoreBigEndian32(cursor, word);
        } else {
            cursor[0] = order[word >> 24];
            cursor[1] = order[(word >> 16) & 0xFF];
            cursor[2] = order[(word >> 8) & 0xFF];
            cursor[3] = order[word & 0xFF];
        }
        cursor += 4;
        byteCount += 4;
    }

    // Emits every whole byte gathered, as StreamWriter would have by now.
    void FlushBytes() {
        if (count >= 8) {
            const int32_t bytes = count / 8;
            count -= 8 * bytes;
            EmitBytes(static_cast<uint32_t>(gathered >> count), bytes);
        }
    }

    // The free bits of the byte being built, 1 to 8.
    int32_t FreeBits() const { return 8 - (count & 7); }

    // The `bytes` low bytes of `word`, the most significant first, each
    // through the capacity test. Out of line, and without the writer's
    // address, so that the coders keep the writer's fields in registers.
    void EmitBytes(uint32_t word, int32_t bytes) {
        const BufferPosition at =
            EmitBytesChecked(BufferPosition{cursor, byteCount}, capacity, *record, *work, order, word, bytes);
        cursor = at.cursor;
        byteCount = at.byteCount;
    }
};

RAWFAX_FORCE_INLINE void PutCode(WordWriter& writer, const CodeEntry& entry) {
    writer.Put(entry.code, entry.length);
}

// The codes of a run, as PutRun writes them; a short run is one code.
RAWFAX_FORCE_INLINE void PutRun(WordWriter& writer, int32_t run, const RunCodeTable& table) {
    if (run <= 63) {
        PutCode(writer, table[run]);
        return;
    }
    while (run >= kRunNeedingLargestMakeUp) {
        PutCode(writer, table[kLargestMakeUpIndex]);
        run -= table[kLargestMakeUpIndex].runLength;
    }
    if (run > 63) {
        const CodeEntry& makeUp = table[kMakeUpBase + run / 64];
        const CodeEntry& terminating = table[run - makeUp.runLength];
        // At most 13 + 12 bits, one accumulator step.
        writer.Put((static_cast<uint32_t>(makeUp.code) << terminating.length) | terminating.code,
                   makeUp.length + terminating.length);
        return;
    }
    PutCode(writer, table[run]);
}

// Fill that byte-aligns the next EOL, as AlignForEOL does.
inline void AlignForEOL(WordWriter& writer) {
    if ((writer.params->modeFlags & kModeAlignedEol) == 0) return;
    const int32_t freeBits = writer.FreeBits();
    if (freeBits == 4) return;
    writer.Put(0, freeBits < 4 ? freeBits + 4 : freeBits - 4);
}

}  // namespace rawfax
