// A CCITT fax image as a PDF holds it: its coded data (every filter before
// CCITTFaxDecode undone), its CCITTFaxDecode parameters with PDF's defaults
// for the keys left out, how its samples are shown (BlackIs1, /Decode,
// /ImageMask, the colour space), and the resolution its placement on the
// page gives it. Decoding one needs neither qpdf nor the file: the reader
// (pdf_reader.h) fills the description on the main thread, any worker
// decodes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/pages/page.h"

namespace rawfax::tool {

// CCITTFaxDecode's DecodeParms, with PDF's defaults.
struct PdfFaxParams {
    int32_t k = 0;
    bool endOfLine = false;
    bool encodedByteAlign = false;
    int32_t columns = 1728;
    int32_t rows = 0;
    bool endOfBlock = true;
    bool blackIs1 = false;
    int32_t damagedRowsBeforeError = 0;
    bool columnsGiven = false;
    bool rowsGiven = false;
};

// The module's format code for the parameters' K.
int32_t PdfScheme(const PdfFaxParams& params);

// "K -1, Columns 1728, Rows 400, EndOfLine false, ..." (every key, given or not).
std::string DescribePdfFaxParams(const PdfFaxParams& params);

struct PdfImage {
    uint32_t pdfPage = 0;       // the PDF page it is drawn on, from 1
    std::string name;           // for messages: "image /Im0", "inline image 2", "image /Im1 in form /Fm0"
    std::string filters;        // the filter chain: "CCITTFaxDecode", "FlateDecode, CCITTFaxDecode", "none"
    bool fax = false;           // the chain ends in CCITTFaxDecode
    std::string refusal;        // for a fax image that cannot be decoded: why; empty otherwise
    std::string warning;        // for one that decodes with a doubt (a filter's damage): what
    int64_t width = 0;          // /Width and /Height (as given, checked when decoded)
    int64_t height = 0;
    bool imageMask = false;
    bool decodeInverted = false;  // /Decode [1 0]
    std::string colorSpace;     // as named, for `info`
    bool invert = false;        // the coded black runs show white: the decoded page is complemented
    PdfFaxParams params;
    double placedWidth = 0;     // the image's size on the page, in points (0: not known)
    double placedHeight = 0;
    Resolution resolution;      // from the placement; unknown when the placement gives none
    uint64_t storedBytes = 0;   // the stream's bytes as the file holds them
    std::shared_ptr<const std::vector<uint8_t>> coded;  // the CCITT data (fax images only)
    size_t codedSize() const { return coded ? coded->size() : 0; }
};

// The resolution an image of `pixels` drawn `points` long has, in dots per
// inch: 0 when the placement is degenerate. Values within rounding of the
// points a producer wrote (609.8824 pt for 1728 pixels at 204 dpi) come out
// whole.
double PdfPlacementResolution(int64_t pixels, double points);

// Decodes a fax image as PDF readers show it: `Columns` pixels a coded row,
// the rows' bytes read as `Width` pixels a row (so that a Columns that is
// not the Width shears the image as it does in readers, with a warning),
// `Height` rows, padding and rows past the data's end white, then the
// sample polarity applied. False with `error` set when it cannot be decoded.
bool DecodePdfImage(const PdfImage& image, Page& page, std::vector<std::string>& warnings, std::string& error);

}  // namespace rawfax::tool
