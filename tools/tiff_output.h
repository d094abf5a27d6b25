// A single-strip TIFF around one coded fax stream, through libtiff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawfax::tool {

struct FaxTiffPage {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t format = 0;        // FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D or FORMAT_FAX_G4
    bool lsbFirst = false;     // the stream's bytes are bit-reversed (FillOrder 2)
    int32_t xResolution = 0;   // dots per inch
    int32_t yResolution = 0;
};

// Writes `coded` (the whole stream, as the module's saver wrote it) as the
// one strip of a new TIFF file at `path`; false with `error` set on failure.
bool WriteFaxTiff(const std::string& path, const FaxTiffPage& page, const std::vector<uint8_t>& coded,
                  std::string& error);

}  // namespace rawfax::tool
