/*
 * Shared steps for loading raw fax data: checking the size, deriving coding parameters, setting up
 * buffers and decode state, and decoding a row at a time. OpenRawLoad gathers the resources
 * through TakeLoadResources and starts the stream, and CloseRawLoad gives them back. The thread
 * record carries the read buffer and file in between. ReadOutcome looks at that record, so it has
 * to run before CloseRawLoad clears the buffer pointer.
 */
#include "decode/load_common.h"

#include <cstring>

#include "decode/byte_source.h"
#include "decode/decode_tables.h"
#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "rawfax/host_kernel.h"

namespace rawfax {

int32_t CheckLoadGeometry(const RawFaxInfo& info) {
    if (!LoadableWidth(info.width) || info.height < 0) return FAX_ERR_PARAMETER;
    const FaxScheme s = SchemeForFormat(info.format);
    // Group 4, or bit 0 of the T.4 options, means lines coded against a reference line, which have
    // a width limit of their own.
    const bool twoDimensional = s.scheme == SCHEME_GROUP4 || (s.t4Options & 1) != 0;
    if (twoDimensional && info.width > kMaxTwoDimensionalWidth) return FAX_ERR_PARAMETER;
    return FAX_OK;
}

FaxCodingParams LoadParamsFor(const RawFaxInfo& info) {
    FaxCodingParams params{};
    const FaxScheme s = SchemeForFormat(info.format);
    params.scheme = s.scheme;
    params.t4Options = s.t4Options;
    params.width = info.width;
    params.rows = info.height;
    params.bitsPerPixel = info.bitsPerPixel;
    params.storedBitsPerPixel = info.bitsPerPixel;
    params.codedWidth = info.width;
    params.reservedOptions = 0;
    params.bitOrder = (info.flags & RAWFAX_LSB_FIRST) != 0 ? kBitOrderReversed : kBitOrderAsStored;
    params.invert = (info.flags & RAWFAX_INVERTED) != 0 ? 1 : 0;
    // FastTablesFor compares these flags for equality, so one extra bit here makes it return null.
    params.modeFlags = s.scheme == SCHEME_GROUP4 ? kModeGroup4 : 0;
    params.byteCount = 0;
    params.cursor = nullptr;
    return params;
}

void DescribeLoadedBitmap(HostBitmap& bitmap, const RawFaxInfo& info) {
    bitmap.xResolution = info.xResolution;
    bitmap.yResolution = info.yResolution;
    bitmap.view = (info.flags & RAWFAX_VIEW0) != 0 ? 0 : 2;
    const FaxRgbQuad black{0, 0, 0, 0};
    const FaxRgbQuad white{255, 255, 255, 0};
    // Decoding starts from zeroed, white rows, so entry 0 is white unless RAWFAX_INVERTED swaps
    // the pair.
    const bool inverted = (info.flags & RAWFAX_INVERTED) != 0;
    bitmap.colors[0] = inverted ? black : white;
    bitmap.colors[1] = inverted ? white : black;
    KernelBitmapColorsChanged(&bitmap);
    FaxBitmapInfoHeader& h = bitmap.infoHeader;
    h.biSize = 40;
    h.biCompression = 0;
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    h.biBitCount = 1;
    h.biPlanes = 1;
}

uint8_t* AllocateReadBuffer(FaxThreadState& record, int32_t requestSize) {
    return AllocateIoBuffer(record, requestSize > 0 ? requestSize : kMinReadBufferSize);
}

// Takes the tables, the read buffer and the row in that order; a failure undoes the earlier steps
// before returning, so the caller has nothing to give back.
int32_t TakeLoadResources(RawLoadStream& load, const FilterLoadRequest& request, int32_t file,
                          uint32_t rowBytes) {
    FaxThreadState& record = *load.record;
    const int32_t tables = AcquireDecodeTables();
    if (tables != FAX_OK) return tables;
    load.readBuffer = AllocateReadBuffer(record, request.bufferSize);
    if (load.readBuffer == nullptr) {
        ReleaseDecodeTables();
        return FAX_ERR_NO_MEMORY;
    }
    load.row = static_cast<uint8_t*>(KernelAlloc(rowBytes));
    if (load.row == nullptr) {
        KernelFree(load.readBuffer);
        load.readBuffer = nullptr;
        ReleaseDecodeTables();
        return FAX_ERR_NO_MEMORY;
    }
    // Set only once everything is held, so that CloseRawLoad after a failure here does not release
    // the tables a second time.
    load.tablesHeld = true;
    record.buffer = load.readBuffer;
    record.file = file;
    return FAX_OK;
}

// When StartDecodeStream fails, the tables and both buffers are still held, and CloseRawLoad must
// follow.
int32_t OpenRawLoad(RawLoadStream& load, const FilterLoadRequest& request, int32_t file,
                    const RawFaxInfo& info, FaxCodingParams& params, int32_t readBudget) {
    const int32_t taken = TakeLoadResources(load, request, file, static_cast<uint32_t>(info.width) + 8);
    if (taken != FAX_OK) return taken;
    KernelSeek(file, info.dataOffset, 0);
    params.byteCount = 0;
    load.record->readBudget = readBudget;
    return StartDecodeStream(&params, &load.state);
}

void CloseRawLoad(RawLoadStream& load) {
    FreeDecodeStream(load.state);
    load.state = nullptr;
    if (load.tablesHeld) ReleaseDecodeTables();
    load.tablesHeld = false;
    KernelFree(load.row);
    KernelFree(load.readBuffer);
    load.row = load.readBuffer = nullptr;
    // The record pointed at the read buffer just freed.
    if (load.record != nullptr) load.record->buffer = nullptr;
}

// Turns success into FAX_ERR_OPEN_READ when the record's file is no longer the one the load stored
// there; an earlier error passes through unchanged.
int32_t ReadOutcome(const RawLoadStream& load, int32_t file, int32_t result) {
    if (result == FAX_OK && load.record != nullptr && load.record->buffer != nullptr && load.record->file != file)
        return FAX_ERR_OPEN_READ;
    return result;
}

void YieldToHost() {
    // Stops at the first zero; the cap keeps a steady stream of nonzero results from holding the
    // load here.
    for (int calls = 0; calls < kMaxYieldCalls; ++calls)
        if (KernelYield(0) == 0) break;
}

// `blank` must start false and persists across rows: once the data ends or an early EOL turns up,
// this row and all later ones come out zeroed with FAX_OK, without calling the decoder again.
// Other errors are returned and leave `blank` false.
int32_t DecodeRowOrBlank(FaxThreadState& record, FaxCodingParams& params, uint8_t* row, int32_t bytesPerRow,
                         FaxDecodeState* state, bool& blank) {
    if (!blank) {
        const int32_t decoded = params.scheme == SCHEME_GROUP3
                                    ? DecodeRowsG3(record, &params, row, bytesPerRow, state)
                                    : DecodeRowsG4(record, &params, row, bytesPerRow, state);
        if (decoded != FAX_ERR_DATA_END && decoded != FAX_ERR_EARLY_EOL) return decoded;
        blank = true;
    }
    // Also wipes pixels painted before the line broke off.
    std::memset(row, 0, static_cast<size_t>(bytesPerRow));
    return FAX_OK;
}

}  // namespace rawfax
