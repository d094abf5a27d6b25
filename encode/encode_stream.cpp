/*
 * Sets up an encoding stream's state, pads it to a byte boundary on request, and ends it with its
 * closing codes and last buffer write. The start call builds the state in the thread's working
 * area and copies it into a new block; the other two load it from there, code through a
 * StreamWriter and copy it back. The writer must be stored before that copy, or the pending bits
 * would be lost.
 */
#include "encode/encode_stream.h"

#include <cstring>

#include "encode/bit_writer.h"
#include "encode/run_codes.h"
#include "encode/run_scan.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tables/bit_order.h"

namespace rawfax {

namespace {

constexpr int kRtcEols = 6;
constexpr uint16_t kStreamKFactor = 4;

}  // namespace

int32_t StartEncodeStream(FaxCodingParams* params, FaxEncodeState** state) {
    if (params->codedWidth <= 0) return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    const int32_t bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(params->codedWidth) + 7) / 8);
    const bool twoDimensional = IsTwoDimensional(*params);
    const bool lists = KeepsChangeLists(twoDimensional, params->codedWidth);
    // One block holds everything, so one free releases it. With a 40-byte state and 1728 pixels,
    // the row takes 216 bytes, the lists start at 256 and take 2 * 1732 * 4 = 13856, 14112 in all.
    const uint32_t size = lists ? static_cast<uint32_t>(ChangeListsOffset(bytesPerRow) + ChangeListsBytes(params->codedWidth))
                                : static_cast<uint32_t>(sizeof(FaxEncodeState)) +
                                      (twoDimensional ? static_cast<uint32_t>(bytesPerRow) : 0u);
    auto* block = static_cast<unsigned char*>(KernelAlloc(size));
    if (block == nullptr) return FAX_FAILURE;

    FaxEncodeState& work = WorkingEncodeState(*record);
    work.bytesPerRow = bytesPerRow;
    work.lineWidth = params->codedWidth;
    work.bitOrderTable = tables::BitOrderTableFor(params->bitOrder);
    work.referenceLine = twoDimensional ? block + sizeof(FaxEncodeState) : nullptr;
    work.whiteRunTable = ZeroRunTable.data();
    work.blackRunTable = OneRunTable.data();
    work.bitBuffer = 0;
    work.freeBits = 8;
    work.nextLine2D = 0;
    if (work.referenceLine != nullptr) std::memset(work.referenceLine, 0, static_cast<size_t>(bytesPerRow));
    work.kFactor = twoDimensional ? kStreamKFactor : 0;
    // The first row is one-dimensional, then three two-dimensional rows count this down to 0.
    work.rowsUntil1D = twoDimensional ? static_cast<uint16_t>(kStreamKFactor - 1) : 0;
    work.writeFailed = 0;

    if (lists) {
        // The all-white reference line has no changes.
        auto* reference = reinterpret_cast<int32_t*>(block + ChangeListsOffset(bytesPerRow));
        // Only the reference list needs filling: the row coders build the second list before
        // reading it.
        for (int32_t i = 0; i < kChangePositionSentinels; ++i) reference[i] = params->codedWidth;
    }

    auto* object = reinterpret_cast<FaxEncodeState*>(block);
    StoreEncodeState(*record, *object, EncodeStateFields::All);
    *state = object;
    return FAX_OK;
}

int32_t AlignEncodeStream(FaxCodingParams* params, FaxEncodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    LoadEncodeState(*record, *state, EncodeStateFields::Leading);
    StreamWriter writer(*params, *record);
    // With 8 bits free nothing is pending, and EmitPartial would add a whole zero byte.
    if (writer.FreeBits() != 8) writer.EmitPartial();
    writer.Store();
    const int32_t result = WorkingEncodeState(*record).writeFailed != 0 ? FAX_ERR_WRITE : FAX_OK;
    StoreEncodeState(*record, *state, EncodeStateFields::Leading);
    return result;
}

int32_t FinishEncodeStream(FaxCodingParams* params, FaxEncodeState* state) {
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_FAILURE;
    LoadEncodeState(*record, *state, EncodeStateFields::Leading);
    StreamWriter writer(*params, *record);
    if (params->scheme == SCHEME_GROUP3) {
        const bool tagged = (params->t4Options & 1) != 0;
        for (int i = 0; i < kRtcEols; ++i) {
            // With aligned EOLs, a tag bit leaves 7 bits free, so 3 fill bits precede the next
            // EOL.
            AlignForEOL(writer);
            PutCode(writer, EolCode);
            if (tagged) writer.Put(1, 1);
        }
        if (writer.FreeBits() != 8) writer.EmitPartial();
    } else {
        // Our choice, not the standard's: the fill goes before the EOFB, so
        // that it starts on a byte boundary (libtiff writes it right after
        // the last code and pads after it).
        if (writer.FreeBits() != 8) writer.EmitPartial();
        // Two 12-bit EOLs make exactly three bytes, 00 10 01 before bit-order translation, so
        // nothing is left pending.
        PutCode(writer, EolCode);
        PutCode(writer, EolCode);
    }
    // Must precede the final write, which takes its count from params; done later, it would also
    // undo the cursor reset.
    writer.Store();

    FaxEncodeState& work = WorkingEncodeState(*record);
    params->cursor = record->buffer;
    WriteBufferBytes(*record, work, params->byteCount);
    const int32_t result = work.writeFailed != 0 ? FAX_ERR_WRITE : FAX_OK;
    StoreEncodeState(*record, *state, EncodeStateFields::Leading);
    return result;
}

}  // namespace rawfax
