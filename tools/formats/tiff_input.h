// What the tool needs to know of a fax image in a TIFF file, read through
// libtiff: size, coding, bit order, photometric and where the coded pieces are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/pages/fax_quality.h"
#include "tools/common/input_file.h"
#include "tools/formats/tiff_metadata.h"

namespace rawfax::tool {

struct TiffFaxImage {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t compression = 0;     // 2 (CCITT RLE), 3 (T.4), 4 (T.6) or 32771 (CCITT RLEW)
    uint32_t t4Options = 0;       // bit 0: two-dimensional coding
    uint32_t t6Options = 0;
    int32_t format = 0;           // FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D or FORMAT_FAX_G4
    int32_t rowAlignment = 0;     // CCITT RLE: rows begin on 1- (RLEW: 2-) byte boundaries
    bool lsbFirst = false;        // FillOrder 2
    bool blackIsZero = false;     // Photometric 1: 1 bits display white
    uint16_t photometric = 0;
    uint16_t fillOrder = 1;
    bool tiled = false;
    uint32_t tileWidth = 0;       // the strip width (the image width) for strips
    uint32_t tileHeight = 0;      // rows per strip for strips
    uint32_t across = 0;          // strips or tiles across the image, and down it
    uint32_t down = 0;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> byteCounts;
    int32_t xResolution = 0;      // dots per inch, 0 when unknown
    int32_t yResolution = 0;
    float xResolutionTag = 0;     // the tags as stored, in resolutionUnit
    float yResolutionTag = 0;
    uint16_t resolutionUnit = 2;  // 1 none (an aspect ratio only), 2 inch, 3 centimetre
    uint32_t images = 1;          // images (pages) in the file
    uint64_t codedBytes = 0;      // the byte counts' sum
    uint64_t missingBytes = 0;    // coded bytes the file ends before (it was cut short)
    TiffMetadata metadata;        // the descriptive tags that convert keeps
    FaxQuality quality;           // the file's BadFaxLines, CleanFaxData, ConsecutiveBadFaxLines
    uint32_t pieces() const { return static_cast<uint32_t>(offsets.size()); }
};

// True when the input starts like a TIFF file.
bool LooksLikeTiff(const InputFile& in);

// Reads the description of the image in directory `directory` (0 the
// first); false with `error` set when the input is not a TIFF file or that
// image is not one the module can decode.
bool ReadTiffFaxImage(const InputFile& in, TiffFaxImage& image, std::string& error, uint32_t directory = 0);

// The images of one input read in turn through one libtiff handle: the file
// is opened (and mapped) once, and each directory is reached from the one
// before, so reading every page of a long document takes time in proportion
// to its pages. Read() answers as ReadTiffFaxImage() does.
class TiffFaxReader {
public:
    explicit TiffFaxReader(const InputFile& in);
    ~TiffFaxReader();
    TiffFaxReader(const TiffFaxReader&) = delete;
    TiffFaxReader& operator=(const TiffFaxReader&) = delete;

    bool Read(TiffFaxImage& image, std::string& error, uint32_t directory = 0);

private:
    struct Handle;
    const InputFile& in_;
    std::unique_ptr<Handle> handle_;
};

}  // namespace rawfax::tool

namespace rawfax::tool {

// Runs `with` on libtiff's handle (a TIFF*) of the input, file or memory,
// opened for reading; false with `error` set when libtiff cannot open it.
bool WithTiff(const InputFile& in, const std::function<bool(void* tiff)>& with, std::string& error);

}  // namespace rawfax::tool
