// Fax pages into a PDF through qpdf: one page a fax page, sized from its
// resolution (non-square pixels become page geometry, nothing is
// resampled), each page one CCITTFaxDecode image XObject whose
// DecodeParms say exactly how its data is coded. The data goes in as it
// comes: a TIFF strip passed through, or a stream the module coded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rawfax::tool {

struct PdfFaxPage {
    uint32_t width = 0;
    uint32_t height = 0;
    double xResolution = 0;   // dots per inch
    double yResolution = 0;
    int32_t k = -1;           // CCITTFaxDecode's K: < 0 G4, 0 G3, > 0 G3 2-D
    bool endOfLine = false;
    bool encodedByteAlign = false;
    bool endOfBlock = true;   // the data ends in its RTC or EOFB
    bool blackIs1 = false;    // the coded black runs show white (a MinIsBlack page)
    bool passedThrough = false;
    std::vector<uint8_t> coded;
};

// The document's Info, from the first page's TIFF tags.
struct PdfDocumentInfo {
    std::string title;        // DocumentName
    std::string subject;      // ImageDescription
    std::string author;       // Artist
    std::string creator;      // Software
    std::string created;      // DateTime, "YYYY:MM:DD HH:MM:SS"
    bool empty() const {
        return title.empty() && subject.empty() && author.empty() && creator.empty() && created.empty();
    }
};

// The page size in points for pixels at a resolution.
double PdfPagePoints(uint32_t pixels, double dotsPerInch);

class PdfFaxWriter {
public:
    PdfFaxWriter();
    ~PdfFaxWriter();
    PdfFaxWriter(const PdfFaxWriter&) = delete;
    PdfFaxWriter& operator=(const PdfFaxWriter&) = delete;

    // Takes the page's coded data; false with `error` set.
    bool AddPage(PdfFaxPage& page, std::string& error);
    // The first non-empty Info given is the document's.
    void SetInfo(const PdfDocumentInfo& info);
    // Writes the whole document to `out`, which stays open.
    bool Write(std::FILE* out, std::string& error);
    size_t pages() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace rawfax::tool
