/*
 * Runs one document job from its inputs to files in place, whatever mix of TIFF, PDF, PNG, PBM or
 * raw stream comes in. RunDocument first refuses settings that do not fit together, then gives
 * RunInOrder its steps: PageReader::Next yields a PageJob, WorkOnPage turns it into a PageResult
 * on a worker, and PageWriter::Take writes that result. Reader and writer keep their state without
 * locks and so rely on their calls not overlapping; the workers share only Spools, which has a
 * mutex. PageWriter::Commit must come last, after the page ranges have been checked against the
 * pages actually read, because it puts the output in place.
 */
#include "tools/commands/document.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <strings.h>

#include "rawfax/rawfax.h"
#include "tools/commands/arguments.h"
#include "tools/common/output_file.h"
#include "tools/pages/page_pipeline.h"
#include "tools/formats/pbm.h"
#include "tools/formats/pdf_output.h"
#include "tools/formats/pdf_reader.h"
#include "tools/formats/pdf_writer.h"
#include "tools/formats/png_io.h"
#include "tools/formats/tiff_bitmap.h"
#include "tools/pages/raw_description.h"
#include "tools/formats/tiff_input.h"
#include "tools/common/temporary_file.h"
#include "tools/formats/tiff_output.h"

namespace rawfax::tool {

namespace {
// Applied after the limit by page count, so -j 1000 on a document whose length is not known
// beforehand runs 256 threads.
constexpr unsigned kMaxThreads = 256;
}  // namespace

// An empty list selects every page, which is how a job without a page choice looks. Ranges may
// overlap or come in any order, since the first that holds the number decides.
bool PageSelection::Contains(uint32_t number) const {
    if (ranges.empty()) return true;
    for (const Range& r : ranges)
        if (number >= r.first && number <= r.last) return true;
    return false;
}

// Builds one range for each comma-separated part: "2,5-7,9-" becomes 2 to 2, 5 to 7 and 9 to
// UINT32_MAX. Page 0 and a range that runs backwards are refused. The old ranges are cleared first
// and those parsed before a bad part stay, so the selection must not be used after false.
bool PageSelection::ParseFrom(const std::string& text) {
    ranges.clear();
    size_t at = 0;
    // The bound is inclusive so that an empty text, or the nothing after the last comma of "1,",
    // still comes through as one empty part to be judged instead of ending the loop unnoticed.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t dash = part.find('-');
        int32_t first = 0, last = 0;
        // Without a dash, dash is npos and substr takes the whole part, so a single page and the
        // start of a range are read by the same call.
        if (!ParseCount(part.substr(0, dash), first) || first == 0) return false;
        Range r{static_cast<uint32_t>(first), static_cast<uint32_t>(first)};
        if (dash != std::string::npos) {
            const std::string tail = part.substr(dash + 1);
            if (tail.empty()) {
                // UINT32_MAX marks a range without an end. RunDocument tests for this very value
                // when it looks for pages past the end, so the two must agree.
                r.last = UINT32_MAX;
            } else if (!ParseCount(tail, last) || last < first) {
                return false;
            } else {
                r.last = static_cast<uint32_t>(last);
            }
        }
        ranges.push_back(r);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return !ranges.empty();
}

namespace {

// The pieces of a name: "%d" and "%0Nd" (N digits, any number of them)
// stand for the page number, "%%" for a percent sign; any other percent
// sign is itself.
struct NamePiece {
    std::string text;      // literal text, when width < 0
    int64_t width = -1;    // the page number, zero-padded to this many digits
};

// The list begins and ends with a literal piece, possibly empty, because a fresh one follows each
// number; that is why pieces.back() can take text at every step. "p%03d.png" gives "p", a number
// of width 3, and ".png".
std::vector<NamePiece> SplitName(const std::string& name) {
    std::vector<NamePiece> pieces(1);
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == '%') {
            pieces.back().text += '%';
            ++i;
            continue;
        }
        if (name[i] == '%') {
            size_t j = i + 1;
            int64_t width = 0;
            // Digits are read only after a leading 0. "%3d" is therefore no page number and stays
            // literal text, while "%0d" is one with width 0, the same as "%d".
            if (j < name.size() && name[j] == '0') {
                ++j;
                while (j < name.size() && name[j] >= '0' && name[j] <= '9') {
                    // Past a name's length, the width can only fail to open.
                    width = std::min<int64_t>(width * 10 + (name[j] - '0'), 1 << 20);
                    ++j;
                }
            }
            if (j < name.size() && name[j] == 'd') {
                NamePiece number;
                number.width = width;
                pieces.push_back(number);
                pieces.emplace_back();
                i = j;
                continue;
            }
        }
        // A percent sign that starts no page number lands here too. Only that one character is
        // taken, and the scan goes on with the one after it.
        pieces.back().text += name[i];
    }
    return pieces;
}

// Padding only lengthens a number and never cuts it: under "%03d" page 7 becomes 007 and page 1234
// stays 1234. A pattern may hold several numbers, and each gets the same page.
std::string PageName(const std::string& pattern, uint32_t number) {
    std::string name;
    const std::string digits = std::to_string(number);
    for (const NamePiece& piece : SplitName(pattern)) {
        if (piece.width < 0) {
            name += piece.text;
        } else {
            if (static_cast<int64_t>(digits.size()) < piece.width)
                name.append(static_cast<size_t>(piece.width) - digits.size(), '0');
            name += digits;
        }
    }
    return name;
}

// kTiffBitmap: a TIFF page that is not fax-coded, read through libtiff.
enum class InputKind { kTiff, kTiffBitmap, kPng, kPbm, kRaw, kPdf };

// The input as a stdio stream, for the bitmap readers; null (errno set) on
// failure.
std::FILE* OpenStream(const InputFile& in) {
    // The caller owns the stream and must close it. An input held in memory with no bytes gets an
    // empty temporary file below, since fmemopen may refuse a size of zero.
    if (!in.inMemory()) return std::fopen(in.path().c_str(), "rb");
    // The bytes stay put for the stream's life; it only reads them.
    if (in.bytes().empty()) return std::tmpfile();
    return fmemopen(const_cast<uint8_t*>(in.bytes().data()), in.bytes().size(), "rb");
}

