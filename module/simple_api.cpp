// The one-call interface: a host of the library's own, over memory handles
// of the stand-in kernel, that lends and takes rows through the loaders'
// and the saver's callbacks. Every call has its own records; nothing here
// outlives a call.
#include "rawfax/simple.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/sized_record.h"
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "common/end_code.h"
#include "common/geometry.h"
#include "common/row_lending.h"

namespace rawfax::simple {
namespace {

// Used both by CheckDecodeArguments and by rawfax_decode when it sizes its block; the two must
// agree, or the block would not fit the rows the loader delivers.
constexpr int32_t kDefaultColumns = 1728;
constexpr int32_t kReadBufferSize = 65536;
// Only Encode applies this bound; decoding accepts a larger positive k.
constexpr int32_t kLargestK = 65535;

// Widening before the addition keeps a width near INT32_MAX from overflowing. 1728 pixels give 216
// bytes and 1729 give 217. A negative width turns into a huge value, so callers have to rule it
// out.
size_t Stride(int32_t width) { return (static_cast<size_t>(width) + 7) / 8; }

// Keeps the pixels of a row's last byte and clears the padding. Width 1730 leaves 2 pixels there,
// so 0xFF is shifted by 6 and cut to 0xC0. A multiple of 8 needs its own case, since a shift by 8
// would leave a mask of 0.
uint8_t LastByteMask(int32_t width) {
    return static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
}

// Where decoded rows go: a block that grows (allocating calls), the
// caller's buffer, or nowhere (counting). Rows past a fixed buffer are
// counted but not kept, so that the caller learns the size it needs.
struct RowSink {
    int32_t width = 0;
    size_t stride = 0;
    bool complement = false;  // set from the loader's palette and BlackIs1
    bool blackIs1 = false;
    bool grows = false;
    // Belongs to whoever set up the sink, not to the sink: it has no destructor, and in a growing
    // sink TakeRows may move the block, so read the pointer only after decoding.
    uint8_t* buffer = nullptr;
    size_t capacity = 0;
    // Counts the rows delivered, including those not stored, and is also the index of the next row
    // to write. It is 64-bit so that Decode can detect a count beyond INT32_MAX.
    int64_t rows = 0;
    // Set once a row finds no room and not cleared again; a counting sink sets it on its first
    // row.
    bool overflow = false;
};

// Row callback for the loader: appends a batch after the rows already taken. userData is the
// RowSink pointer that Load passed through as an integer.
int32_t TakeRows(HostBitmap* host, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* sink = reinterpret_cast<RowSink*>(userData);
    // The loader's palette says which bit value it gives black.
    const bool loaderBlackIs1 = host->colors[0].rgbRed != 0;
    // Rows are inverted only when the two conventions differ; if both call 1 black, or both call 0
    // black, they are copied as they are.
    const bool complement = loaderBlackIs1 != sink->blackIs1;
    const uint8_t mask = LastByteMask(sink->width);
    for (int32_t r = 0; r < rowCount; ++r, ++sink->rows) {
        const size_t at = static_cast<size_t>(sink->rows) * sink->stride;
        // Capacity starts at 65536 bytes and doubles. With 216-byte rows, 303 rows fill 65448
        // bytes; the next would end at 65664, so the block grows to 131072.
        if (sink->grows && at + sink->stride > sink->capacity) {
            size_t grown = sink->capacity < 65536 ? 65536 : sink->capacity * 2;
            while (grown < at + sink->stride) grown *= 2;
            // On failure realloc leaves the old block alone, and it stays in sink->buffer for
            // rawfax_decode to free.
            void* moved = std::realloc(sink->buffer, grown);
            if (moved == nullptr) return FAX_ERR_NO_MEMORY;
            sink->buffer = static_cast<uint8_t*>(moved);
            sink->capacity = grown;
        }
        // No room is not an error here: the row is skipped, the loop still advances the count, and
        // FAX_OK lets the loader carry on to the end.
        if (sink->buffer == nullptr || at + sink->stride > sink->capacity) {
            sink->overflow = true;
            continue;
        }
        // The source advances by the host's row size and the target by the sink's packed stride,
        // so the two need not be equal.
        const uint8_t* from = rows + static_cast<size_t>(r) * static_cast<size_t>(host->bytesPerRow);
        uint8_t* to = sink->buffer + at;
        if (complement)
            for (size_t i = 0; i < sink->stride; ++i) to[i] = static_cast<uint8_t>(~from[i]);
        else
            std::memcpy(to, from, sink->stride);
        // Has to follow the copy, because inverting turns zero padding bits into ones.
        to[sink->stride - 1] &= mask;
    }
    return FAX_OK;
}

// For the trial decodes of ChooseTagging, which compare load reports and need no pixels.
int32_t DiscardRows(HostBitmap*, uint8_t*, int32_t, intptr_t) { return FAX_OK; }

// One decode's settings in the form the loader takes them. CheckDecodeArguments fills it,
// ChooseTagging may add a flag, and Load reads it.
struct Framing {
    RawFaxInfo info{};
    RawFaxOptions options{};
    bool strict = false;
};

// The caller's parameters as far as their size covers, over the defaults of
// RAWFAX_DECODE_PARAMS_INIT; null for none or a record that cannot be read.
const rawfax_decode_params* TakeDecodeParams(const rawfax_decode_params* given, rawfax_decode_params& taken) {
    taken = RAWFAX_DECODE_PARAMS_INIT;
    // The result points into the caller's own variable, so `taken` must live as long as the
    // returned pointer is used.
    return given != nullptr && ReadSizedRecord(*given, taken) ? &taken : nullptr;
}

// A report is optional, but one too short to hold its own size is refused before any decoding is
// done.
bool ReportUsable(const rawfax_report* report) {
    return report == nullptr || report->size >= kLeastRecordSize;
}

// Validates the caller's parameters and translates them into the loader's records. It accepts a
// null params, so a record that TakeDecodeParams rejected ends here as RAWFAX_ERR_PARAMETER. The
// framing is complete only when the result is RAWFAX_OK.
int CheckDecodeArguments(const void* data, size_t size, const rawfax_decode_params* params, Framing& framing) {
    if (params == nullptr) return RAWFAX_ERR_PARAMETER;
    // Null data with size 0 passes as an empty stream; Load supplies a valid pointer for it.
    if (data == nullptr && size != 0) return RAWFAX_ERR_PARAMETER;
    // Memory handles read up to 2 GB less a byte.
    if (size > static_cast<size_t>(INT32_MAX)) return RAWFAX_ERR_PARAMETER;
    const int32_t columns = params->columns == 0 ? kDefaultColumns : params->columns;
    if (!LoadableWidth(columns) || params->rows < 0 || params->damaged_rows_before_error < 0)
        return RAWFAX_ERR_PARAMETER;
    const uint32_t known = RAWFAX_END_OF_LINE | RAWFAX_ENCODED_BYTE_ALIGN | RAWFAX_NO_END_OF_BLOCK |
                           RAWFAX_BLACK_IS_1 | RAWFAX_LSB_FIRST | RAWFAX_WORD_ALIGN | RAWFAX_STRICT;
    // Refusing unknown bits tells a caller that a flag has no effect here, instead of ignoring it
    // silently.
    if ((params->flags & ~known) != 0) return RAWFAX_ERR_PARAMETER;
    const uint32_t flags = params->flags;
    RawFaxInfo& info = framing.info;
    // The sign of k alone picks the format: -1 gives Group 4, 0 one-dimensional, and 4 mixed rows.
    info.format = params->k < 0 ? FORMAT_FAX_G4 : params->k == 0 ? FORMAT_FAX_G3_1D : FORMAT_FAX_G3_2D;
    info.width = columns;
    info.height = params->rows;
    info.bitsPerPixel = 1;
    // Only the bit order travels in the info flags; alignment and EOL settings go into the
    // options, and BlackIs1 goes to the RowSink in Decode.
    info.flags = RAWFAX_VIEW0 | ((flags & RAWFAX_LSB_FIRST) != 0 ? RAWFAX_LSB_FIRST : 0);
    RawFaxOptions& o = framing.options;
    o.size = sizeof o;
    o.flags = RAWFAXOPT_USE_K;
    if ((flags & RAWFAX_END_OF_LINE) != 0) o.flags |= RAWFAXOPT_END_OF_LINE;
    if ((flags & RAWFAX_ENCODED_BYTE_ALIGN) != 0) o.flags |= RAWFAXOPT_BYTE_ALIGN;
    if ((flags & RAWFAX_WORD_ALIGN) != 0) o.flags |= RAWFAXOPT_WORD_ALIGN;
    // Without a height the image is as long as the data.
    if (params->rows == 0) o.flags |= RAWFAXOPT_TO_END;
    framing.strict = (flags & RAWFAX_STRICT) != 0;
    // Strict is also kept in the framing, because Decode checks the report for a damaged row after
    // the load.
    if (!framing.strict) o.flags |= RAWFAXOPT_GO_ON;
    o.k = params->k;
    o.damagedRowsBeforeError = params->damaged_rows_before_error;
    return RAWFAX_OK;
}

// Runs the loader once over the data, with a fresh handle, bitmap and request, and closes the
// handle whatever the loader returns. One Decode may call it three times: two trials and the real
// pass. The sink may be null when the callback ignores its user data.
int32_t Load(const void* data, size_t size, const Framing& framing, RawFaxLoadReport& report, RowCallback callback,
             RowSink* sink) {
    static const uint8_t kNothing = 0;
    const int32_t file = KernelOpenMemory(data != nullptr ? data : &kNothing, static_cast<uint32_t>(size));
    if (file < 0) return FAX_ERR_NO_MEMORY;
    HostBitmap bitmap{};
    bitmap.width = framing.info.width;
    bitmap.height = framing.info.height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = static_cast<int32_t>(Stride(framing.info.width));
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    report = RawFaxLoadReport{};
    // Must be set before the call, since the loader fills a report only as far as its size covers.
    report.size = sizeof report;
    const int32_t result = Q_LoadRawFaxEx(&request, file, &framing.info, &framing.options, &report, &bitmap,
                                          callback, 1, reinterpret_cast<intptr_t>(sink));
    KernelClose(file);
    return result;
}

// Mixed rows without EOLs come with tag bits or, from some encoders,
// without; the framing under which the data decodes better is taken.
void ChooseTagging(const void* data, size_t size, Framing& framing) {
    // The question arises only for k above 0 without EOLs; other streams skip both trial decodes.
    if (framing.options.k <= 0 || (framing.options.flags & RAWFAXOPT_END_OF_LINE) != 0) return;
    Framing tagged = framing, untagged = framing;
    // The trials work on copies and run over the whole data past damage, so both framings are
    // judged on the same input. These two flags do not reach the caller's framing.
    for (Framing* f : {&tagged, &untagged}) f->options.flags |= RAWFAXOPT_GO_ON | RAWFAXOPT_TO_END;
    untagged.options.flags |= RAWFAXOPT_UNTAGGED;
    RawFaxLoadReport a{}, b{};
    // A failed tagged trial still enters the comparison, with no clean rows, whereas a failed
    // untagged one ends the choice and leaves the framing tagged.
    if (Load(data, size, tagged, a, DiscardRows, nullptr) != FAX_OK) a.rowsClean = 0;
    if (Load(data, size, untagged, b, DiscardRows, nullptr) != FAX_OK) return;
    const bool aDamaged = a.firstDamagedRow >= 0, bDamaged = b.firstDamagedRow >= 0;
    bool better;
    // The tests go from strongest to weakest: no damage, more clean rows, an end code, more coded
    // bytes used. If neither is damaged and the clean rows are 100 tagged against 120 untagged,
    // untagged wins. The comparisons are strict, so a full tie stays tagged.
    if (aDamaged != bDamaged) better = !bDamaged;
    else if (a.rowsClean != b.rowsClean) better = b.rowsClean > a.rowsClean;
    else if (a.endCodeFound != b.endCodeFound) better = b.endCodeFound > a.endCodeFound;
    else better = b.codedBytesUsed > a.codedBytesUsed;
    if (better) framing.options.flags |= RAWFAXOPT_UNTAGGED;
}

// The row count comes from the sink, which saw each row delivered; the other values come from the
// loader's report. A local record is filled first, so that no more is written to the caller's than
// its size covers.
void FillReport(const RawFaxLoadReport& from, int64_t rows, rawfax_report* report) {
    if (report == nullptr) return;
    rawfax_report full{};
    full.rows = static_cast<int32_t>(rows);
    full.rows_clean = from.rowsClean;
    full.damaged_rows = from.damagedRows;
    full.first_damaged_row = from.firstDamagedRow;
    full.damage = from.damage;
    full.end_code_found = from.endCodeFound;
    full.coded_bytes_used = from.codedBytesUsed;
    WriteSizedRecord(*report, full, {{offsetof(rawfax_report, coded_bytes_used), sizeof full.coded_bytes_used}});
}

// Decodes into the sink; the result once the rows are known, with the
// report filled.
int Decode(const void* data, size_t size, const rawfax_decode_params* params, RowSink& sink,
           rawfax_report* report) {
    Framing framing;
    int result = CheckDecodeArguments(data, size, params, framing);
    if (result != RAWFAX_OK) return result;
    // Must come after the argument check, which fills the framing, and before the real load, which
    // uses the chosen flag.
    ChooseTagging(data, size, framing);
    sink.width = framing.info.width;
    sink.stride = Stride(framing.info.width);
    sink.blackIs1 = (params->flags & RAWFAX_BLACK_IS_1) != 0;
    RawFaxLoadReport loaded{};
    result = Load(data, size, framing, loaded, TakeRows, &sink);
    if (result != FAX_OK) return result;
    // Filled before the tests below, so a caller whose decode fails as strict or without rows can
    // still read where and why.
    FillReport(loaded, sink.rows, report);
    // A damaged row with no recorded reason is reported as a bad code, so strict decoding cannot
    // return success for it.
    if (framing.strict && loaded.firstDamagedRow >= 0)
        return loaded.damage != FAX_OK ? loaded.damage : RAWFAX_ERR_BAD_CODE;
    // No rows is an error only without an end code: a stream that holds just its end code is a
    // valid image of height 0.
    if (params->rows == 0 && sink.rows == 0 && loaded.endCodeFound == 0) return RAWFAX_ERR_NO_ROWS;
    // SetImage and rawfax_decode_size narrow the count to 32 bits and rely on this limit.
    if (sink.rows > INT32_MAX) return RAWFAX_ERR_PARAMETER;
    return RAWFAX_OK;
}

// An image record must reach its data: without it the pixels have nowhere
// to go, or nothing to come from.
bool ImageRecordUsable(const rawfax_image* image) {
    // Measured up to the end of data and not by sizeof, so fields added later would not shut out
    // older callers. With 8-byte pointers the least size is 24: four 4-byte fields and the
    // pointer.
    return image != nullptr && image->size >= offsetof(rawfax_image, data) + sizeof image->data;
}

// Leaves image->size as the caller set it. The stride is always the packed one, as the sink stores
// rows without gaps.
void SetImage(rawfax_image* image, int32_t width, int64_t rows, uint8_t* data) {
    image->width = width;
    image->height = static_cast<int32_t>(rows);
    image->stride = static_cast<int32_t>(Stride(width));
    image->data = data;
}

// Rows lent to the saver, complemented when the image's black is 0.
struct RowLender {
    const rawfax_image* image;
    bool complement;
    HostBitmap host;
    // Scratch space of one packed row, allocated and freed by Encode.
    uint8_t* row;
    // Uses the image's own stride, which may be wider than the packed row; multiplying in size_t
    // avoids 32-bit overflow on large images.
    const uint8_t* Row(int32_t index) const {
        return image->data + static_cast<size_t>(index) * static_cast<size_t>(image->stride);
    }
};

// Checks the image, lets the saver pull its rows into a memory file, then copies the coded bytes
// into a malloc block for the caller. The outputs are cleared first, so any later failure leaves
// them null and 0.
int Encode(const rawfax_image* image, const rawfax_encode_params* params, void** coded, size_t* codedSize) {
    if (coded == nullptr || codedSize == nullptr) return RAWFAX_ERR_PARAMETER;
    *coded = nullptr;
    *codedSize = 0;
    if (!ImageRecordUsable(image)) return RAWFAX_ERR_PARAMETER;
    rawfax_encode_params taken = RAWFAX_ENCODE_PARAMS_INIT;
    if (params != nullptr && !ReadSizedRecord(*params, taken)) return RAWFAX_ERR_PARAMETER;
    // From here params is non-null and complete: the defaults overlaid with what the caller's
    // record covers.
    params = &taken;
    // The flags that only decoding knows, such as RAWFAX_STRICT and RAWFAX_WORD_ALIGN, are errors
    // here.
    const uint32_t known = RAWFAX_ENCODED_BYTE_ALIGN | RAWFAX_NO_END_OF_BLOCK | RAWFAX_BLACK_IS_1 | RAWFAX_LSB_FIRST;
    if ((params->flags & ~known) != 0 || params->k > kLargestK) return RAWFAX_ERR_PARAMETER;
    // Null data is accepted for a height of 0, where there is no row to read. The stride is
    // compared as 64-bit, so a negative one fails.
    if (!LoadableWidth(image->width) || image->height < 0 ||
        image->stride < static_cast<int64_t>(Stride(image->width)) || (image->height > 0 && image->data == nullptr))
        return RAWFAX_ERR_PARAMETER;
    const int32_t format = params->k < 0 ? FORMAT_FAX_G4 : params->k == 0 ? FORMAT_FAX_G3_1D : FORMAT_FAX_G3_2D;
    const bool lsbFirst = (params->flags & RAWFAX_LSB_FIRST) != 0;

    void* row = std::malloc(Stride(image->width));
    if (row == nullptr) return RAWFAX_ERR_NO_MEMORY;
    RowLender lender{image, (params->flags & RAWFAX_BLACK_IS_1) == 0, HostBitmap{}, static_cast<uint8_t*>(row)};
    FilterSaveRequest request = lending::LendingRequest(lender, image->width, image->height, format);
    HostBitmap& host = lender.host;
    RawFaxSaveOptions options{};
    options.size = sizeof options;
    options.flags = (lsbFirst ? SAVEFAX_LSB_FIRST : 0) |
                    ((params->flags & RAWFAX_ENCODED_BYTE_ALIGN) != 0 ? RAWFAXSAVE_BYTE_ALIGN : 0);
    // K matters only to mixed coding; MH and MMR pass 0.
    options.k = params->k > 0 ? params->k : 0;

    const int32_t file = KernelCreateMemory();
    if (file < 0) {
        std::free(row);
        return RAWFAX_ERR_NO_MEMORY;
    }
    int result = Q_SaveRawFaxEx(&request, file, &host, format, 0, request.hostValue2, 0, &options, nullptr);
    std::free(row);
    if (result == FAX_OK) {
        uint32_t written = 0;
        const uint8_t* bytes = KernelMemoryData(file, &written);
        size_t keep = written;
        uint8_t lastMask = 0xFF;
        // The end code can start inside a byte. Then keep counts that byte as well, and lastMask
        // clears the bits from the end code on; a mask of 0xE0, for example, keeps the first three
        // bits of an MSB-first byte.
        if ((params->flags & RAWFAX_NO_END_OF_BLOCK) != 0 &&
            !EndCodeStart(bytes, written, format, lsbFirst, keep, lastMask))
            result = FAX_FAILURE;  // the saver always closes its data
        // Asks for at least one byte, so that a null result means lack of memory and an empty
        // stream still gives the caller a block to free.
        void* out = result == FAX_OK ? std::malloc(keep > 0 ? keep : 1) : nullptr;
        if (result == FAX_OK && out == nullptr) result = RAWFAX_ERR_NO_MEMORY;
        if (out != nullptr) {
            if (keep > 0) {
                std::memcpy(out, bytes, keep);
                static_cast<uint8_t*>(out)[keep - 1] &= lastMask;
            }
            *coded = out;
            *codedSize = keep;
        }
    }
    // Closed only after the copy above, because the bytes belong to the memory file.
    KernelClose(file);
    return result;
}

}  // namespace
}  // namespace rawfax::simple

