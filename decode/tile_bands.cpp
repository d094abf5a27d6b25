/*
 * Walks a tiled image band by band, decoding each tile as a stream of its own. In a single column,
 * rows go to the host one at a time from the row buffer; with tiles side by side, they are first
 * gathered in a band buffer that is delivered whole. Take comes before Run, because a null band_
 * is what selects row-by-row delivery. The first result other than FAX_OK ends the walk, yet the
 * TileRows calls that close a started tile and its band still run.
 */
#include "decode/tile_bands.h"

#include <algorithm>
#include <cstring>

#include "decode/byte_source.h"
#include "rawfax/host_kernel.h"

namespace rawfax {

TileGeometry TileGeometryFor(const FaxTileLayout& layout, const HostBitmap& bitmap) {
    TileGeometry g;
    g.tileWidth = layout.tileWidth;
    g.tileHeight = layout.tileHeight;
    // Rounds up, in 64 bits so that the sum cannot wrap: a width of 1728 in tiles of 512 gives
    // 2239 / 512, so 4 tiles. Neither tile dimension may be zero.
    g.tilesAcross = static_cast<uint32_t>((static_cast<uint64_t>(bitmap.width) + g.tileWidth - 1) / g.tileWidth);
    g.tilesDown = static_cast<uint32_t>((static_cast<uint64_t>(bitmap.height) + g.tileHeight - 1) / g.tileHeight);
    g.bytesPerTileRow = static_cast<int32_t>((uint64_t{g.tileWidth} + 7) / 8);
    g.bandStride = bitmap.bytesPerRow;
    g.bandHeight = std::min<uint32_t>(g.tileHeight, static_cast<uint32_t>(std::max(bitmap.height, 1)));
    return g;
}

uint32_t TileRowBufferBytes(const RawFaxInfo& info, const TileGeometry& g) {
    const int64_t imageRow = (int64_t{info.width} + 7) / 8;
    return static_cast<uint32_t>(std::max<int64_t>(imageRow, g.bytesPerTileRow) + 8);
}

TileBands::~TileBands() { KernelFree(band_); }

bool TileBands::Take() {
    if (g_.tilesAcross <= 1) return true;
    const size_t bytes = static_cast<size_t>(g_.bandStride) * g_.bandHeight;
    band_ = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(bytes)));
    if (band_ == nullptr) return false;
    // Bytes of a row that no tile column covers are delivered white.
    std::memset(band_, 0, bytes);
    return true;
}

int32_t TileBands::Run(const TiledLoad& load, FaxCodingParams& params, TileRows& rows) {
    DescribeLoadedBitmap(*load.bitmap, *load.info);
    RawLoadStream stream;
    stream.record = load.record;
    int32_t result = TakeLoadResources(stream, *load.request, load.file, TileRowBufferBytes(*load.info, g_));
    if (result == FAX_OK) result = Walk(load, params, stream, rows);
    // The outcome is worked out while the stream is still open, and the close follows on every
    // path, also when taking the resources failed.
    result = ReadOutcome(stream, load.file, result);
    CloseRawLoad(stream);
    return result;
}

int32_t TileBands::Walk(const TiledLoad& load, FaxCodingParams& params, RawLoadStream& stream, TileRows& rows) {
    int32_t result = FAX_OK;
    for (uint32_t b = 0; b < g_.tilesDown && result == FAX_OK; ++b) {
        // The last band may be short: 1000 rows in tiles of 256 make 4 bands, the last of 232
        // rows, and its tiles are decoded no further.
        const uint64_t rowsLeft = static_cast<uint64_t>(load.bitmap->height) - uint64_t{b} * g_.tileHeight;
        const int32_t bandRows = static_cast<int32_t>(rowsLeft < g_.tileHeight ? rowsLeft : g_.tileHeight);
        const int64_t top = int64_t{b} * g_.tileHeight;
        rows.BeginBand();
        for (uint32_t n = 0; n < g_.tilesAcross && result == FAX_OK; ++n) {
            result = DecodeTile(load, params, stream, rows, uint64_t{b} * g_.tilesAcross + n, n, top, bandRows);
            if (result == FAX_OK) YieldToHost();
        }
        // Stays 0 in a single column, whose rows were already reported through RowDelivered, and
        // when a tile or the callback failed.
        int32_t delivered = 0;
        if (result == FAX_OK && band_ != nullptr) {
            result = load.rowCallback(load.bitmap, band_, bandRows, load.userData);
            if (result == FAX_OK) delivered = bandRows;
        }
        rows.EndBand(top, delivered);
    }
    return result;
}

int32_t TileBands::DecodeTile(const TiledLoad& load, FaxCodingParams& params, RawLoadStream& stream,
                              TileRows& rows, uint64_t tile, uint32_t n, int64_t top, int32_t bandRows) {
    const FaxTileLayout& layout = *load.layout;
    KernelSeek(load.file, static_cast<int32_t>(layout.tileOffsets[tile] + static_cast<uint32_t>(load.info->dataOffset)),
               0);
    params.byteCount = 0;
    stream.record->readBudget = rows.ReadBudget(layout.tileByteCounts[tile]);
    int32_t result = StartDecodeStream(&params, &stream.state);
    if (result != FAX_OK) return result;
    rows.BeginTile(*stream.record);
    // Where this column's bytes go in the band, and how many fit.
    const int64_t column = int64_t{n} * g_.bytesPerTileRow;
    // The last column may overhang the bitmap: with a stride of 216 and 64-byte tile rows, column
    // 3 starts at 192 and copies 24 bytes. At zero or below, nothing is copied.
    const int64_t copy = std::min<int64_t>(g_.bandStride - column, g_.bytesPerTileRow);
    uint8_t* row = stream.row;
    for (int32_t j = 0; j < bandRows && result == FAX_OK; ++j) {
        result = rows.DecodeRow(params, stream.state, row, j, bandRows, top + j);
        if (result != FAX_OK) break;
        if (band_ == nullptr) {
            result = load.rowCallback(load.bitmap, row, 1, load.userData);
            if (result == FAX_OK) rows.RowDelivered(top + j);
            continue;
        }
        rows.RowInBand(j);
        if (copy > 0)
            std::memcpy(band_ + static_cast<size_t>(j) * g_.bandStride + column, row, static_cast<size_t>(copy));
    }
    rows.EndTile(params);
    return result;
}

}  // namespace rawfax