bool IsTiff(const InputFile& in) { return LooksLikeTiff(in); }

// With rawInput set the signatures are not consulted, so a described raw stream is never taken for
// another format by its first bytes. Otherwise kRaw means that nothing matched, or that the input
// could not be opened, and PageReader::Next makes an error of it. kTiffBitmap is not returned
// here: Next chooses it page by page once the fax reader has refused an image.
InputKind KindOf(const InputFile& in, bool rawInput) {
    unsigned char head[8] = {0};
    size_t got = 0;
    if (std::FILE* f = OpenStream(in)) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    if (!rawInput) {
        if (IsTiff(in)) return InputKind::kTiff;
        if (LooksLikePdf(in)) return InputKind::kPdf;
        if (LooksLikePng(head, got)) return InputKind::kPng;
        if (got >= 2 && head[0] == 'P' && (head[1] == '4' || head[1] == '1')) return InputKind::kPbm;
    }
    return InputKind::kRaw;
}

const char* KindName(PageFileKind kind) {
    switch (kind) {
        case PageFileKind::kPbm: return "PBM";
        case PageFileKind::kPng: return "PNG";
        case PageFileKind::kTiff: return "TIFF";
        case PageFileKind::kRaw: return "raw stream";
        case PageFileKind::kPdf: return "PDF";
    }
    return "";
}

}  // namespace

// Number pieces are the ones with a width of 0 or more. "100%%.pbm" has none, so it is a plain
// name that happens to hold a percent sign.
bool IsPagePattern(const std::string& name) {
    for (const NamePiece& piece : SplitName(name))
        if (piece.width >= 0) return true;
    return false;
}

// For a name without a number piece this only turns "%%" into "%", and the 0 is not used:
// "a%%b.pbm" becomes "a%b.pbm".
std::string PlainName(const std::string& name) { return PageName(name, 0); }

// False means that the extension names a format that cannot be written, and kind is then left as
// it was. A standard stream or a name without a usable extension takes the fallback and succeeds.
bool OutputKindFor(const std::string& name, PageFileKind fallback, PageFileKind& kind) {
    const size_t dot = name.rfind('.');
    // The dot must belong to the last part of the path. In "out.d/page" the last dot has a slash
    // after it, so "d/page" is not taken for an extension.
    if (IsStandardStream(name) || dot == std::string::npos || name.find('/', dot) != std::string::npos ||
        dot + 1 == name.size()) {
        kind = fallback;
        return true;
    }
    const char* e = name.c_str() + dot + 1;
    struct Known {
        const char* extension;
        PageFileKind kind;
    };
    static const Known kKnown[] = {
        {"pbm", PageFileKind::kPbm}, {"pnm", PageFileKind::kPbm},  {"png", PageFileKind::kPng},
        {"tif", PageFileKind::kTiff}, {"tiff", PageFileKind::kTiff}, {"g3", PageFileKind::kRaw},
        {"g4", PageFileKind::kRaw},   {"fax", PageFileKind::kRaw},   {"raw", PageFileKind::kRaw},
        {"mh", PageFileKind::kRaw},   {"mr", PageFileKind::kRaw},    {"mmr", PageFileKind::kRaw},
        {"ccitt", PageFileKind::kRaw}, {"bin", PageFileKind::kRaw},  {"pdf", PageFileKind::kPdf},
    };
    // Case does not matter, so OUT.TIF is a TIFF like out.tif.
    for (const Known& k : kKnown)
        if (strcasecmp(e, k.extension) == 0) {
            kind = k.kind;
            return true;
        }
    // Any other name is the command's usual output (a raw stream, whatever
    // --format says it is, such as out.g3-2d), unless it names a format the
    // tool does not write.
    static const char* const kOtherFormats[] = {
        "jpg", "jpeg", "jpe", "jfif", "gif", "bmp", "dib", "webp", "pdf", "ps", "eps", "svg", "ico",
        "pgm", "ppm", "pam", "pcx", "tga", "xbm", "xpm", "jp2", "j2k", "jpx", "jbig", "jbg", "jb2",
        "jbig2", "heic", "heif", "avif", "djvu", "djv", "psd", "exr", "hdr", "dcx", "sff", "xwd",
    };
    for (const char* other : kOtherFormats)
        if (strcasecmp(e, other) == 0) return false;
    kind = fallback;
    return true;
}

// Opens the inputs in argument order, which becomes the page order of the document. A pattern
// stands for consecutively numbered files and ends at the first gap: with page1, page2 and page4
// present, "page%d" gives two inputs. After false, inputs may already hold those opened before the
// failure.
bool OpenDocumentInputs(const std::vector<std::string>& arguments, std::vector<std::unique_ptr<InputFile>>& inputs) {
    for (const std::string& argument : arguments) {
        std::vector<std::string> names;
        // A file whose real name contains "%d" wins over the pattern reading of that name.
        if (IsPagePattern(argument) && !FileExists(argument)) {
            // Numbering may start at 0 or at 1. If file 0 exists the run starts there, otherwise
            // at 1.
            uint32_t number = FileExists(PageName(argument, 0)) ? 0 : 1;
            for (; FileExists(PageName(argument, number)); ++number) names.push_back(PageName(argument, number));
            if (names.empty()) {
                Complain(argument + ": no file matches (tried " + PageName(argument, 0) + " and " +
                         PageName(argument, 1) + ")");
                return false;
            }
        } else {
            // The argument is used exactly as typed: unlike an output name, "%%" is not reduced to
            // "%" here.
            names.push_back(argument);
        }
        for (const std::string& name : names) {
            auto in = std::make_unique<InputFile>();
            std::string error;
            if (!in->Open(name, error)) {
                Complain(in->name() + ": " + error);
                return false;
            }
            if (!in->warning().empty()) Complain(in->name() + ": warning: " + in->warning());
            inputs.push_back(std::move(in));
        }
    }
    return true;
}