using namespace rawfax::simple;

extern "C" {

// Uses one block of the exact size when the height is given, otherwise a growing sink. Parameters
// that cannot be read take the second path too, and Decode then refuses them before anything is
// allocated.
int RAWFAX_CALL rawfax_decode(const void* data, size_t size, const rawfax_decode_params* params,
                              rawfax_image* image, rawfax_report* report) {
    if (!ImageRecordUsable(image) || !ReportUsable(report)) return RAWFAX_ERR_PARAMETER;
    image->data = nullptr;
    rawfax_decode_params taken;
    params = TakeDecodeParams(params, taken);
    RowSink sink;
    if (params != nullptr && params->rows > 0) {
        // The height is known: one block, and blank rows where data is missing.
        const size_t stride = Stride(params->columns == 0 ? kDefaultColumns : params->columns);
        const size_t rows = static_cast<size_t>(params->rows);
        // Bad columns or a product that overflows allocate nothing here. Decode reports the bad
        // columns, and rows without a buffer set overflow, which ends as RAWFAX_ERR_NO_MEMORY. For
        // 1728 by 2200 the block is 216 * 2200 = 475200 bytes.
        if (params->columns >= 0 && stride > 0 && rows <= SIZE_MAX / stride) {
            sink.capacity = rows * stride;
            sink.buffer = static_cast<uint8_t*>(std::malloc(sink.capacity));
            if (sink.buffer == nullptr) return RAWFAX_ERR_NO_MEMORY;
        }
    } else {
        sink.grows = true;
    }
    const int result = Decode(data, size, params, sink, report);
    // The sink's block is still owned here, so each failure has to free it; freeing null is
    // harmless.
    if (result != RAWFAX_OK || sink.overflow) {
        std::free(sink.buffer);
        return result != RAWFAX_OK ? result : RAWFAX_ERR_NO_MEMORY;
    }
    // Ownership of the block passes to the caller. A growing sink that received no row leaves data
    // null with height 0, and that is still a success.
    SetImage(image, sink.width, sink.rows, sink.buffer);
    return RAWFAX_OK;
}

// With a height given, only the parameters are checked and the coded bytes are not read, so
// success says nothing about whether they decode.
int RAWFAX_CALL rawfax_decode_size(const void* data, size_t size, const rawfax_decode_params* params, size_t* bytes,
                                   int32_t* width, int32_t* height) {
    rawfax_decode_params taken;
    params = TakeDecodeParams(params, taken);
    Framing framing;
    const int checked = CheckDecodeArguments(data, size, params, framing);
    if (checked != RAWFAX_OK) return checked;
    int64_t rows = params->rows;
    if (rows == 0) {
        // A default sink neither grows nor has a buffer, so rows are counted and dropped; its
        // overflow flag is expected and ignored.
        RowSink sink;
        const int result = Decode(data, size, params, sink, nullptr);
        if (result != RAWFAX_OK) return result;
        rows = sink.rows;
    }
    const size_t stride = Stride(framing.info.width);
    // Dividing tests the product without computing it; the stride is above 0 because the width was
    // checked.
    if (static_cast<uint64_t>(rows) > SIZE_MAX / stride) return RAWFAX_ERR_PARAMETER;
    if (bytes != nullptr) *bytes = static_cast<size_t>(rows) * stride;
    if (width != nullptr) *width = framing.info.width;
    if (height != nullptr) *height = static_cast<int32_t>(rows);
    return RAWFAX_OK;
}

int RAWFAX_CALL rawfax_decode_into(const void* data, size_t size, const rawfax_decode_params* params, void* buffer,
                                   size_t capacity, rawfax_image* image, rawfax_report* report) {
    // A null buffer with capacity 0 is allowed and works as a size query: if there are rows, the
    // call ends in RAWFAX_ERR_BUFFER_SIZE with the geometry filled in.
    if (!ImageRecordUsable(image) || !ReportUsable(report) || (buffer == nullptr && capacity != 0))
        return RAWFAX_ERR_PARAMETER;
    rawfax_decode_params taken;
    params = TakeDecodeParams(params, taken);
    RowSink sink;
    sink.buffer = static_cast<uint8_t*>(buffer);
    sink.capacity = capacity;
    const int result = Decode(data, size, params, sink, report);
    if (result != RAWFAX_OK) return result;
    // Filled in before overflow is looked at, so a caller can allocate height * stride bytes and
    // try again. The rows that did fit are already in the buffer.
    SetImage(image, sink.width, sink.rows, static_cast<uint8_t*>(buffer));
    return sink.overflow ? RAWFAX_ERR_BUFFER_SIZE : RAWFAX_OK;
}

int RAWFAX_CALL rawfax_encode(const rawfax_image* image, const rawfax_encode_params* params, void** coded,
                              size_t* coded_size) {
    return Encode(image, params, coded, coded_size);
}

// Pairs with the malloc and realloc used here. Blocks must come back through this function, since
// a caller may be linked to a different C runtime with its own heap.
void RAWFAX_CALL rawfax_free(void* block) { std::free(block); }

// Also covers codes that the loader and the saver return unchanged, such as FAX_ERR_WRITE, which
// have no RAWFAX_ERR_ name. The texts are string literals, so there is nothing to free.
const char* RAWFAX_CALL rawfax_result_text(int result) {
    switch (result) {
        case RAWFAX_OK: return "success";
        case FAX_FAILURE: return "the operation failed";
        case RAWFAX_ERR_NO_MEMORY: return "out of memory";
        case FAX_ERR_OPEN_READ: return "the data cannot be opened for reading";
        case RAWFAX_ERR_PARAMETER: return "unusable parameters or image geometry";
        case FAX_ERR_OPEN_WRITE: return "the output cannot be created";
        case FAX_ERR_BITS_PER_PIXEL: return "the image is not one bit per pixel";
        case RAWFAX_ERR_DATA_END: return "the coded data ends inside a row";
        case RAWFAX_ERR_EARLY_EOL: return "an EOL comes inside a row";
        case RAWFAX_ERR_BAD_CODE: return "the coded data holds an invalid code";
        case FAX_ERR_WRITE: return "writing the coded data failed";
        case RAWFAX_ERR_BUFFER_SIZE: return "the buffer is smaller than the image";
        case RAWFAX_ERR_NO_ROWS: return "no row could be decoded (do the parameters describe the data?)";
        default: return "unknown result";
    }
}

}  // extern "C"
