/*
 * Prepares fax pages for a PDF, either by taking over a TIFF strip's coded bytes unchanged or by
 * coding a bitmap anew. CanPassThroughToPdf tells whether the first way is open and should be
 * asked before PassTiffStripToPdf, which indexes the first strip without checking; CodePdfPage is
 * the other way. Both fill the same PdfFaxPage and end in Describe, which reads the finished bytes
 * to set the PDF decoding parameters. Resolution and document information are worked out
 * separately from the TIFF's tags.
 */
#include "tools/formats/pdf_output.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rawfax/rawfax.h"

namespace rawfax::tool {

bool CanPassThroughToPdf(const TiffFaxImage& image, int32_t format) {
    // CCITT RLE and RLEW have no PDF framing of their own; FillOrder 2
    // has none at all.
    return !image.tiled && image.pieces() == 1 && image.rowAlignment == 0 &&
           (image.compression == 3 || image.compression == 4) && !image.lsbFirst && image.missingBytes == 0 &&
           image.byteCounts[0] != 0 && image.height != 0 && image.width != 0 &&
           (format == 0 || format == image.format);
}

Resolution TiffTagResolution(const TiffFaxImage& image) {
    Resolution r;
    // Both tags are needed; with only one, the result stays a default Resolution.
    if (image.xResolutionTag > 0 && image.yResolutionTag > 0) {
        // Unit 3 is dots per centimetre, so 78.74 becomes 200 dpi. Unit 1 has no absolute size,
        // and only the ratio of the two values counts.
        const double scale = image.resolutionUnit == 3 ? 2.54 : 1.0;
        r.x = image.xResolutionTag * scale;
        r.y = image.yResolutionTag * scale;
        r.aspectOnly = image.resolutionUnit == 1;
        r.source = ResolutionSource::kTiffTags;
    }
    return r;
}

void SetPdfResolution(PdfFaxPage& page, const Resolution& resolution, int32_t format) {
    const Resolution fax = FaxModeResolution(format == 0 ? FORMAT_FAX_G4 : format);
    if (!resolution.known()) {
        page.xResolution = fax.x;
        page.yResolution = fax.y;
    } else if (resolution.aspectOnly) {
        // Only the ratio is known, so the fax mode's vertical resolution is kept and the
        // horizontal one scaled: tags of 3 and 2 with a fax y of 200 give an x of 300.
        page.yResolution = fax.y;
        page.xResolution = fax.y * resolution.x / resolution.y;
    } else {
        page.xResolution = resolution.x;
        page.yResolution = resolution.y;
    }
}

namespace {

// Whether the data's first row begins with an EOL (fill zeros allowed).
bool StartsWithEol(const std::vector<uint8_t>& data) {
    size_t zeros = 0;
    // An EOL is at least 11 zeros and then a 1, so the first 1 bit decides: bytes 00 10 have
    // exactly 11 zeros before it and count, 35 has two and does not. Empty data, or 64 zero bits,
    // gives false.
    for (size_t i = 0; i < data.size() * 8 && i < 64; ++i) {
        if ((data[i / 8] >> (7 - i % 8) & 1) == 0) {
            ++zeros;
        } else {
            return zeros >= 11;
        }
    }
    return false;
}

bool EndsWithEndCode(const std::vector<uint8_t>& data, int32_t format) {
    // Only the last bytes matter: an RTC is 72 bits (78 in MR), an EOFB 24.
    const size_t tail = std::min<size_t>(data.size(), 64);
    // DropEndOfPage works on the vector it is given, so it gets a copy of the tail and the page's
    // own data stays whole.
    std::vector<uint8_t> last(data.end() - static_cast<ptrdiff_t>(tail), data.end());
    return DropEndOfPage(last, format, false);
}

// Call this once page.coded is final, since two of the parameters are read from its bytes. The k
// argument counts only for two-dimensional G3.
void Describe(PdfFaxPage& page, int32_t format, int32_t k) {
    page.k = format == FORMAT_FAX_G4 ? -1 : format == FORMAT_FAX_G3_1D ? 0 : k;
    page.endOfLine = format != FORMAT_FAX_G4 && StartsWithEol(page.coded);
    page.endOfBlock = EndsWithEndCode(page.coded, format);
}

}  // namespace

bool PassTiffStripToPdf(const InputFile& in, const TiffFaxImage& image, PdfFaxPage& page, std::string& error) {
    const uint64_t offset = image.offsets[0], count = image.byteCounts[0];
    // Sized before anything is read, so after a failure page.coded holds bytes that must not be
    // used.
    page.coded.resize(static_cast<size_t>(count));
    if (in.inMemory()) {
        if (offset + count > in.bytes().size()) {
            error = "the strip lies past the end of the input";
            return false;
        }
        std::memcpy(page.coded.data(), in.bytes().data() + offset, static_cast<size_t>(count));
    } else {
        std::FILE* f = std::fopen(in.path().c_str(), "rb");
        if (f == nullptr) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        // The read is tried only if the seek worked, and a short read counts as a failure.
        const bool read = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                          std::fread(page.coded.data(), 1, page.coded.size(), f) == page.coded.size();
        std::fclose(f);
        if (!read) {
            error = "cannot read the strip of its coded data";
            return false;
        }
    }
    page.width = image.width;
    page.height = image.height;
    // An MR strip says nothing of the K its coder used; K, for PDF, only
    // bounds the two-dimensional rows after each one-dimensional one, and
    // the page's rows are a bound that always holds.
    Describe(page, image.format, static_cast<int32_t>(std::min<uint32_t>(image.height, INT32_MAX)));
    // CanPassThroughToPdf admits only strips with a rowAlignment of 0.
    page.encodedByteAlign = false;
    // BlackIs1 makes a PDF decoder return 1 for coded black runs, which a gray colour space shows
    // as white.
    page.blackIs1 = image.blackIsZero;
    page.passedThrough = true;
    return true;
}

bool CodePdfPage(const Bitmap& bitmap, const StreamCoding& coding, bool noEndOfPage, const std::string& spool,
                 PdfFaxPage& page, std::string& error, bool& outputFault) {
    if (!EncodeRows(bitmap, 0, bitmap.height, coding, spool, page.coded, error, outputFault)) return false;
    // Has to come before Describe, which looks for the end code in the data to set EndOfBlock.
    if (noEndOfPage) DropEndOfPage(page.coded, coding.format, false);
    page.width = static_cast<uint32_t>(bitmap.width);
    page.height = static_cast<uint32_t>(bitmap.height);
    // The K given here matters only for two-dimensional G3, where a kFactor of 0 is written as 4.
    Describe(page, coding.format, coding.kFactor == 0 ? 4 : coding.kFactor);
    page.encodedByteAlign = coding.byteAlign;
    page.blackIs1 = coding.complement;
    page.passedThrough = false;
    return true;
}

PdfDocumentInfo PdfInfoOfTiff(const TiffFaxImage& image) {
    // Gives the first text stored under the tag, or an empty string if there is none.
    const auto text = [&image](uint32_t tag) {
        for (const auto& [number, value] : image.metadata.texts)
            if (number == tag) return value;
        return std::string();
    };
    PdfDocumentInfo info;
    info.title = text(269);     // DocumentName
    info.subject = text(270);   // ImageDescription
    info.author = text(315);    // Artist
    info.creator = text(305);   // Software
    info.created = text(306);   // DateTime
    return info;
}

}  // namespace rawfax::tool
