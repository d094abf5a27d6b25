/*
 * Turns one directory of a TIFF into a bitmap in which a 1 bit is black, and answers smaller
 * questions about a page's coding and tags. The functions that take an input open it afresh
 * through WithTiff and do their work inside the callback, because the handle closes when WithTiff
 * returns. A page is selected first, then summarized, then checked for size and codec, and only
 * then given memory and decoded. Bilevel strips are copied row by row, while other layouts go
 * through libtiff's RGBA reader and a threshold.
 */
#include "tools/formats/tiff_bitmap.h"

#include <tiffio.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/geometry.h"
#include "tools/formats/tiff_input.h"
#include "tools/formats/tiff_messages.h"

namespace rawfax::tool {
namespace {

// Beyond this a page is refused rather than read: its RGBA raster alone
// would take 2 GB.
constexpr uint64_t kMostPixels = uint64_t{1} << 29;

// A newly opened handle already stands at directory 0, so only later ones are selected. The
// message counts from 1: directory 2 is reported as image 3.
bool SetDirectory(TIFF* t, uint32_t directory, std::string& error) {
    if (directory != 0 && TIFFSetDirectory(t, static_cast<tdir_t>(directory)) != 1) {
        error = "TIFF image " + std::to_string(directory + 1) + " cannot be read" + TiffErrorDetail();
        return false;
    }
    return true;
}

// Width and height have no default in TIFF, so a missing tag leaves the field as it was; callers
// must pass a fresh summary, where that means 0. Without a photometric tag, three or more samples
// are taken as RGB (2) and fewer as min-is-black (1).
void Summarize(TIFF* t, TiffPageSummary& s) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &s.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &s.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &s.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &s.bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &s.samplesPerPixel);
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &s.photometric) != 1) s.photometric = s.samplesPerPixel >= 3 ? 2 : 1;
    s.decodable = TIFFIsCODECConfigured(s.compression) == 1;
}

// Leaves `res` untouched unless both tags are present, positive and at most a million. Writing the
// test as !(x > 0) turns away NaN too, which x <= 0 would let through.
void ReadResolution(TIFF* t, Resolution& res) {
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(t, TIFFTAG_YRESOLUTION, &y) != 1 ||
        !(x > 0) || !(y > 0) || x > 1e6f || y > 1e6f)
        return;
    // Dots per centimetre become dots per inch: 78.74 gives about 200. Without a unit the two
    // numbers only hold a ratio, which aspectOnly records.
    const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    res.x = x * scale;
    res.y = y * scale;
    res.aspectOnly = unit == RESUNIT_NONE;
    res.source = ResolutionSource::kTiffTags;
}

// A bilevel page in strips, row by row as libtiff decodes it (fill order
// applied); 0 is white unless the photometric says min-is-black.
bool ReadBilevel(TIFF* t, const TiffPageSummary& s, Bitmap& b, std::string& error) {
    const size_t bytes = static_cast<size_t>(b.bytesPerRow());
    // The copy below takes `bytes` from each decoded line, so a shorter scanline would be read
    // past its end.
    if (static_cast<uint64_t>(TIFFScanlineSize64(t)) < bytes) {
        error = "TIFF rows are shorter than the image's width";
        return false;
    }
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(t)));
    const bool invert = s.photometric == PHOTOMETRIC_MINISBLACK;
    // Keeps only the pixels of the last byte: a width of 10 leaves 2 bits, so the mask is 0xC0.
    // Without it, inverting a min-is-black row would turn zero padding into black beyond the right
    // edge.
    const auto mask = static_cast<uint8_t>(b.width % 8 == 0 ? 0xFF : 0xFF << (8 - b.width % 8));
    for (uint32_t y = 0; y < s.height; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) != 1) {
            error = "TIFF row " + std::to_string(y) + " cannot be decoded" + TiffErrorDetail();
            return false;
        }
        uint8_t* to = b.row(static_cast<int32_t>(y));
        for (size_t i = 0; i < bytes; ++i) to[i] = invert ? static_cast<uint8_t>(~line[i]) : line[i];
        to[bytes - 1] &= mask;
    }
    return true;
}

