// Whole documents: the pages of any inputs the tool reads (fax TIFF files of
// any page count, raw streams, PBM files of one or more images, PNG files),
// picked by number, made into any output it writes (multi-page TIFF,
// concatenated raw streams, multi-image PBM, PNG, or one file per page), in
// order, with the pages decoded and coded on several threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tools/commands/commands.h"
#include "tools/common/input_file.h"
#include "tools/pages/page.h"
#include "tools/pages/page_codec.h"
#include "tools/pages/page_shape.h"
#include "tools/formats/tiff_metadata.h"

namespace rawfax::tool {

enum class PageFileKind { kPbm, kPng, kTiff, kRaw, kPdf };

// Pages by their 1-based numbers: "3", "2-5", "4-" (to the end), and lists
// of those separated by commas. Empty: every page.
struct PageSelection {
    struct Range {
        uint32_t first;
        uint32_t last;  // UINT32_MAX: to the end
    };
    std::vector<Range> ranges;
    bool Contains(uint32_t number) const;
    bool ParseFrom(const std::string& text);
};

// What the options that every document command shares ask for.
struct DocumentOptions {
    PageSelection pages;
    bool pagesGiven = false;
    unsigned threads = 0;        // 0: one a core
    bool threadsGiven = false;
    int threshold = 50;          // percent of full scale, for grey and colour PNG input
    uint32_t rowsPerStrip = 0;   // 0: one strip a page
    bool minIsBlack = false;
    bool noEndOfPage = false;    // --no-rtc: streams without their RTC or EOFB
    int32_t kFactor = 0;         // --k: MR's K, 0 for 4
    bool byteAlign = false;      // --byte-align: MMR rows from byte boundaries
    bool strict = false;         // --strict: damage is an error
    uint64_t maxPixels = kDefaultMaxPixels;  // --max-pixels: the most a page may have
    bool concealRepeat = false;  // --conceal repeat: a lost row repeats the last clean one
    std::string rowMapFile;      // decode --row-map: the first page's rows' fates go there
    double xResolution = 0;      // --xres and --yres, 0 when not given
    double yResolution = 0;
    std::vector<TiffTagSetting> tagSettings;  // --set, for TIFF output
    PageShape shape;             // --fit, --scale, --fine, --standard, --square
    std::string password;        // --password: an encrypted PDF input's
};

class CommandLine;

// Declares to the command's parser the shared options it takes, named by
// their first names ("--page", "-j", "--fine", ...).
void DeclareDocumentOptions(CommandLine& line, DocumentOptions& options, std::initializer_list<const char*> which);

struct DocumentJob {
    const char* command = "";
    std::vector<std::unique_ptr<InputFile>> inputs;
    bool rawInput = false;        // inputs that are not TIFF, PNG or PBM are raw streams
    RawStream raw;
    std::string output;
    PageFileKind outputKind = PageFileKind::kPbm;
    int32_t format = 0;           // the output scheme; 0 keeps each page's
    bool lsbFirst = false;        // coded output: FillOrder 2
    DocumentOptions options;
    // PBM pages to standard output go out as each is done, not at the end
    // (a later failure then leaves the pages before it).
    bool streamStandardOutput = false;
};

// True when the name holds %d (or %03d, %0123d and the like) for the page
// number; "%%" is a percent sign.
bool IsPagePattern(const std::string& name);

// A name with no page number in it, its "%%" each a percent sign.
std::string PlainName(const std::string& name);

// The kind of file an output name asks for by its extension; `fallback` for
// a name without one, for standard output and for an extension of no
// format the tool knows. False for the extension of a format the tool does
// not write (.jpg, .pdf, ...).
bool OutputKindFor(const std::string& name, PageFileKind fallback, PageFileKind& kind);

// Opens each input argument (a %d pattern stands for the files it numbers,
// from 0 or 1 on); false after a message.
bool OpenDocumentInputs(const std::vector<std::string>& arguments, std::vector<std::unique_ptr<InputFile>>& inputs);

// Pages in the inputs' TIFF images, or 0 when an input is not TIFF.
uint32_t CountTiffPages(const std::vector<std::unique_ptr<InputFile>>& inputs);

// Runs the job; the exit status.
int RunDocument(DocumentJob& job);

}  // namespace rawfax::tool
