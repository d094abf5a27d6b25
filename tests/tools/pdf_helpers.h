// What the PDF tests share: PDFs written object by object (for the
// oddities no producer makes), the encodings PDF's other filters need, and
// the peers as oracles: Ghostscript's CCITTFaxEncode for streams of every
// parameter, its pbmraw rendering, poppler's pdfimages and pdftocairo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/tool_helpers.h"

namespace rawfax::test {

// Whether a peer's command is installed; tests that need one skip without it.
bool HavePeer(const std::string& command);
#define RAWFAX_NEED_PEERS(...)                                                        \
    do {                                                                               \
        for (const char* peer : {__VA_ARGS__})                                         \
            if (!HavePeer(peer)) GTEST_SKIP() << peer << " is not installed";          \
    } while (0)

// A PDF built object by object, with a cross-reference table whose offsets
// are right.
class PdfBuilder {
public:
    int Reserve();                                     // an object number to Set later
    void Set(int number, const std::string& body);     // "<< ... >>", "[ ... ]", any object
    int Add(const std::string& body);
    // A stream: `dict` is the dictionary's entries without /Length.
    void SetStream(int number, const std::string& dict, const std::string& data);
    int AddStream(const std::string& dict, const std::string& data);
    // A page drawing `content` with `resources` (a dictionary), of the size in points.
    int AddPage(const std::string& resources, const std::string& content, double width, double height,
                const std::string& extra = "");
    // A page object written whole ("<< /Type /Page ... >>"; /Parent is added).
    int AddRawPage(const std::string& body);
    // The file; `trailerExtra` goes into the trailer dictionary.
    std::string Build(const std::string& trailerExtra = "");

private:
    std::vector<std::string> objects_;  // index = number - 1
    std::vector<int> pages_;
};

std::string Str(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Vec(const std::string& text);

// ASCIIHexDecode's and ASCII85Decode's encodings (with their end markers).
std::string HexEncode(const std::string& data);
std::string Ascii85Encode(const std::string& data);
// A zlib stream of stored deflate blocks: FlateDecode's input, uncompressed.
std::string ZlibStored(const std::string& data);
// A zlib stream that inflates to `count` bytes of `byte` from a few bytes
// in every 258: a deflate bomb.
std::string ZlibRepeated(char byte, uint64_t count);

// A crop of an image.
Image Crop(const Image& image, int32_t x, int32_t y, int32_t width, int32_t height);
// An image's raster as PBM bytes (1 = black).
std::string Raster(const Image& image);

// The stream Ghostscript's CCITTFaxEncode makes of the image: `params` are
// the filter's keys ("/K -1 /EncodedByteAlign true"); /Columns and
// /BlackIs1 true (the PBM's bits as they are) are added.
std::vector<uint8_t> GsEncode(const ToolDir& dir, const Image& image, const std::string& params);

// Ghostscript's rendering of a page at a resolution (pbmraw).
Image GsRender(const ToolDir& dir, const std::string& pdf, int xdpi, int ydpi, int page = 1);
// poppler's (pdftocairo, grey, thresholded at 50%), cut to the size given.
Image CairoRender(const ToolDir& dir, const std::string& pdf, int xdpi, int ydpi, int page, int32_t width,
                  int32_t height);
// poppler's pdfimages: every image as a PBM, as shown (Decode applied).
std::vector<Image> PdfimagesImages(const ToolDir& dir, const std::string& pdf);
// The lines of `pdfimages -list`, without its two heading lines.
std::vector<std::string> PdfimagesList(const std::string& pdf);

// rawfax's decode of every fax image into one PBM a page.
std::vector<Image> RawfaxPages(const ToolDir& dir, const std::string& pdf, const std::string& options = "",
                               Outcome* outcome = nullptr);

// The pages of a TIFF as libtiff decodes them.
std::vector<Image> TiffPages(const ToolDir& dir, const std::string& tiff);

// A one-page PDF drawing one CCITT image XObject at 1 pixel a point ×
// the scales: `imageDict` holds the image's entries besides /Type,
// /Subtype and /Length.
std::string OneImagePdf(const std::string& imageDict, const std::vector<uint8_t>& data, double width,
                        double height);

}  // namespace rawfax::test
