// Q_CountRawFaxRows: how many rows a raw stream holds, for hosts that do not
// know its height.
#include <cstring>

#include "decode/byte_source.h"
#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/lines_fast.h"
#include "decode/load_common.h"

using namespace rawfax;

namespace {

// The count, reading at most `readBudget` bytes of data (-1: no limit).
int32_t CountRowsWithBudget(const FilterLoadRequest* request, int32_t file, const RawFaxInfo* info,
                            int32_t readBudget, int32_t* rows) {
    if (request == nullptr || info == nullptr || rows == nullptr) return FAX_ERR_PARAMETER;
    *rows = 0;
    RawFaxInfo probe = *info;
    probe.height = 0;
    if (CheckLoadGeometry(probe) != FAX_OK) return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;

    FaxCodingParams params = LoadParamsFor(probe);
    RawLoadStream load;
    load.record = record;
    int32_t result = OpenRawLoad(load, *request, file, probe, params, readBudget);
    if (result == FAX_OK) {
        FaxDecodeState& work = WorkingDecodeState(*record);
        std::memcpy(&work, load.state, sizeof work);
        StreamReader reader(params, *record);
        const bool twoDimensional = IsTwoDimensional(params);
        const size_t bytesPerRow = static_cast<size_t>(work.bytesPerRow);
        int32_t count = 0;
        const int32_t limit = info->height > 0 ? info->height : INT32_MAX;
        // Rows end at the RTC or EOFB, at the end of the data, or at the first
        // line that cannot be decoded: exactly the rows a load would decode.
        // A row the fast path takes is a decoded row that began with no end marker.
        const FastDecodeTables* fast = FastTablesFor(reader);
        while (count < limit) {
            std::memset(load.row, 0, bytesPerRow);
            if (fast != nullptr && (params.scheme == SCHEME_GROUP3
                                        ? FastRowG3(reader, load.row, twoDimensional, *fast)
                                        : FastRowG4(reader, load.row, *fast))) {
                ++count;
                continue;
            }
            bool endMarker = false;
            const int32_t decoded = params.scheme == SCHEME_GROUP3
                                        ? DecodeRowG3(reader, load.row, twoDimensional, &endMarker)
                                        : DecodeLine2D(reader, load.row, work.lineWidth, &endMarker);
            if (decoded != FAX_OK || endMarker) break;
            ++count;
        }
        reader.Store();
        std::memcpy(load.state, &work, sizeof work);
        *rows = count;
    }
    CloseRawLoad(load);
    return result;
}

}  // namespace

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_CountRawFaxRows(const FilterLoadRequest* request, int32_t file,
                                                            const RawFaxInfo* info, int32_t* rows) {
    return CountRowsWithBudget(request, file, info, -1, rows);
}

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_CountRawFaxRowsWithin(const FilterLoadRequest* request, int32_t file,
                                                                  const RawFaxInfo* info, uint32_t byteCount,
                                                                  int32_t* rows) {
    return CountRowsWithBudget(request, file, info, static_cast<int32_t>(byteCount), rows);
}
