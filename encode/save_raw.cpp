// Q_SaveRawFax: the rows a host lends, coded into an open file as one raw
// stream.
#include <cstring>

#include "common/sized_record.h"
#include "encode/encode_stream.h"
#include "encode/rows_changes.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"

using namespace rawfax;

namespace {

constexpr int32_t kFirstWriteBufferSize = 32768;

// What the start callback hands back, kept for the whole save and passed
// back to the host.
struct HostLoan {
    HostBitmap* sourceBitmap = nullptr;
    uint8_t* rowBuffer = nullptr;
    intptr_t hostHandle = 0;
    intptr_t hostValue1 = 0;
};

// The coded line width: the source width, or with SAVEFAX_WIDTH16 that width
// rounded down to a multiple of 16 (which may leave nothing to code).
int32_t CodedWidthFor(int32_t sourceWidth, int32_t flags) {
    return (flags & SAVEFAX_WIDTH16) != 0 ? sourceWidth & ~15 : sourceWidth;
}

FaxCodingParams SaveParamsFor(const HostBitmap& source, int32_t format, int32_t flags) {
    FaxCodingParams params{};
    const FaxScheme s = SchemeForFormat(format);
    params.scheme = s.scheme;
    params.t4Options = s.t4Options;
    params.modeFlags = s.scheme == SCHEME_GROUP3 ? kModeAlignedEol : kModeGroup4;
    params.reservedOptions = 0;
    params.bitsPerPixel = source.bitsPerPixel;
    params.storedBitsPerPixel = source.bitsPerPixel;
    params.width = source.width;
    params.codedWidth = CodedWidthFor(source.width, flags);
    params.rows = source.height;
    params.bitOrder = (flags & SAVEFAX_LSB_FIRST) != 0 ? kBitOrderReversed : kBitOrderAsStored;
    // Entry 0 black means 0 bits are black: complement to make 1 black.
    params.invert = source.colors[0].rgbRed == 0 ? 1 : 0;
    return params;
}

// 32768 bytes, then 1024 less after each failure; null below 1024. The
// record's bufferSize holds the size of the buffer got.
uint8_t* AllocateWriteBuffer(FaxThreadState& record) { return AllocateIoBuffer(record, kFirstWriteBufferSize); }

void ComplementBytes(uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
}

// One save as its entry point was asked for it: what the host passed, the
// flags, and what the options record asks beyond them.
struct SaveJob {
    const FilterSaveRequest* request = nullptr;
    int32_t file = 0;
    HostBitmap* bitmap = nullptr;
    int32_t format = 0;
    intptr_t hostValue1 = 0;
    intptr_t hostValue2 = 0;
    intptr_t hostValue3 = 0;
    int32_t* bytesWritten = nullptr;  // may be null
    int32_t flags = 0;                // SAVEFAX_*
    RowFilterCallback rowFilter = nullptr;
    intptr_t filterUserData = 0;
    uint16_t k = 0;                   // MR's K; 0 keeps the stream's
    bool byteAlign = false;           // Group 4 rows on byte boundaries
};

// Everything between the start and the end callback: buffer, stream, rows,
// finish. Frees what it took on every path.
int32_t SaveRows(const SaveJob& job, FaxThreadState& record, const HostLoan& loan) {
    if (loan.sourceBitmap == nullptr || loan.rowBuffer == nullptr) return FAX_ERR_PARAMETER;
    const HostBitmap& source = *loan.sourceBitmap;
    if (source.width <= 0) return FAX_ERR_PARAMETER;
    FaxCodingParams params = SaveParamsFor(source, job.format, job.flags);
    if (params.codedWidth <= 0) return FAX_ERR_PARAMETER;

    uint8_t* buffer = AllocateWriteBuffer(record);
    if (buffer == nullptr) return FAX_ERR_NO_MEMORY;
    params.bufferCapacity = record.bufferSize;
    params.cursor = buffer;
    params.byteCount = 0;
    record.buffer = buffer;
    record.file = job.file;
    record.bytesWritten = 0;

    FaxEncodeState* state = nullptr;
    int32_t result = StartEncodeStream(&params, &state);
    if (result != FAX_OK) {
        KernelFree(buffer);
        record.buffer = nullptr;
        return result;
    }

    if (job.k != 0 && params.scheme == SCHEME_GROUP3 && (params.t4Options & 1) != 0) {
        state->kFactor = job.k;
        state->rowsUntil1D = static_cast<uint16_t>(job.k - 1);
    }
    const bool alignRows = job.byteAlign && params.scheme == SCHEME_GROUP4;

    // Inversion covers the whole fetched row; the coders take whole rows of
    // the coded width, so that narrow images code every row too.
    const int32_t sourceRowBytes = static_cast<int32_t>((static_cast<int64_t>(source.width) + 7) / 8);
    const int32_t codedRowBytes = static_cast<int32_t>((static_cast<int64_t>(params.codedWidth) + 7) / 8);
    const bool bottomUp = job.bitmap->view == 2;
    const int32_t height = job.bitmap->height;
    for (int32_t i = 0; i < height && result == FAX_OK; ++i) {
        const int32_t rowIndex = bottomUp ? height - 1 - i : i;
        result = job.request->saveRow(job.bitmap, loan.sourceBitmap, loan.rowBuffer, rowIndex, 1,
                                      loan.hostValue1, job.hostValue2, job.hostValue3);
        if (result != FAX_OK) break;
        if (params.invert == 1) ComplementBytes(loan.rowBuffer, sourceRowBytes);
        if (job.rowFilter != nullptr) {
            result = job.rowFilter(loan.sourceBitmap, loan.rowBuffer, job.filterUserData);
            if (result != FAX_OK) break;
        }
        if (alignRows && i != 0) result = AlignEncodeStream(&params, state);
        if (result != FAX_OK) break;
        result = params.scheme == SCHEME_GROUP3
                     ? EncodeRowsG3(&params, loan.rowBuffer, codedRowBytes, state)
                     : EncodeRowsG4(&params, loan.rowBuffer, codedRowBytes, state);
    }

    if (result == FAX_OK) {
        result = FinishEncodeStream(&params, state);
        if (result == FAX_OK && job.bytesWritten != nullptr) *job.bytesWritten = record.bytesWritten;
    }
    KernelFree(state);
    KernelFree(buffer);
    record.buffer = nullptr;
    return result;
}

// The save between the host's start and end callbacks.
int32_t SaveLending(const SaveJob& job) {
    const FilterSaveRequest* request = job.request;
    HostBitmap* bitmap = job.bitmap;
    if (request == nullptr || bitmap == nullptr || request->saveStart == nullptr ||
        request->saveRow == nullptr || request->saveEnd == nullptr)
        return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;

    HostLoan loan;
    loan.hostValue1 = job.hostValue1;
    const int32_t started =
        request->saveStart(bitmap, &loan.sourceBitmap, 1, &loan.hostValue1, &loan.rowBuffer, 1,
                           job.hostValue2, job.hostValue3, &loan.hostHandle);
    int32_t result = started;
    if (started >= 1) result = SaveRows(job, *record, loan);
    const int32_t ended = request->saveEnd(bitmap, &loan.sourceBitmap, &loan.hostValue1, &loan.rowBuffer,
                                           &loan.hostHandle);
    // The host's end of the loan may fail too (its rows, its own file): a
    // save that went well so far ends with that result, not with success.
    if (result == FAX_OK && ended != FAX_OK) result = ended;
    return result;
}

}  // namespace

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_SaveRawFax(const FilterSaveRequest* request, int32_t file,
                                           HostBitmap* bitmap, int32_t bitsPerPixel,
                                           int32_t format, intptr_t hostValue1,
                                           intptr_t hostValue2, intptr_t hostValue3,
                                           int32_t* bytesWritten, int32_t flags,
                                           RowFilterCallback rowFilter,
                                           intptr_t filterUserData) {
    if (bitsPerPixel != 1) return FAX_ERR_PARAMETER;
    SaveJob job{request, file, bitmap, format, hostValue1, hostValue2, hostValue3, bytesWritten};
    job.flags = flags;
    job.rowFilter = rowFilter;
    job.filterUserData = filterUserData;
    return SaveLending(job);
}

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_SaveRawFaxEx(const FilterSaveRequest* request, int32_t file,
                                             HostBitmap* bitmap, int32_t format, intptr_t hostValue1,
                                             intptr_t hostValue2, intptr_t hostValue3,
                                             const RawFaxSaveOptions* options, int32_t* bytesWritten) {
    SaveJob job{request, file, bitmap, format, hostValue1, hostValue2, hostValue3, bytesWritten};
    if (options != nullptr) {
        RawFaxSaveOptions o{sizeof(RawFaxSaveOptions), 0, 0};
        if (!ReadSizedRecord(*options, o) || o.k < 0 || o.k > 65535) return FAX_ERR_PARAMETER;
        job.flags = o.flags & (SAVEFAX_LSB_FIRST | SAVEFAX_WIDTH16);
        job.k = static_cast<uint16_t>(o.k);
        job.byteAlign = (o.flags & RAWFAXSAVE_BYTE_ALIGN) != 0;
    }
    return SaveLending(job);
}