// 0 stands for "not known": a single input that is not a TIFF, or whose first summary cannot be
// read, gives up the whole count. TIFF files of 3 and 2 images give 5.
uint32_t CountTiffPages(const std::vector<std::unique_ptr<InputFile>>& inputs) {
    uint32_t pages = 0;
    for (const auto& in : inputs) {
        if (!IsTiff(*in)) return 0;
        TiffPageSummary first;
        std::string error;
        if (!ReadTiffPageSummary(*in, 0, first, error)) return 0;
        pages += first.images;
    }
    return pages;
}

namespace {

// What the reader hands to a worker. Which members are filled depends on kind: fax-coded TIFF and
// PDF pages travel still coded, so that the worker does the decoding, while the other kinds arrive
// with their pixels in page.
struct PageJob {
    uint32_t number = 0;  // in the document, from 1
    const InputFile* input = nullptr;
    InputKind kind = InputKind::kRaw;
    TiffFaxImage tiff;
    Page page;            // PBM, PNG and raw input: read (decoded) already
    PdfImage pdf;         // PDF input: the fax image, its coded data read already
    PageVerdict verdict;  // raw input: what decoding it came to
    int32_t scheme = 0;   // the input's coding, 0 for bitmaps
};

// What a worker hands to the writer. Apart from the verdict and the messages, only the members for
// the job's output kind carry data. A non-empty error makes PageWriter::Take report it and write
// nothing for the page.
struct PageResult {
    uint32_t number = 0;
    const InputFile* input = nullptr;
    std::string error;  // empty: done
    bool outputFault = false;  // the error is the output's, not the page's
    bool temporaryFault = false;  // the error is the temporary folder's
    PageVerdict verdict;
    Page page;                                // PBM output
    std::vector<uint8_t> bytes;               // PNG or raw output
    std::vector<std::vector<uint8_t>> strips; // TIFF output
    FaxTiffPage tiffPage;
    PdfFaxPage pdfPage;                       // PDF output
    PdfDocumentInfo pdfInfo;
};

// Reads the pages of the inputs one after another.
class PageReader {
public:
    // Only a reference is kept, so the job and its inputs must outlive the reader. PageJob::input
    // points into those inputs as well.
    PageReader(const DocumentJob& job) : job_(job) {}
    ~PageReader() {
        if (pbm_ != nullptr) std::fclose(pbm_);
    }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // False at the end, or after a failure (then failed() is set).
    bool Next(PageJob& job);
    bool failed() const { return failed_; }
    uint32_t pagesSeen() const { return number_; }

private:
    // Returns false so that callers can report and return in one statement. Next also returns
    // false at a normal end, so failed_ is the only thing that tells the two apart.
    bool Fail(const InputFile& in, const std::string& error) {
        Complain(in.name() + ": " + error);
        failed_ = true;
        return false;
    }
    // Drops everything that belongs to the current input, and the next one is opened when its
    // first page is asked for. number_ is left alone on purpose, since pages count on across
    // inputs: after an input of 3 pages, the next begins at page 4.
    void Advance() {
        ++input_;
        inside_ = 0;
        images_ = 0;
        kindKnown_ = false;
        tiff_.reset();
        rawPages_.reset();
        if (pbm_ != nullptr) std::fclose(pbm_);
        pbm_ = nullptr;
        pdf_.reset();
    }
    bool NextPdfImage(const InputFile& in, PageJob& job, bool& done);
    // The next page of a raw stream, which only decoding it can delimit:
    // false at its end, or after a failure.
    bool NextRawPage(const InputFile& in, PageJob& job, bool& selected);

