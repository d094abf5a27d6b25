/*
 * Wraps an already coded fax stream in a one-page, one-strip TIFF. The tags go in first, then the
 * stream's bytes unchanged, then the directory that makes them readable. The first failing step
 * clears `ok`, which skips the later writes but still reaches the close.
 */
#include "tools/tiff_output.h"

#include <tiffio.h>

#include "rawfax/rawfax.h"
#include "tools/tiff_messages.h"

namespace rawfax::tool {

bool WriteFaxTiff(const std::string& path, const FaxTiffPage& page, const std::vector<uint8_t>& coded,
                  std::string& error) {
    CaptureTiffMessages();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        error = "cannot create the TIFF file" + TiffErrorDetail();
        return false;
    }
    const bool group3 = page.format == FORMAT_FAX_G3_1D || page.format == FORMAT_FAX_G3_2D;
    // The && chain stops at the first tag refused. Rows per strip equals the page height, so strip
    // 0 holds the whole image.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, group3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTFAX4) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
              TIFFSetField(tif, TIFFTAG_FILLORDER, page.lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB) == 1 &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height) == 1 &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(page.xResolution)) == 1 &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(page.yResolution)) == 1 &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1;
    // These option tags belong to the codec, so libtiff accepts them only once the compression tag
    // is set.
    if (ok && group3) {
        // Our Group 3 lines each start with an EOL padded to a byte boundary.
        uint32_t options = GROUP3OPT_FILLBITS;
        // A 2D page thus gets 4 | 1 = 5, a 1D page just 4.
        if (page.format == FORMAT_FAX_G3_2D) options |= GROUP3OPT_2DENCODING;
        ok = TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, options) == 1;
    } else if (ok) {
        ok = TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0) == 1;
    }
    // The stream is stored as coded: libtiff neither recodes nor bit-reverses it.
    ok = ok && TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(coded.data()), static_cast<tmsize_t>(coded.size())) ==
                   static_cast<tmsize_t>(coded.size());
    ok = ok && TIFFWriteDirectory(tif) == 1;
    // Runs on success and failure alike, since it also frees the handle.
    TIFFClose(tif);
    if (!ok) error = "cannot write the TIFF file" + TiffErrorDetail();
    return ok;
}

}  // namespace rawfax::tool