// Anything else libtiff reads as RGBA: black where darker than the
// threshold, over white where it is translucent.
bool ReadThresholded(TIFF* t, const TiffPageSummary& s, int threshold, Bitmap& b, std::string& error) {
    std::vector<uint32_t> raster(static_cast<size_t>(s.width) * s.height);
    // The top-left orientation makes raster row 0 the top of the page, matching the bitmap's rows;
    // the plain RGBA call puts the bottom row first.
    if (TIFFReadRGBAImageOriented(t, s.width, s.height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) {
        error = "TIFF image of " + std::to_string(s.bitsPerSample) + " bits per sample and " +
                std::to_string(s.samplesPerPixel) + " samples per pixel cannot be read" + TiffErrorDetail();
        return false;
    }
    // Scaling both sides avoids a division. At 50 percent the level is 12750, so a value of 127
    // (12700) is black and 128 (12800) is white.
    const uint32_t level = static_cast<uint32_t>(threshold) * 255;  // against luminance * 100
    for (uint32_t y = 0; y < s.height; ++y) {
        uint8_t* to = b.row(static_cast<int32_t>(y));
        const uint32_t* from = raster.data() + static_cast<size_t>(y) * s.width;
        for (uint32_t x = 0; x < s.width; ++x) {
            const uint32_t p = from[x];
            const uint32_t a = TIFFGetA(p);
            // The weights add up to 1000, so the result stays within 0 to 255. Opaque pure red
            // gives 76 and pure green 149, which fall on opposite sides of a 50 percent threshold.
            const uint32_t lum = (TIFFGetR(p) * 299 + TIFFGetG(p) * 587 + TIFFGetB(p) * 114) / 1000;
            const uint32_t seen = (lum * a + 255 * (255 - a)) / 255;
            // Only sets bits, so the bitmap must arrive zeroed. Pixel 10 is bit 0x20 of byte 1.
            if (seen * 100 < level) to[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return true;
}

}  // namespace

std::string TiffCompressionName(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return "none";
        case COMPRESSION_CCITTRLE: return "CCITT RLE";
        case COMPRESSION_CCITTFAX3: return "CCITT T.4";
        case COMPRESSION_CCITTFAX4: return "CCITT T.6";
        case COMPRESSION_LZW: return "LZW";
        case COMPRESSION_OJPEG: return "old JPEG";
        case COMPRESSION_JPEG: return "JPEG";
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return "Deflate";
        case COMPRESSION_PACKBITS: return "PackBits";
        case COMPRESSION_CCITTRLEW: return "CCITT RLEW";
        case COMPRESSION_JBIG: return "JBIG";
        case COMPRESSION_LZMA: return "LZMA";
        case COMPRESSION_ZSTD: return "ZSTD";
        case COMPRESSION_WEBP: return "WebP";
        default: return "code " + std::to_string(compression);
    }
}

bool ReadTiffPageSummary(const InputFile& in, uint32_t directory, TiffPageSummary& summary, std::string& error) {
    return WithTiff(
        in,
        [&](void* handle) {
            TIFF* t = static_cast<TIFF*>(handle);
            if (!SetDirectory(t, directory, error)) return false;
            summary = TiffPageSummary{};
            Summarize(t, summary);
            // Counting follows the whole chain of directories, so it is done for the first page
            // only; a summary of a later page keeps the default of 1.
            if (directory == 0) summary.images = TIFFNumberOfDirectories(t);
            return true;
        },
        error);
}

bool ReadTiffBitmapPage(const InputFile& in, uint32_t directory, int threshold, Page& page, TiffMetadata& metadata,
                        bool& thresholded, std::string& error) {
    thresholded = false;
    return WithTiff(
        in,
        [&](void* handle) {
            TIFF* t = static_cast<TIFF*>(handle);
            if (!SetDirectory(t, directory, error)) return false;
            TiffPageSummary s;
            Summarize(t, s);
            // These numbers come straight from the file, so they are checked before the casts to
            // int32_t and the allocation. The product is taken in 64 bits so that it cannot wrap:
            // 23170x23170 is within the limit, 23171x23171 is over it.
            if (!LoadableWidth(s.width) ||
                s.height > static_cast<uint32_t>(INT32_MAX) || uint64_t{s.width} * s.height > kMostPixels) {
                error = "TIFF image size " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                        " cannot be read";
                return false;
            }
            if (TIFFIsCODECConfigured(s.compression) != 1) {
                error = "TIFF compression " + TiffCompressionName(s.compression) + " cannot be decoded here";
                return false;
            }
            Bitmap& b = page.bitmap;
            b.width = static_cast<int32_t>(s.width);
            b.height = static_cast<int32_t>(s.height);
            // All white to begin with, which ReadThresholded relies on.
            b.pixels.assign(static_cast<size_t>(b.bytesPerRow()) * s.height, 0);
            // TIFFReadScanline works on strips only, so a tiled bilevel page takes the RGBA path.
            const bool bilevel = s.bitsPerSample == 1 && s.samplesPerPixel == 1 && !TIFFIsTiled(t) &&
                                 (s.photometric == PHOTOMETRIC_MINISWHITE || s.photometric == PHOTOMETRIC_MINISBLACK);
            if (bilevel ? !ReadBilevel(t, s, b, error) : !ReadThresholded(t, s, threshold, b, error)) return false;
            // Follows the sample layout and not the path taken: a tiled 1-bit page is not reported
            // as thresholded.
            thresholded = !(s.bitsPerSample == 1 && s.samplesPerPixel == 1);
            ReadResolution(t, page.resolution);
            ReadTiffMetadata(t, metadata);
            return true;
        },
        error);
}

// Failure is not reported: `error` is dropped, and `metadata` stays as the caller passed it if the
// file or directory cannot be read.
void ReadTiffBitmapMetadata(const InputFile& in, uint32_t directory, TiffMetadata& metadata) {
    std::string error;
    WithTiff(
        in,
        [&](void* handle) {
            TIFF* t = static_cast<TIFF*>(handle);
            if (!SetDirectory(t, directory, error)) return false;
            ReadTiffMetadata(t, metadata);
            return true;
        },
        error);
}

bool TiffHoldsFaxPages(const InputFile& in) {
    std::string error;
    TiffPageSummary first;
    if (!ReadTiffPageSummary(in, 0, first, error)) return true;
    // Stops at the first fax-coded page. A page that cannot be read also answers true, so that the
    // fax reader gets to report the error.
    for (uint32_t i = 0; i < first.images; ++i) {
        TiffPageSummary page;
        if (!ReadTiffPageSummary(in, i, page, error) || page.faxCoded()) return true;
    }
    return false;
}

}  // namespace rawfax::tool