    const DocumentJob& job_;
    size_t input_ = 0;
    uint32_t inside_ = 0;  // pages taken from the current input
    uint32_t images_ = 0;  // TIFF: its images
    // What the current input is, and its images read through one handle.
    bool kindKnown_ = false;
    InputKind kind_ = InputKind::kRaw;
    std::unique_ptr<TiffFaxReader> tiff_;
    std::FILE* pbm_ = nullptr;
    std::unique_ptr<PdfFaxImages> pdf_;
    RawStream raw_;                       // raw input: its description, completed from its data
    std::unique_ptr<RawPages> rawPages_;  // and its pages
    // Counts the pages that the selection skips as well. Once reading has reached the end it is
    // therefore the length of the document, which RunDocument compares with the ranges asked for.
    uint32_t number_ = 0;
    bool failed_ = false;
};

// The input's next fax image into `job`; `done` at its end. False after a
// failure.
bool PageReader::NextPdfImage(const InputFile& in, PageJob& job, bool& done) {
    std::string error;
    if (pdf_ == nullptr) {
        pdf_ = std::make_unique<PdfFaxImages>();
        if (!pdf_->Open(in, job_.options.password, error)) return Fail(in, error);
    }
    std::vector<std::string> warnings;
    // False from Next means either the end or a failure, and only the error text tells which. That
    // is why done must not be trusted before the error has been checked, two statements on.
    done = !pdf_->Next(job.pdf, warnings, error);
    for (const std::string& warning : warnings) Complain(in.name() + ": warning: " + warning);
    if (!error.empty()) return Fail(in, error);
    // Reaching the end without one fax image is a failure, not an empty input. With 2 pages and 3
    // other images the message reads "no CCITT fax image in its 2 pages (its 3 other images are
    // skipped)".
    if (done && pdf_->faxImagesSeen() == 0) {
        const uint32_t others = pdf_->otherImagesSeen(), pages = pdf_->pageCount();
        return Fail(in, "no CCITT fax image in its " + std::to_string(pages) + " page" + (pages == 1 ? "" : "s") +
                            (others != 0 ? " (its " + std::to_string(others) + " other image" +
                                               (others == 1 ? " is" : "s are") + " skipped)"
                                         : std::string()));
    }
    return true;
}

bool PageReader::NextRawPage(const InputFile& in, PageJob& job, bool& selected) {
    std::string error;
    // The first call for an input completes the description in a copy of the job's. Each input
    // thus starts from what the user said, and what one stream's data revealed does not leak into
    // the next.
    if (inside_++ == 0) {
        // What the description leaves open, this input's data says.
        RawStream raw = job_.raw;
        std::string said;
        if (!CompleteDescription(in, raw, said, error))
            return Fail(in, (raw.notTiff ? "not a TIFF file, and " : "") + error);
        if (!said.empty()) Complain(in.name() + ": " + said);
        raw_ = raw;
        rawPages_ = std::make_unique<RawPages>(in, raw_, job_.options.maxPixels, job_.options.concealRepeat);
    }
    RawPageEnd end;
    std::string note;
    int32_t start = 0;
    // No page and no error is the normal end of the stream, which may still come with a note to
    // show.
    if (!rawPages_->Next(job.page, job.verdict, start, end, note, error)) {
        if (!error.empty()) return Fail(in, error);
        if (!note.empty()) Complain(in.name() + ": " + note);
        return false;
    }
    // The selection is looked at only after the page has been decoded, because the next page
    // starts where this one ends. Pages left out by --page therefore cost their decoding too.
    selected = job_.options.pages.Contains(++number_);
    return true;
}

// Each turn of the loop yields a page, passes over one that is not selected, or moves on to the
// next input. Every branch must raise number_ once for each page it meets, selected or not, or the
// page numbers and the check for pages past the end go wrong.
bool PageReader::Next(PageJob& job) {
    while (input_ < job_.inputs.size()) {
        const InputFile& in = *job_.inputs[input_];
        if (!kindKnown_) {
            kind_ = KindOf(in, job_.rawInput);
            kindKnown_ = true;
        }
        const InputKind kind = kind_;
        // Nothing recognised the input and no description came with the job, so there is no width
        // or coding to decode it by.
        if (kind == InputKind::kRaw && !job_.rawInput)
            return Fail(in, "not a TIFF, PNG or PBM file (a raw stream needs --format to describe it)");
        job.input = &in;
        job.kind = kind;
        if (kind == InputKind::kPdf) {
            bool done = false;
            if (!NextPdfImage(in, job, done)) return false;
            if (done) {
                Advance();
                continue;
            }
            if (!job_.options.pages.Contains(++number_)) continue;
            job.scheme = PdfScheme(job.pdf.params);
        } else if (kind == InputKind::kTiff) {
            std::string error;
            // The first visit to a TIFF makes its reader and learns its image count; later visits
            // use the same reader until inside_ reaches that count.
            if (inside_ == 0) {
                tiff_ = std::make_unique<TiffFaxReader>(in);
                TiffPageSummary first;
                if (!ReadTiffPageSummary(in, 0, first, error)) return Fail(in, error);
                images_ = first.images;
            }
            if (inside_ >= images_) {
                Advance();
                continue;
            }
            const uint32_t directory = inside_++;
            if (!job_.options.pages.Contains(++number_)) continue;
            const std::string where = directory != 0 ? "page " + std::to_string(number_) + ": " : "";
            if (tiff_->Read(job.tiff, error, directory)) {
                job.scheme = job.tiff.format;
                job.number = number_;
                return true;
            }
            // The fax reader has refused this image. If the summary says it is fax-coded after
            // all, the refusal is a true error; only an image in another compression goes on to
            // the libtiff path.
            TiffPageSummary summary;
            if (!ReadTiffPageSummary(in, directory, summary, error) || summary.faxCoded())
                return Fail(in, where + error);
            // Scanner output and the like: decoded by libtiff, coded here.
            bool thresholded = false;
            job.kind = InputKind::kTiffBitmap;
            job.scheme = 0;
            // Clears whatever the refused read may have left behind. From here only the metadata
            // is filled in, and WorkOnPage copies it into a TIFF output.
            job.tiff = TiffFaxImage{};
            if (!ReadTiffBitmapPage(in, directory, job_.options.threshold, job.page, job.tiff.metadata,
                                    thresholded, error))
                return Fail(in, where + error);
            if (thresholded)
                Complain(in.name() + ": " + where + "warning: a grey or colour image, made black where it is "
                         "darker than " + std::to_string(job_.options.threshold) + "% (--threshold N sets the level)");
        } else if (kind == InputKind::kRaw) {
            bool selected = false;
            if (!NextRawPage(in, job, selected)) {
                // NextRawPage returns false both at the end of the stream and on failure; only the
                // former may go on to the next input.
                if (failed_) return false;
                Advance();
                continue;
            }
            if (!selected) continue;
            job.scheme = raw_.format;
        } else if (kind == InputKind::kPng) {
            // A PNG holds one page, so the second visit finds inside_ at 1 and leaves the input.
            if (inside_++ != 0) {
                Advance();
                continue;
            }
            if (!job_.options.pages.Contains(++number_)) continue;
            job.scheme = 0;
            std::FILE* f = OpenStream(in);
            if (f == nullptr) return Fail(in, std::string("cannot open: ") + std::strerror(errno));
            bool thresholded = false;
            std::string error;
            const bool read = ReadPng(f, job_.options.threshold, job_.options.maxPixels, job.page.bitmap, job.page.resolution,
                                      thresholded, error);
            std::fclose(f);
            if (!read) return Fail(in, error);
            if (thresholded)
                Complain(in.name() + ": warning: a grey or colour image, made black where it is darker than " +
                         std::to_string(job_.options.threshold) + "% (--threshold N sets the level)");
        } else {
            if (pbm_ == nullptr) {
                pbm_ = OpenStream(in);
                if (pbm_ == nullptr) return Fail(in, std::string("cannot open: ") + std::strerror(errno));
            } else {
                // Netpbm's multi-image files put the images one after another.
                int c;
                // White space between images is skipped to learn whether another one follows. The
                // first other character belongs to that image's header, so it is pushed back for
                // ReadPbm.
                while ((c = std::fgetc(pbm_)) != EOF && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                }
                if (c == EOF) {
                    Advance();
                    continue;
                }
                std::ungetc(c, pbm_);
            }
            ++inside_;
            std::string error;
            // The image is read even when it is not selected, since reading it is what moves the
            // stream on to the next one. Hence the selection check comes after this.
            if (!ReadPbm(pbm_, job_.options.maxPixels, job.page.bitmap, error))
                return Fail(in, (inside_ > 1 ? "image " + std::to_string(inside_) + ": " : std::string()) + error);
            if (!job_.options.pages.Contains(++number_)) continue;
            job.scheme = 0;
        }
        job.number = number_;
        return true;
    }
    return false;
}

// One spool file a worker thread, made when that worker first codes a
// page: a job of one page makes one, whatever -j asks for.
class Spools {
public:
    // Gives a worker the same file for each page it codes, so two threads must never use one
    // worker number at the same time. The lock covers the whole call because resize may move the
    // entries that another thread is looking at. If Create fails the slot stays empty and a later
    // call tries again. The files last as long as this object.
    bool PathFor(unsigned worker, std::string& path, std::string& error) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (files_.size() <= worker) files_.resize(worker + 1);
        std::unique_ptr<TemporaryFile>& file = files_[worker];
        if (file == nullptr) {
            auto made = std::make_unique<TemporaryFile>();
            if (!made->Create(error)) return false;
            file = std::move(made);
        }
        path = file->path();
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<TemporaryFile>> files_;
};

// The coder writes to a spool file in the temporary folder: a write that
// fails there says so, for a full temporary folder is not a full output.
void BlameSpool(PageResult& r) {
    if (r.outputFault) r.error += ", in its temporary file in " + TemporaryFolder();
}

// A PDF image's warnings: its damage is the page's (which --strict
// refuses), the rest are said.
void TakePdfWarnings(const std::vector<std::string>& warnings, PageVerdict& verdict) {
    // This text is the only mark by which damage is told from other warnings, so it must match, to
    // the letter, the ending that DecodePdfImage gives them. It is cut off the damage because
    // PageWriter::Take adds its own words on what became of the lost rows.
    const std::string blank = "; what could not be decoded is left blank";
    for (const std::string& w : warnings) {
        if (w.size() > blank.size() && w.compare(w.size() - blank.size(), blank.size(), blank) == 0) {
            verdict.damage = w.substr(0, w.size() - blank.size());
            verdict.rowsDamaged = true;
        } else {
            verdict.notes.push_back("warning: " + w);
        }
    }
}

// Decodes or takes the page, then makes what the output needs of it.
void WorkOnPage(const DocumentJob& d, PageJob& job, PageResult& r, Spools& spools, unsigned worker) {
    // Runs on a worker thread: it changes only its own job and result, and reaches shared state
    // through spools alone. Failures are left in r.error for PageWriter::Take to report in its
    // turn.
    r.number = job.number;
    r.input = job.input;
    Page page;
    // A TIFF page's strip can go into a PDF as it is, unless its lost rows
    // are to be concealed.
    const bool passThrough = d.outputKind == PageFileKind::kPdf && job.kind == InputKind::kTiff &&
                             !d.options.noEndOfPage && !d.options.concealRepeat &&
                             CanPassThroughToPdf(job.tiff, d.format);
    // Nothing is decoded in this case, so page.bitmap stays empty. That is why the PDF case below
    // must hand over the strip before it checks the height, which would otherwise refuse the page.
    if (passThrough) {
        page.resolution = TiffTagResolution(job.tiff);
    } else if (job.kind == InputKind::kTiff) {
        if (!DecodeTiffPage(*job.input, job.tiff, d.options.maxPixels, page, r.verdict, r.error,
                            d.options.concealRepeat))
            return;
    } else if (job.kind == InputKind::kPdf) {
        std::vector<std::string> warnings;
        if (!DecodePdfImage(job.pdf, page, warnings, r.error)) return;
        TakePdfWarnings(warnings, r.verdict);
    } else {
        // PNG, PBM, raw and libtiff pages came with their pixels. They are moved, not copied, so
        // job.page is spent after this.
        page = std::move(job.page);
        r.verdict = std::move(job.verdict);
    }
    // The output's coding wins, then the input's own. For a bitmap going to PBM or PNG both can be
    // 0, which means no coding at all.
    const int32_t format = d.format != 0 ? d.format : job.scheme;
    Resolution& res = page.resolution;
    // When only one axis is given, the other keeps the page's value if that is a real resolution,
    // and otherwise takes the usual one for the fax mode. The aspect-only mark has to go, since
    // the numbers are now absolute.
    if (d.options.xResolution > 0 || d.options.yResolution > 0) {
        if (!res.known() || res.aspectOnly) res = FaxModeResolution(format);
        if (d.options.xResolution > 0) res.x = d.options.xResolution;
        if (d.options.yResolution > 0) res.y = d.options.yResolution;
        res.aspectOnly = false;
        res.source = ResolutionSource::kOptions;
    }
    if (!res.known() && format != 0) res = FaxModeResolution(format);
    // Comes after the resolution is settled, because shaping is given the page with its
    // resolution. As res refers to page.resolution, the outputs below see whatever shaping changes
    // there.
    ShapePage(d.options.shape, page);

    StreamCoding coding;
    coding.format = format;
    coding.lsbFirst = d.lsbFirst;
    coding.kFactor = d.options.kFactor;
    coding.byteAlign = d.options.byteAlign;
    std::string spool;
    // Only outputs that run the fax coder need a spool file. PBM, PNG and a strip passed through
    // to PDF must not fail because of the temporary folder.
    if (d.outputKind == PageFileKind::kRaw || d.outputKind == PageFileKind::kTiff ||
        (d.outputKind == PageFileKind::kPdf && !passThrough)) {
        if (!spools.PathFor(worker, spool, r.error)) {
            r.temporaryFault = true;
            return;
        }
    }
    switch (d.outputKind) {
        case PageFileKind::kPbm:
            r.page = std::move(page);
            return;
        case PageFileKind::kPng:
            EncodePng(page.bitmap, res, r.bytes, r.error);
            return;
        case PageFileKind::kRaw:
            // A stream of no rows is only its end codes, which a reader cannot
            // tell from a stream that is not fax data at all.
            if (page.bitmap.height == 0) {
                r.error = "a fax stream needs at least one row; the image has none";
                return;
            }
            if (EncodeRows(page.bitmap, 0, page.bitmap.height, coding, spool, r.bytes, r.error, r.outputFault) &&
                d.options.noEndOfPage)
                DropEndOfPage(r.bytes, format, d.lsbFirst);
            BlameSpool(r);
            return;
        case PageFileKind::kPdf:
            // The document information and the resolution are set before the two ways part, so a
            // strip that is passed through carries them just like a page that is coded again.
            if (job.kind == InputKind::kTiff) r.pdfInfo = PdfInfoOfTiff(job.tiff);
            SetPdfResolution(r.pdfPage, res, format);
            if (passThrough) {
                PassTiffStripToPdf(*job.input, job.tiff, r.pdfPage, r.error);
                return;
            }
            if (page.bitmap.height == 0) {
                r.error = "a PDF image needs at least one row";
                return;
            }
            // Pages are coded again as G4 unless --format says otherwise.
            if (d.format == 0) coding.format = FORMAT_FAX_G4;
            coding.complement = d.options.minIsBlack;
            CodePdfPage(page.bitmap, coding, d.options.noEndOfPage, spool, r.pdfPage, r.error, r.outputFault);
            return;
        case PageFileKind::kTiff:
            break;
    }
    if (page.bitmap.height == 0) {
        r.error = "a TIFF image needs at least one row";
        return;
    }
    FaxTiffPage& t = r.tiffPage;
    t.width = static_cast<uint32_t>(page.bitmap.width);
    t.height = static_cast<uint32_t>(page.bitmap.height);
    t.format = format;
    t.lsbFirst = d.lsbFirst;
    t.minIsBlack = d.options.minIsBlack;
    t.xResolution = res.x;
    t.yResolution = res.y;
    t.resolutionUnitNone = res.aspectOnly;
    // A fax's sender, time and machine go along; --set changes them.
    if (job.kind == InputKind::kTiff || job.kind == InputKind::kTiffBitmap) t.metadata = job.tiff.metadata;
    ApplyTiffTagSettings(d.options.tagSettings, t.metadata);
    t.quality = page.quality;
    coding.complement = t.minIsBlack;
    // The height is at least 1 here, so a strip has at least one row and the loop moves on. A page
    // of 2200 rows with 1000 rows a strip gives strips of 1000, 1000 and 200; a setting of 0 gives
    // one strip for the whole page.
    t.rowsPerStrip = d.options.rowsPerStrip == 0 ? t.height : std::min(d.options.rowsPerStrip, t.height);
    for (uint32_t top = 0; top < t.height; top += t.rowsPerStrip) {
        r.strips.emplace_back();
        const auto rows = static_cast<int32_t>(std::min(t.rowsPerStrip, t.height - top));
        if (!EncodeRows(page.bitmap, static_cast<int32_t>(top), rows, coding, spool, r.strips.back(), r.error,
                        r.outputFault)) {
            BlameSpool(r);
            return;
        }
        // Each strip is coded by its own call, so the end code is dropped strip by strip rather
        // than once for the page.
        if (d.options.noEndOfPage) DropEndOfPage(r.strips.back(), format, d.lsbFirst);
    }
}

// Where the pages go: one file, or one file a page for a pattern. Nothing
// is put in place before every page is written.
class PageWriter {
public:
    // A pageCount of 0 means that the number is not known. One such input starts with unnamed
    // messages, and Take then names the page from number 2 on.
    PageWriter(const DocumentJob& job, uint32_t pageCount) : job_(job), pageCount_(pageCount) {
        // Messages name the page when there is more than one.
        severalPages_ = pageCount > 1 || job.inputs.size() > 1;
    }

