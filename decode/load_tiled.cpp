// Q_LoadTiledFax: an image stored as independent tiles or strips, each its own
// coded stream, delivered to the host row by row or band by band.
#include <cstring>

#include "decode/byte_source.h"
#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/load_common.h"
#include "rawfax/host_kernel.h"

using namespace rawfax;

namespace rawfax {

int32_t CheckTileLayout(const RawFaxInfo& info, const FaxTileLayout& layout,
                        const HostBitmap& bitmap) {
    if (layout.tileWidth == 0 || layout.tileHeight == 0) return FAX_ERR_PARAMETER;
    if (layout.tileOffsets == nullptr || layout.tileByteCounts == nullptr) return FAX_ERR_PARAMETER;
    if (bitmap.width <= 0 || bitmap.height < 0) return FAX_ERR_PARAMETER;
    // Every coded line is a tile row: its width is what the stream must hold.
    RawFaxInfo coded = info;
    coded.width = layout.tileWidth > static_cast<uint32_t>(INT32_MAX)
                      ? INT32_MAX
                      : static_cast<int32_t>(layout.tileWidth);
    if (CheckLoadGeometry(coded) != FAX_OK) return FAX_ERR_PARAMETER;
    const uint64_t tilesAcross =
        (static_cast<uint64_t>(bitmap.width) + layout.tileWidth - 1) / layout.tileWidth;
    if (tilesAcross > 1) {
        // Tile columns are placed at whole bytes, and the band must fit a block.
        if (layout.tileWidth % 8 != 0 || bitmap.bytesPerRow <= 0) return FAX_ERR_PARAMETER;
        if (static_cast<uint64_t>(bitmap.bytesPerRow) * layout.tileHeight > UINT32_MAX)
            return FAX_ERR_PARAMETER;
    }
    return FAX_OK;
}

}  // namespace rawfax

extern "C" RAWFAX_API int32_t RAWFAX_CALL Q_LoadTiledFax(const FilterLoadRequest* request, int32_t file,
                                             const RawFaxInfo* info, const FaxTileLayout* layout,
                                             HostBitmap* bitmap, RowCallback rowCallback,
                                             int32_t bitsPerPixel, intptr_t userData) {
    if (bitsPerPixel != 1) return FAX_ERR_PARAMETER;
    if (request == nullptr || info == nullptr || layout == nullptr || bitmap == nullptr ||
        rowCallback == nullptr)
        return FAX_ERR_PARAMETER;
    if (CheckLoadGeometry(*info) != FAX_OK || CheckTileLayout(*info, *layout, *bitmap) != FAX_OK)
        return FAX_ERR_PARAMETER;
    FaxThreadState* record = CurrentThreadState();
    if (record == nullptr) return FAX_ERR_NO_MEMORY;

    const uint32_t tileWidth = layout->tileWidth;
    const uint32_t tileHeight = layout->tileHeight;
    const uint32_t tilesAcross =
        static_cast<uint32_t>((static_cast<uint64_t>(bitmap->width) + tileWidth - 1) / tileWidth);
    const uint32_t tilesDown =
        static_cast<uint32_t>((static_cast<uint64_t>(bitmap->height) + tileHeight - 1) / tileHeight);
    const int32_t bytesPerTileRow = static_cast<int32_t>((uint64_t{tileWidth} + 7) / 8);
    const int32_t bandStride = bitmap->bytesPerRow;

    uint8_t* band = nullptr;
    if (tilesAcross > 1) {
        band = static_cast<uint8_t*>(
            KernelAlloc(static_cast<uint32_t>(static_cast<uint64_t>(bandStride) * tileHeight)));
        if (band == nullptr) return FAX_ERR_NO_MEMORY;
        // Bytes of a row that no tile column covers are delivered white.
        std::memset(band, 0, static_cast<size_t>(bandStride) * tileHeight);
    }

    FaxCodingParams params = LoadParamsFor(*info);
    params.codedWidth = static_cast<int32_t>(tileWidth);
    DescribeLoadedBitmap(*bitmap, *info);

    RawLoadStream load;
    load.record = record;
    // The row buffer holds an image row or a tile row, whichever is wider: a
    // narrow image may sit in wide tiles.
    const uint32_t rowBufferSize =
        static_cast<uint32_t>(info->width > bytesPerTileRow ? info->width : bytesPerTileRow) + 8;
    int32_t result = TakeLoadResources(load, *request, file, rowBufferSize);
    if (result == FAX_OK) {
        uint8_t* row = load.row;
        for (uint32_t b = 0; b < tilesDown && result == FAX_OK; ++b) {
            const uint64_t rowsLeft = static_cast<uint64_t>(bitmap->height) - uint64_t{b} * tileHeight;
            const int32_t bandRows = static_cast<int32_t>(rowsLeft < tileHeight ? rowsLeft : tileHeight);
            for (uint32_t n = 0; n < tilesAcross && result == FAX_OK; ++n) {
                const uint64_t tile = uint64_t{b} * tilesAcross + n;
                KernelSeek(file, static_cast<int32_t>(layout->tileOffsets[tile] +
                                                      static_cast<uint32_t>(info->dataOffset)),
                           0);
                params.byteCount = 0;
                record->readBudget = static_cast<int32_t>(layout->tileByteCounts[tile]);
                result = StartDecodeStream(&params, &load.state);
                if (result != FAX_OK) break;
                // Every tile is its own stream: damage in one blanks the rest
                // of that tile only, and the next tile decodes afresh.
                bool blank = false;

                // Where this column's bytes go in the band, and how many fit.
                const int64_t column = int64_t{n} * bytesPerTileRow;
                int64_t copy = bandStride - column;
                if (copy > bytesPerTileRow) copy = bytesPerTileRow;
                for (int32_t j = 0; j < bandRows; ++j) {
                    // Once the tile's usable data has ended, its remaining rows are blank.
                    result = DecodeRowOrBlank(params, row, bytesPerTileRow, load.state, blank);
                    if (result != FAX_OK) break;
                    if (band == nullptr) {
                        const int32_t delivered = rowCallback(bitmap, row, 1, userData);
                        if (delivered != FAX_OK) {
                            result = delivered;
                            break;
                        }
                    } else if (copy > 0) {
                        std::memcpy(band + static_cast<size_t>(j) * bandStride + column, row,
                                    static_cast<size_t>(copy));
                    }
                }
                if (result != FAX_OK) break;
                YieldToHost();
            }
            if (result == FAX_OK && band != nullptr) {
                const int32_t delivered = rowCallback(bitmap, band, bandRows, userData);
                if (delivered != FAX_OK) result = delivered;
            }
        }
    }

    result = ReadOutcome(load, file, result);
    CloseRawLoad(load);
    KernelFree(band);
    return result;
}
