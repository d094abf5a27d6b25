// Fax TIFF files through libtiff: each page's coded strips stored as they
// are, with the tags of TIFF Class F (page numbers, resolution, T4Options or
// T6Options, FillOrder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pages/fax_quality.h"
#include "tools/formats/tiff_metadata.h"

namespace rawfax::tool {

struct FaxTiffPage {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 0;        // FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D or FORMAT_FAX_G4
    bool lsbFirst = false;     // the stream's bytes are bit-reversed (FillOrder 2)
    bool minIsBlack = false;   // Photometric 1: the coded 1 bits display white
    double xResolution = 0;    // dots per inch, or a ratio when resolutionUnitNone
    double yResolution = 0;
    bool resolutionUnitNone = false;
    uint32_t rowsPerStrip = 0;  // 0: the whole page in one strip
    uint16_t pageNumber = 0;    // 0-based, for the PageNumber tag
    uint16_t pageCount = 1;     // 0 when not known
    TiffMetadata metadata;      // descriptive tags, written as they are
    FaxQuality quality;         // written as the fax quality tags when known
};

// Writes pages one after another into a new TIFF file.
class FaxTiffWriter {
public:
    FaxTiffWriter() = default;
    FaxTiffWriter(const FaxTiffWriter&) = delete;
    FaxTiffWriter& operator=(const FaxTiffWriter&) = delete;
    ~FaxTiffWriter();

    bool Open(const std::string& path, std::string& error);
    // `strips` hold the coded streams of rowsPerStrip rows each, top first.
    bool AddPage(const FaxTiffPage& page, const std::vector<std::vector<uint8_t>>& strips, std::string& error);
    bool Close(std::string& error);

private:
    void* tif_ = nullptr;
};

// Writes `coded` (the whole stream, as the module's saver wrote it) as the
// one strip of a new TIFF file at `path`; false with `error` set on failure.
bool WriteFaxTiff(const std::string& path, const FaxTiffPage& page, const std::vector<uint8_t>& coded,
                  std::string& error);

}  // namespace rawfax::tool
