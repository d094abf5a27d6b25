/*
 * Stores fax strips that are already coded in a TIFF file through libtiff. A writer is opened
 * once, takes one AddPage call for each page and is then closed; each page becomes a directory of
 * its own. The libtiff handle is shared by these calls as tif_. Close reports errors from the
 * final flush, while the destructor merely releases a handle that is still open.
 */
#include "tools/formats/tiff_output.h"

#include <tiffio.h>

#include "rawfax/rawfax.h"
#include "tools/formats/tiff_messages.h"

namespace rawfax::tool {

FaxTiffWriter::~FaxTiffWriter() {
    if (tif_ != nullptr) TIFFClose(static_cast<TIFF*>(tif_));
}

bool FaxTiffWriter::Open(const std::string& path, std::string& error) {
    // Also clears an error left from earlier work, so that the detail below belongs to this file.
    CaptureTiffMessages();
    tif_ = TIFFOpen(path.c_str(), "w");
    if (tif_ == nullptr) {
        error = "cannot create the TIFF file" + TiffErrorDetail();
        return false;
    }
    return true;
}

bool FaxTiffWriter::AddPage(const FaxTiffPage& page, const std::vector<std::vector<uint8_t>>& strips,
                            std::string& error) {
    auto* tif = static_cast<TIFF*>(tif_);
    const bool group3 = page.format == FORMAT_FAX_G3_1D || page.format == FORMAT_FAX_G3_2D;
    const uint32_t rowsPerStrip = page.rowsPerStrip == 0 ? page.height : page.rowsPerStrip;
    // The chain stops at the first tag libtiff refuses. Compression must be set before the Group 3
    // or Group 4 options and the fax quality tags further down, because libtiff knows those tags
    // only once the fax codec is chosen.
    bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, group3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTFAX4) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                           page.minIsBlack ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE) == 1 &&
              TIFFSetField(tif, TIFFTAG_FILLORDER, page.lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1 &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(page.xResolution)) == 1 &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.yResolution)) == 1 &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.resolutionUnitNone ? RESUNIT_NONE : RESUNIT_INCH) == 1 &&
              TIFFSetField(tif, TIFFTAG_PAGENUMBER, page.pageNumber, page.pageCount) == 1;
    if (ok && group3) {
        // Our Group 3 lines each start with an EOL padded to a byte boundary.
        uint32_t options = GROUP3OPT_FILLBITS;
        if (page.format == FORMAT_FAX_G3_2D) options |= GROUP3OPT_2DENCODING;
        ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options) == 1;
    } else if (ok) {
        // With 0 the bit that allows uncompressed mode is clear.
        ok = TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0) == 1;
    }
    ok = ok && WriteTiffMetadata(tif, page.metadata);
    if (ok && page.quality.known)
        ok = TIFFSetField(tif, TIFFTAG_BADFAXLINES, page.quality.badRows) == 1 &&
             TIFFSetField(tif, TIFFTAG_CLEANFAXDATA, page.quality.clean) == 1 &&
             TIFFSetField(tif, TIFFTAG_CONSECUTIVEBADFAXLINES, page.quality.consecutiveBad) == 1;
    // The streams are stored as coded: libtiff neither recodes nor bit-reverses them.
    for (size_t i = 0; ok && i < strips.size(); ++i) {
        const std::vector<uint8_t>& coded = strips[i];
        // The cast satisfies libtiff's non-const parameter. Success is the full byte count; an
        // error returns -1, which ends the loop through ok.
        ok = TIFFWriteRawStrip(tif, static_cast<uint32_t>(i), const_cast<uint8_t*>(coded.data()),
                               static_cast<tmsize_t>(coded.size())) == static_cast<tmsize_t>(coded.size());
    }
    // Finishes this page and leaves an empty directory, which is why the next AddPage sets every
    // tag again.
    ok = ok && TIFFWriteDirectory(tif) == 1;
    if (!ok) error = "cannot write the TIFF file" + TiffErrorDetail();
    return ok;
}

bool FaxTiffWriter::Close(std::string& error) {
    auto* tif = static_cast<TIFF*>(tif_);
    // Cleared before closing, so that the destructor does not close the handle a second time.
    tif_ = nullptr;
    // Closing flushes what is buffered; a failure shows in the last error.
    CaptureTiffMessages();
    // TIFFClose returns nothing, so the captured text is the only sign of failure; it has to be
    // cleared just before this call, or an older error would count as this one.
    TIFFClose(tif);
    const std::string detail = TiffErrorDetail();
    if (!detail.empty()) {
        error = "cannot write the TIFF file" + detail;
        return false;
    }
    return true;
}

bool WriteFaxTiff(const std::string& path, const FaxTiffPage& page, const std::vector<uint8_t>& coded,
                  std::string& error) {
    FaxTiffWriter writer;
    // The braces make a list of one strip, holding a copy of the stream. If a step fails, the
    // later ones are skipped and the writer's destructor releases the handle.
    return writer.Open(path, error) && writer.AddPage(page, {coded}, error) && writer.Close(error);
}

}  // namespace rawfax::tool