    bool Take(PageResult& r);
    bool Commit();
    bool usageError() const { return usageError_; }

private:
    bool Fail(const std::string& name, const std::string& error) {
        Complain(name + ": " + error);
        return false;
    }
    bool OpenFile(const std::string& name, std::unique_ptr<OutputFile>& file);
    bool WriteTo(OutputFile& file, const std::string& name, PageResult& r, FaxTiffWriter* tiff);

    const DocumentJob& job_;
    uint32_t pageCount_;
    bool severalPages_ = false;
    uint32_t written_ = 0;
    // Runs parallel to names_: one entry a page for a pattern, otherwise a single entry that all
    // pages share. The files are kept until Commit, so a failure on a late page leaves the earlier
    // ones uncommitted.
    std::vector<std::unique_ptr<OutputFile>> files_;
    std::vector<std::string> names_;
    std::map<std::string, uint32_t> namedPages_;  // the page each file name went to
    bool usageError_ = false;
    FaxTiffWriter tiff_;  // a single TIFF output
    PdfFaxWriter pdf_;    // a single PDF output, written on Commit
};

bool PageWriter::OpenFile(const std::string& name, std::unique_ptr<OutputFile>& file) {
    file = std::make_unique<OutputFile>();
    std::string error;
    // Only PBM output may be streamed, and only when the job allows it. Bytes that have gone to
    // standard output cannot be taken back if a later page fails.
    const bool stream = job_.streamStandardOutput && job_.outputKind == PageFileKind::kPbm;
    if (!file->Open(name, error, stream)) return Fail(OutputName(name), error);
    return true;
}

bool PageWriter::WriteTo(OutputFile& file, const std::string& name, PageResult& r, FaxTiffWriter* tiff) {
    std::string error;
    bool ok = true;
    switch (job_.outputKind) {
        case PageFileKind::kPbm: {
            const Bitmap& b = r.page.bitmap;
            ok = WritePbmHeader(file.stream(), b.width, b.height) &&
                 (b.pixels.empty() || std::fwrite(b.pixels.data(), 1, b.pixels.size(), file.stream()) == b.pixels.size());
            break;
        }
        case PageFileKind::kPng:
        case PageFileKind::kRaw:
            // An empty buffer counts as written without calling fwrite, as its data pointer may be
            // null.
            ok = r.bytes.empty() || std::fwrite(r.bytes.data(), 1, r.bytes.size(), file.stream()) == r.bytes.size();
            break;
        case PageFileKind::kPdf: {
            // One file a page is written at once; one file of pages on Commit.
            const bool perPage = IsPagePattern(job_.output);
            // Used only when each page is its own file, and gone after this call. Otherwise the
            // pages gather in pdf_ and nothing reaches the file until Commit.
            PdfFaxWriter one;
            PdfFaxWriter& writer = perPage ? one : pdf_;
            writer.SetInfo(r.pdfInfo);
            if (!writer.AddPage(r.pdfPage, error) || (perPage && !one.Write(file.stream(), error)))
                return Fail(OutputName(name), error);
            return true;
        }
        case PageFileKind::kTiff: {
            FaxTiffWriter single;
            FaxTiffWriter* writer = tiff != nullptr ? tiff : &single;
            // Pages of a shared file are numbered from 0 by how many were written, not by their
            // number in the document: if pages 3 and 7 of a TIFF are picked, they become 0 and 1
            // of 2. A page in a file of its own is 0 of 1. The fields hold 16 bits, hence the
            // limit on the count.
            r.tiffPage.pageNumber = static_cast<uint16_t>(tiff != nullptr ? written_ : 0);
            r.tiffPage.pageCount = static_cast<uint16_t>(tiff != nullptr ? std::min<uint32_t>(pageCount_, 65535) : 1);
            // The TIFF writer opens the temporary file by its path, so our own stream on it has to
            // be closed first.
            if (tiff == nullptr && !(file.CloseStream(error) && single.Open(file.temporaryPath(), error)))
                return Fail(OutputName(name), error);
            if (!writer->AddPage(r.tiffPage, r.strips, error) || (tiff == nullptr && !single.Close(error)))
                return Fail(OutputName(name), error);
            return true;
        }
    }
    if (!ok) return Fail(OutputName(name), std::string("cannot write: ") + std::strerror(errno));
    return true;
}

namespace {

// --row-map: one letter a row for what became of it. False after a
// complaint naming the file.
bool WriteRowMap(const std::string& name, const std::vector<uint8_t>& marks) {
    // The mark is the index into this string, so the order of the letters must follow the values
    // of the marks. Marks 0, 0 and 4 give "..c" and a line end; a value past the last letter shows
    // as a question mark.
    static const char kLetters[] = ".psrcm";
    std::string text;
    for (const uint8_t mark : marks) text += mark < 6 ? kLetters[mark] : '?';
    text += '\n';
    std::FILE* f = std::fopen(name.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered bytes may reach the disk only on closing, so a failure here counts as a failed
    // write.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    if (!ok) Complain(name + ": cannot write: " + std::strerror(errno));
    return ok;
}

}  // namespace

// Writes one page and returns false to stop the whole job, always after a message. Notes are shown
// even for a page that failed, since they may explain why.
bool PageWriter::Take(PageResult& r) {
    const std::string page =
        severalPages_ || r.number > 1 ? "page " + std::to_string(r.number) + ": " : std::string();
    for (const std::string& note : r.verdict.notes) Complain(r.input->name() + ": " + page + note);
    const std::string& damage = r.verdict.damage;
    // Under --strict damage becomes an ordinary error here, before the page has touched any file.
    // A page that already has an error keeps it, and its damage is not reported as well.
    if (r.error.empty() && !damage.empty()) {
        // With --strict nothing is left blank: nothing is written.
        if (job_.options.strict)
            r.error = "damaged data: " + damage + "; no output written (--strict)";
        else
            Complain(r.input->name() + ": " + page + "warning: " + damage +
                     (r.verdict.rowsDamaged ? LeftOverText(job_.options.concealRepeat) : ""));
    }
    if (!r.error.empty()) {
        if (r.temporaryFault) Complain(r.error);
        else Complain((r.outputFault ? OutputName(job_.output) : r.input->name()) + ": " + page + r.error);
        return false;
    }
    const bool pattern = IsPagePattern(job_.output);
    if (pattern) {
        const std::string name = PageName(job_.output, r.number);
        // Two pages under one name would leave only the last of them.
        const size_t slash = name.rfind('/');
        // The directory is resolved because different spellings can lead to one file:
        // "out/%d/../p.pbm" gives another text for each page, yet each means out/p.pbm if the
        // numbered folders exist. If the directory cannot be resolved, its spelling stands in the
        // key. realpath allocates the result, so it is freed below.
        char* directory = ::realpath(slash == std::string::npos ? "." : name.substr(0, slash + 1).c_str(), nullptr);
        const std::string key = (directory != nullptr ? std::string(directory) : name.substr(0, slash + 1)) + "/" +
                                name.substr(slash == std::string::npos ? 0 : slash + 1);
        std::free(directory);
        const auto taken = namedPages_.emplace(key, r.number);
        if (!taken.second) {
            usageError_ = true;
            Complain(std::string(job_.command) + ": the output name " + job_.output + " gives pages " +
                     std::to_string(taken.first->second) + " and " + std::to_string(r.number) + " the one name " +
                     name);
            return false;
        }
        std::unique_ptr<OutputFile> file;
        if (!OpenFile(name, file) || !WriteTo(*file, name, r, nullptr)) return false;
        std::string error;
        // Closed at once, though not yet in place, so a long document does not keep a stream open
        // for every page.
        if (!file->CloseStream(error)) return Fail(name, error);
        files_.push_back(std::move(file));
        names_.push_back(name);
    } else {
        // RunDocument can refuse this beforehand only when the pages were counted. For PDF, PBM or
        // raw input the second page is found here, and since the job stops without Commit the
        // first is not put in place either.
        if (job_.outputKind == PageFileKind::kPng && written_ == 1)
            return Fail(OutputName(job_.output), "a PNG file holds one page; name one file a page with %d "
                                                 "(such as page%03d.png), or pick a page with --page");
        if (files_.empty()) {
            // The slot is made first because OpenFile fills it in place. For TIFF the stream is
            // then closed and tiff_ takes over the temporary file for all pages to come.
            files_.emplace_back();
            names_.push_back(PlainName(job_.output));
            if (!OpenFile(names_.back(), files_.back())) return false;
            std::string error;
            if (job_.outputKind == PageFileKind::kTiff &&
                !(files_.back()->CloseStream(error) && tiff_.Open(files_.back()->temporaryPath(), error)))
                return Fail(OutputName(job_.output), error);
        }
        if (!WriteTo(*files_.back(), job_.output, r, job_.outputKind == PageFileKind::kTiff ? &tiff_ : nullptr))
            return false;
    }
    // The map is of one page, so only the first page written makes one. The test relies on
    // written_ being raised after it.
    if (!job_.options.rowMapFile.empty() && written_ == 0 && !WriteRowMap(job_.options.rowMapFile, r.verdict.rowMap))
        return false;
    ++written_;
    ShowProgress(written_, pageCount_);
    return true;
}

bool PageWriter::Commit() {
    EndProgress();
    std::string error;
    // Every page file goes in place, or none: a signal waits for the last.
    HoldSignals hold;
    // Reached when no page came through, for instance from a TIFF without a readable selection of
    // pages left to write; there is then no file to finish.
    if (written_ == 0) return Fail(OutputName(job_.output), "no page to write");
    // A shared TIFF or PDF has to be completed before its file is moved into place: closing tiff_
    // ends the one, and pdf_.Write puts out all pages gathered for the other. With a pattern every
    // file was already finished in Take.
    if (!IsPagePattern(job_.output) && job_.outputKind == PageFileKind::kTiff && !tiff_.Close(error))
        return Fail(OutputName(job_.output), error);
    if (!IsPagePattern(job_.output) && job_.outputKind == PageFileKind::kPdf &&
        !pdf_.Write(files_.back()->stream(), error))
        return Fail(OutputName(job_.output), error);
    for (size_t i = 0; i < files_.size(); ++i)
        if (!files_[i]->Commit(error)) return Fail(OutputName(names_[i]), error);
    return true;
}

}  // namespace

// Returns an exit status and has already said what went wrong. The settings are checked before any
// page is read, so a usage error here costs no decoding and opens no output.
int RunDocument(DocumentJob& job) {
    if ((job.outputKind == PageFileKind::kTiff || job.outputKind == PageFileKind::kRaw) && job.format == 0 &&
        !job.rawInput) {
        // Without --format each page keeps the coding it came with, and a bitmap has none to keep.
        // TIFF and PDF inputs are let through because their pages may be fax-coded.
        for (const auto& in : job.inputs)
            if (!IsTiff(*in) && !LooksLikePdf(*in)) {
                Complain(std::string(job.command) + ": a " + KindName(job.outputKind) +
                         " output of bitmaps needs --format g3, g3-2d or g4");
                return kExitUsage;
            }
    }
    // Settings a scheme has no use for are mistakes, not something to drop.
    if (job.options.kFactor != 0 && job.format != FORMAT_FAX_G3_2D) {
        Complain(std::string(job.command) + ": --k is for MR output (--format g3-2d)");
        return kExitUsage;
    }
    if (job.options.byteAlign && (job.format != FORMAT_FAX_G4 || (job.outputKind != PageFileKind::kRaw &&
                                                                   job.outputKind != PageFileKind::kPdf))) {
        Complain(std::string(job.command) + ": --byte-align is for raw or PDF MMR output (--format g4, not TIFF)");
        return kExitUsage;
    }
    if (job.outputKind == PageFileKind::kPdf && job.lsbFirst) {
        Complain(std::string(job.command) + ": --lsb-first is not for PDF output (PDF's CCITT data has the first "
                 "pixel in the most significant bit)");
        return kExitUsage;
    }
    const uint32_t tiffPages = job.rawInput ? 0 : CountTiffPages(job.inputs);
    uint32_t pageCount = 0;
    if (tiffPages != 0) {
        // Of 10 pages, "2-4,9" counts 4. If the selection misses the document altogether the sum
        // is 0, the same as not known, and the range check after the run reports it.
        for (uint32_t n = 1; n <= tiffPages; ++n) pageCount += job.options.pages.Contains(n) ? 1 : 0;
    }
    if (job.outputKind == PageFileKind::kPng && !IsPagePattern(job.output) && pageCount > 1) {
        Complain(std::string(job.command) + ": " + job.inputs.front()->name() + " has " + std::to_string(pageCount) +
                 " pages and a PNG file holds one; name one file a page with %d (such as page%03d.png), or " +
                 "pick a page with --page");
        return kExitUsage;
    }
    unsigned threads = job.options.threads != 0 ? job.options.threads : DefaultThreadCount();
    // No more threads than pages, when the count is known; when it is not,
    // workers still start only as pages come. Past a few hundred threads
    // nothing runs faster, and each holds pages in memory.
    if (pageCount != 0 && threads > pageCount) threads = pageCount;
    threads = std::min(threads, kMaxThreads);
    Spools spools;
    PageReader reader(job);
    PageWriter writer(job, pageCount);
    // The reader, the worker step and the writer meet only through the jobs and results passed
    // along here. The last function turns running out of memory into a page error, so Take reports
    // it like any other.
    const bool completed = RunInOrder<PageJob, PageResult>(
        threads, [&](PageJob& j) { return reader.Next(j); },
        [&](PageJob& j, PageResult& r, unsigned worker) {
            WorkOnPage(job, j, r, spools, worker);
        },
        [&](PageResult& r) { return writer.Take(r); },
        [](PageResult& r) { r.error = "cannot go on: out of memory"; });
    // Asked first, because a clash of output names also makes Take return false and would
    // otherwise end as a plain failure instead of a usage error.
    if (writer.usageError()) return kExitUsage;
    if (!completed || reader.failed()) return kExitFailure;
    // Asking for pages the document does not have is an error, not an empty
    // or a shorter output.
    for (const PageSelection::Range& r : job.options.pages.ranges)
        if (r.last != UINT32_MAX ? r.last > reader.pagesSeen() : r.first > reader.pagesSeen()) {
            // A closed range must end inside the document, an open one need only begin there. With
            // 5 pages, "3-7" reports 7 and "8-" reports 8, while "4-" passes. Returning here skips
            // Commit.
            const uint32_t past = r.last != UINT32_MAX ? r.last : r.first;
            Complain(job.inputs.front()->name() + ": --page " + std::to_string(past) + " is past the end; the " +
                     "document has " + std::to_string(reader.pagesSeen()) + " page" +
                     (reader.pagesSeen() == 1 ? "" : "s"));
            return kExitFailure;
        }
    return writer.Commit() ? kExitOk : kExitFailure;
}

}  // namespace rawfax::tool
