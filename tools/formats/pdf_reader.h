// PDF input through qpdf: the images every page draws, in the order its
// content draws them (image XObjects, images in form XObjects, inline
// images), described as pdf_image.h says, the CCITT ones with their coded
// data. qpdf alone reads the file (repairing a damaged cross-reference
// table, decrypting, undoing the filters before CCITTFaxDecode); the walk of
// the content is bounded in depth, count and bytes, so that hostile files
// end with a message in bounded time and memory. One reader is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/input_file.h"
#include "tools/formats/pdf_image.h"

namespace rawfax::tool {

// True when the input starts like a PDF file ("%PDF-" within its first
// 1024 bytes, as readers accept it).
bool LooksLikePdf(const InputFile& in);
bool LooksLikePdf(const uint8_t* data, size_t size);

class PdfReader {
public:
    PdfReader();
    ~PdfReader();
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;

    // Opens the file (or the bytes, which must outlive the reader) with the
    // password, empty for none; false with `error` set (without the file's
    // name): not a PDF, damaged past repair, or encrypted with another
    // password (the message asks for --password).
    bool Open(const InputFile& in, const std::string& password, std::string& error);
    bool OpenBytes(const uint8_t* data, size_t size, const std::string& description, const std::string& password,
                   std::string& error);

    uint32_t pageCount() const;
    std::string version() const;
    bool encrypted() const;

    // The images drawn on page `index` (from 0), in drawing order. Trouble
    // on the page (a form that draws itself, content past the limits,
    // damage qpdf repairs) becomes warnings; false only when the page
    // cannot be read at all, with `error` set.
    bool ReadPage(uint32_t index, std::vector<PdfImage>& images, std::string& error);

    // The warnings since the last call: qpdf's repairs (a damaged
    // cross-reference table first of all) and the walk's, each a sentence.
    std::vector<std::string> TakeWarnings();
    // A page's warning said on the first pages it comes on is only counted
    // after them: the counts, once the pages are read.
    std::vector<std::string> TakeRepeatedWarnings();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The fax images of a PDF one after another, for the document pipeline.
class PdfFaxImages {
public:
    bool Open(const InputFile& in, const std::string& password, std::string& error);
    // The next CCITT image into `image`; false at the end (error empty) or
    // when the file fails (error set). `warnings` gets what was skipped on
    // the way (images that are not CCITT, by page and name) and qpdf's
    // repairs.
    bool Next(PdfImage& image, std::vector<std::string>& warnings, std::string& error);
    uint32_t faxImagesSeen() const { return faxSeen_; }
    uint32_t otherImagesSeen() const { return otherSeen_; }
    uint32_t pageCount() const { return reader_ ? reader_->pageCount() : 0; }

private:
    std::unique_ptr<PdfReader> reader_;
    uint32_t nextPage_ = 0;
    std::vector<PdfImage> queued_;
    size_t taken_ = 0;
    uint32_t faxSeen_ = 0;
    uint32_t otherSeen_ = 0;
};

// `rawfax info` for a PDF: every page's images, their scheme, parameters,
// size and resolution. The exit status.
int PrintPdfInfo(const InputFile& in, const std::string& password);

}  // namespace rawfax::tool
