// Q_LoadRawFax: one raw stream from an open file, row by row to the host.
#include <cstring>

#include "decode/byte_source.h"
#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/load_common.h"
#include "rawfax/host_kernel.h"

using namespace rawfax;

// Checks its arguments, then decodes one row at a time into the load's row buffer and hands each
// to the host callback. A decode error or a callback result other than FAX_OK ends the loop early.
extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_LoadRawFax(const FilterLoadRequest* request, int32_t file,
                                           const RawFaxInfo* info, HostBitmap* bitmap,
                                           RowCallback rowCallback, int32_t bitsPerPixel,
                                           intptr_t userData) {
    if (bitsPerPixel != 1) return FAX_ERR_PARAMETER;
    if (request == nullptr || info == nullptr || bitmap == nullptr || rowCallback == nullptr)
        return FAX_ERR_PARAMETER;
    if (CheckLoadGeometry(*info) != FAX_OK) return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;

    FaxCodingParams params = LoadParamsFor(*info);
    DescribeLoadedBitmap(*bitmap, *info);

    RawLoadStream load;
    load.record = record;
    int32_t result = OpenRawLoad(load, *request, file, *info, params);
    if (result == FAX_OK) {
        uint8_t* row = load.row;
        // Rounds up to whole bytes, in 64 bits so that adding 7 to a width near INT32_MAX cannot
        // overflow: 1728 pixels take 216 bytes, 1729 take 217.
        const int32_t bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(info->width) + 7) / 8);
        bool blank = false;
        for (int32_t y = 0; y < params.rows; ++y) {
            // Once the usable data has ended, this row and the rest are blank.
            result = DecodeRowOrBlank(*record, params, row, bytesPerRow, load.state, blank);
            if (result != FAX_OK) break;
            YieldToHost();
            // Every call passes the same buffer, which the next row reuses, so the host must
            // consume the pixels before returning.
            const int32_t delivered = rowCallback(bitmap, row, 1, userData);
            if (delivered != FAX_OK) {
                result = delivered;
                break;
            }
        }
    }
    // Reached even when OpenRawLoad fails, so this call and CloseRawLoad must both cope with a
    // partly opened load.
    result = ReadOutcome(load, file, result);
    CloseRawLoad(load);
    return result;
}
