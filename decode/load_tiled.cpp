// Q_LoadTiledFax: an image stored as independent tiles or strips, each its own
// coded stream, delivered to the host row by row or band by band.
#include "decode/load_common.h"
#include "decode/tile_bands.h"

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

namespace {

// A tile's rows as the plain loader takes them: damage or the end of the
// data blanks the rest of that tile only, and the next tile decodes afresh.
class BlankingTileRows final : public TileRows {
public:
    explicit BlankingTileRows(int32_t bytesPerTileRow) : bytes_(bytesPerTileRow) {}

    // A byte count of 0xFFFFFFFF reads with no limit.
    int32_t ReadBudget(uint32_t byteCount) const override { return static_cast<int32_t>(byteCount); }
    void BeginTile(FaxThreadState& record) override {
        record_ = &record;
        blank_ = false;
    }
    int32_t DecodeRow(FaxCodingParams& params, FaxDecodeState* state, uint8_t* row, int32_t, int32_t,
                      int64_t) override {
        return DecodeRowOrBlank(*record_, params, row, bytes_, state, blank_);
    }

private:
    int32_t bytes_;
    FaxThreadState* record_ = nullptr;
    bool blank_ = false;
};

}  // namespace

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

    const TileGeometry geometry = TileGeometryFor(*layout, *bitmap);
    TileBands bands(geometry);
    if (!bands.Take()) return FAX_ERR_NO_MEMORY;
    FaxCodingParams params = LoadParamsFor(*info);
    params.codedWidth = static_cast<int32_t>(geometry.tileWidth);
    BlankingTileRows rows(geometry.bytesPerTileRow);
    return bands.Run({request, file, info, layout, bitmap, rowCallback, userData, record}, params, rows);
}
