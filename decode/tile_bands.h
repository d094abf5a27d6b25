// The walk over a tiled image that both tiled loaders share: the tiles'
// geometry, each tile's seek and read budget, the bands that tiles side by
// side fill, and the delivery of rows and bands. What a loader does with
// each row of a tile is its own (TileRows).
#pragma once

#include <cstdint>

#include "decode/load_common.h"
#include "rawfax/rawfax.h"

namespace rawfax {

// A tiled load's arguments as the entry points take them.
struct TiledLoad {
    const FilterLoadRequest* request = nullptr;
    int32_t file = 0;
    const RawFaxInfo* info = nullptr;  // the description the stream is decoded by
    const FaxTileLayout* layout = nullptr;
    HostBitmap* bitmap = nullptr;
    RowCallback rowCallback = nullptr;
    intptr_t userData = 0;
    FaxThreadState* record = nullptr;  // the calling thread's
};

struct TileGeometry {
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    uint32_t tilesAcross = 0;
    uint32_t tilesDown = 0;
    int32_t bytesPerTileRow = 0;  // one decoded tile row
    int32_t bandStride = 0;       // the bitmap's bytes per row
    // A band's rows: the tiles' height, or the image's when that is less (a
    // tile may claim far more rows than the image has).
    uint32_t bandHeight = 0;
};

// The geometry of a layout that CheckTileLayout accepted.
TileGeometry TileGeometryFor(const FaxTileLayout& layout, const HostBitmap& bitmap);

// Bytes of the row buffer: the wider of an image row and a tile row, in
// bytes, and 8 more. Tiles are decoded into it a tile row at a time; in one
// column of tiles the host is given it as the image's row, and may read its
// own stride, rounded up past the image's last byte.
uint32_t TileRowBufferBytes(const RawFaxInfo& info, const TileGeometry& g);

// What a loader does with the rows of each tile. The walk calls, per band:
// BeginBand; per tile across: ReadBudget, (the stream starts) BeginTile, per
// row DecodeRow then RowDelivered (one column) or RowInBand (a band),
// EndTile; then EndBand.
class TileRows {
public:
    // The read budget of a tile of `byteCount` coded bytes.
    virtual int32_t ReadBudget(uint32_t byteCount) const = 0;
    virtual void BeginBand() {}
    virtual void BeginTile(FaxThreadState& /*record*/) {}
    // Decodes row `j` of `bandRows` in the tile (image row `y`) into `row`,
    // blank where the tile's data has ended. FAX_OK, or what ends the load.
    virtual int32_t DecodeRow(FaxCodingParams& params, FaxDecodeState* state, uint8_t* row, int32_t j,
                              int32_t bandRows, int64_t y) = 0;
    // The row just decoded went to the host on its own.
    virtual void RowDelivered(int64_t /*y*/) {}
    // The row just decoded went into row `j` of the band.
    virtual void RowInBand(int32_t /*j*/) {}
    // After the tile's last row, also when the load stops in it.
    virtual void EndTile(const FaxCodingParams& /*params*/) {}
    // The band is done; its first `delivered` rows went to the host.
    virtual void EndBand(int64_t /*top*/, int32_t /*delivered*/) {}

protected:
    ~TileRows() = default;
};

// The band buffer that tiles side by side fill, and the walk over the
// tiles. Take it first: a load that gets no band starts nothing.
class TileBands {
public:
    explicit TileBands(const TileGeometry& geometry) : g_(geometry) {}
    ~TileBands();
    TileBands(const TileBands&) = delete;
    TileBands& operator=(const TileBands&) = delete;

    // False when tiles lie side by side and there is no memory for a band.
    bool Take();
    // Describes the bitmap, takes the load's resources and walks the tiles
    // with `params` (the coding of one tile's stream). The load's result.
    int32_t Run(const TiledLoad& load, FaxCodingParams& params, TileRows& rows);

private:
    int32_t Walk(const TiledLoad& load, FaxCodingParams& params, RawLoadStream& stream, TileRows& rows);
    int32_t DecodeTile(const TiledLoad& load, FaxCodingParams& params, RawLoadStream& stream, TileRows& rows,
                       uint64_t tile, uint32_t n, int64_t top, int32_t bandRows);

    TileGeometry g_;
    uint8_t* band_ = nullptr;
};

}  // namespace rawfax
