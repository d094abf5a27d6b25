// TIFF pages that are not fax-coded (uncompressed, LZW, Deflate, PackBits,
// or anything else libtiff decodes), read through libtiff's own decoders
// into a page: bilevel ones as they are, grey and colour ones thresholded,
// as PNG input is.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/input_file.h"
#include "tools/pages/page.h"
#include "tools/formats/tiff_metadata.h"

namespace rawfax::tool {

// What a TIFF page is, for pages the fax reader refuses too.
struct TiffPageSummary {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t compression = 1;
    uint16_t bitsPerSample = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t photometric = 0;
    uint32_t images = 1;  // pages in the file (read with the first)
    bool decodable = true;  // libtiff has a decoder for the compression
    bool faxCoded() const { return compression == 2 || compression == 3 || compression == 4 || compression == 32771; }
};

// TIFF compression codes by name: "LZW", "Deflate", "PackBits", "none".
std::string TiffCompressionName(uint16_t compression);

// The summary of page `directory` (0 the first); false with `error` set.
bool ReadTiffPageSummary(const InputFile& in, uint32_t directory, TiffPageSummary& summary, std::string& error);

// Decodes page `directory` into `page` (1 black) with its resolution and
// its descriptive tags; `thresholded` says a grey or colour page was made
// black below `threshold` percent.
bool ReadTiffBitmapPage(const InputFile& in, uint32_t directory, int threshold, Page& page, TiffMetadata& metadata,
                        bool& thresholded, std::string& error);

// True when a page of the TIFF file is fax-coded already (or the file
// cannot be read: the readers say why).
bool TiffHoldsFaxPages(const InputFile& in);

// The descriptive tags of page `directory`, whatever its coding.
void ReadTiffBitmapMetadata(const InputFile& in, uint32_t directory, TiffMetadata& metadata);

}  // namespace rawfax::tool
