// rawfax decode: the options that describe the input (a TIFF file, or a raw
// stream by --format or --pdf-params) and the output, then the pages
// through the document pipeline, as every command decodes them.
#include <cstdio>
#include <memory>

#include "common/geometry.h"
#include "rawfax/rawfax.h"
#include "tools/commands/arguments.h"
#include "tools/commands/commands.h"
#include "tools/commands/document.h"
#include "tools/common/input_file.h"
#include "tools/pages/page_codec.h"
#include "tools/formats/pbm.h"
#include "tools/formats/pdf_reader.h"
#include "tools/common/result_text.h"
#include "tools/formats/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kDecodeUsage[] =
    "usage: rawfax decode [--page P] [-j N] [--strict] IN.tif OUT.pbm|OUT.png|OUT%03d.png\n"
    "       rawfax decode [--page P] [-j N] [--strict] [--password P] IN.pdf OUT\n"
    "       rawfax decode --format g3|g3-2d|g4|auto [--width N] [--height N] [--offset N]\n"
    "                     [--input-lsb-first] [--inverted] [--page P] [-j N] [--strict] IN OUT\n"
    "       rawfax decode --pdf-params 'K=-1 Columns=1728 ...' [--offset N]\n"
    "                     [--input-lsb-first] [--inverted] [--page P] [-j N] [--strict] IN OUT\n"
    "\n"
    "Decodes fax data to a PBM (P4, 1 = black), or to a 1-bit PNG with the\n"
    "resolution as its pHYs when OUT ends in .png. Without --format, IN is a\n"
    "TIFF file (compression 2, 3, 4 or 32771) and every page is decoded as its\n"
    "image says: into one multi-image PBM, or one file a page when OUT holds\n"
    "%d (or %03d), numbered from 1. A PDF's pages are its CCITT fax images, in\n"
    "page order (images that are not CCITT are named and skipped), each as PDF\n"
    "readers show it, with the resolution its size on the page gives it.\n"
    "  --page P        the pages to decode: N, N-M, N- (to the end), or a list\n"
    "                  of those separated by commas (default: every page)\n"
    "  -j N            decode N pages at once (default: one a core)\n"
    "  --fit W         pad or crop each page to W pixels (or A4, B4, A3: 1728,\n"
    "                  2048, 2432), equally on both sides; with --scale, scale it\n"
    "  --fine, --standard  rows to 196 or 98 lines an inch (doubled or halved)\n"
    "  --square        rows to the horizontal resolution: square pixels\n"
    "  --password P    the password of an encrypted PDF (default: the empty one)\n"
    "  --max-pixels N  refuse a page of more than N pixels (default 1073741824)\n"
    "With --format, IN is a raw stream, of one page or of pages one after\n"
    "another, each closed by its RTC or EOFB:\n"
    "  --format F      the stream's coding: g3 (MH), g3-2d (MR) or g4 (MMR); auto\n"
    "                  (also what an input that is not a TIFF gets): the tool\n"
    "                  tries each, both bit orders and the usual fax widths, and\n"
    "                  says what it chose\n"
    "  --width N       pixels per row (default: from the data; with EOLs the width\n"
    "                  the lines' runs add up to, without them the one usual fax\n"
    "                  width under which the whole stream decodes cleanly)\n"
    "  --height N      rows to decode (default: as many as the data holds, up to\n"
    "                  its RTC or EOFB)\n"
    "  --offset N      byte offset of the coded data in IN (default 0)\n"
    "  --input-lsb-first  the first pixel of each byte is its least significant bit\n"
    "                  (--lsb-first, the older spelling, means the same in decode)\n"
    "  --inverted      1 bits display white (the PBM shows the image as displayed)\n"
    "  --pdf-params P  a raw stream described by PDF's CCITTFaxDecode parameters,\n"
    "                  space-separated Key=value: K, Columns, Rows, EndOfLine,\n"
    "                  EncodedByteAlign, EndOfBlock, BlackIs1,\n"
    "                  DamagedRowsBeforeError; PDF's defaults for the rest\n"
    "                  (BlackIs1 changes no pixel: rows hold black as 1 either way)\n"
    "  --conceal H     rows whose codes were lost: blank (the default) or repeat\n"
    "                  (the last clean row, as fax receivers do)\n"
    "  --row-map FILE  writes what became of each row, one letter a row: . clean,\n"
    "                  p passed over at an EOL, s split from a line whose EOL was\n"
    "                  lost, r decoded below damage, c concealed, m missing\n"
    "  --strict        damaged data is an error (exit 1, no output) rather than a\n"
    "                  warning\n"
    "\n"
    "Damaged data is decoded as far as it goes and the rest left blank, with one\n"
    "warning that counts the damaged rows and names them; so is a raw stream\n"
    "that ends without its RTC or EOFB, when no height says where it ends.\n"
    "IN or OUT may be '-' for standard input or output.\n";

constexpr int32_t kReadBufferSize = 65536;
// The widest row the module decodes.
constexpr int32_t kMaxWidth = kMaxLoadWidth;

struct DecodeOptions {
    bool raw = false;         // --format or --pdf-params given: a raw stream
    bool rawOptions = false;  // an option that only a raw stream takes
    bool pdf = false;         // --pdf-params given
    bool sized = false;       // --width or --height given
    bool autoFormat = false;  // --format auto: the tool finds the description
    bool widthGiven = false;
    bool orderGiven = false;  // --input-lsb-first given
    int32_t format = 0;
    int32_t width = 1728;
    int32_t height = -1;      // -1: as many rows as the data holds
    int32_t offset = 0;
    bool lsbFirst = false;
    bool inverted = false;
    bool endOfBlock = true;   // --pdf-params EndOfBlock: each page ends with its end code
    RawFaxOptions framing{sizeof(RawFaxOptions), 0, 0, 0};
    std::string rowMapFile;   // --row-map
    std::string input;
    std::string output;
    PageFileKind outputKind = PageFileKind::kPbm;
    DocumentOptions document;  // --page, -j
};

bool ParseBoolean(const std::string& text, bool& value) {
    if (text == "true") {
        value = true;
    } else if (text == "false") {
        value = false;
    } else {
        return false;
    }
    return true;
}

bool ParseInteger(const std::string& text, int32_t& value) {
    if (!text.empty() && text[0] == '-') {
        int32_t magnitude = 0;
        if (!ParseCount(text.substr(1), magnitude)) return false;
        value = -magnitude;
        return true;
    }
    return ParseCount(text, value);
}

// PDF's CCITTFaxDecode parameters, with its defaults for those not given.
// False after a usage message naming the key or value at fault.
bool ParsePdfParams(const std::string& text, DecodeOptions& o) {
    int32_t k = 0, columns = 1728, rows = 0, damaged = 0;
    std::vector<std::string> given;  // a key given twice is a mistake, not the last word
    bool endOfLine = false, byteAlign = false, endOfBlock = true, blackIs1 = false;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\t' || text[at] == '\n') {
            ++at;
            continue;
        }
        size_t stop = text.find_first_of(" \t\n", at);
        if (stop == std::string::npos) stop = text.size();
        const std::string item = text.substr(at, stop - at);
        at = stop;
        const size_t equals = item.find('=');
        std::string key = equals == std::string::npos ? item : item.substr(0, equals);
        if (!key.empty() && key[0] == '/') key.erase(0, 1);  // as a PDF dictionary writes it
        const std::string value = equals == std::string::npos ? "" : item.substr(equals + 1);
        const auto bad = [&](const char* expected) {
            Complain("decode: --pdf-params: bad value '" + value + "' for " + key + " (" + expected + ")");
            return false;
        };
        if (equals == std::string::npos) {
            Complain("decode: --pdf-params: '" + item + "' is not Key=value");
            return false;
        }
        if (std::find(given.begin(), given.end(), key) != given.end()) {
            Complain("decode: --pdf-params: " + key + " is given twice");
            return false;
        }
        given.push_back(key);
        if (key == "K") {
            if (!ParseInteger(value, k)) return bad("an integer");
        } else if (key == "Columns") {
            if (!ParseCount(value, columns) || columns < 1 || columns > kMaxWidth)
                return bad(("a count of 1 to " + std::to_string(kMaxWidth)).c_str());
        } else if (key == "Rows") {
            if (!ParseCount(value, rows)) return bad("a count of 0 or more");
        } else if (key == "DamagedRowsBeforeError") {
            if (!ParseCount(value, damaged)) return bad("a count of 0 or more");
        } else if (key == "EndOfLine" || key == "EncodedByteAlign" || key == "EndOfBlock" || key == "BlackIs1") {
            bool& into = key == "EndOfLine" ? endOfLine
                         : key == "EncodedByteAlign" ? byteAlign
                         : key == "EndOfBlock" ? endOfBlock
                                               : blackIs1;
            if (!ParseBoolean(value, into)) return bad("true or false");
        } else {
            Complain("decode: --pdf-params: unknown key '" + key +
                     "' (expected K, Columns, Rows, EndOfLine, EncodedByteAlign, EndOfBlock, BlackIs1 or "
                     "DamagedRowsBeforeError)");
            return false;
        }
    }
    // BlackIs1 says which sample value PDF's filter gives black; the rows
    // here hold black as 1 either way, so it changes nothing. An end code,
    // where there is one, ends the rows, and Rows (when given) is the
    // height; EndOfBlock says whether a page without one may be cut short.
    (void)blackIs1;
    o.endOfBlock = endOfBlock;
    o.format = k < 0 ? FORMAT_FAX_G4 : k == 0 ? FORMAT_FAX_G3_1D : FORMAT_FAX_G3_2D;
    o.width = columns;
    o.height = rows > 0 ? rows : -1;
    o.framing.flags = RAWFAXOPT_USE_K | (endOfLine ? RAWFAXOPT_END_OF_LINE : 0) |
                      (byteAlign ? RAWFAXOPT_BYTE_ALIGN : 0);
    o.framing.k = k;
    o.framing.damagedRowsBeforeError = damaged;
    return true;
}

// Returns kExitOk when the options are complete, CommandLine::kShownHelp
// after --help, else the exit status.
int ParseDecodeOptions(const Arguments& args, DecodeOptions& o) {
    CommandLine line("decode", kDecodeUsage);
    // --threshold, --k, --no-rtc and --byte-align were always taken, and
    // mean nothing to a decode; --rows-per-strip and --min-is-black are
    // refused below with a word on where they belong.
    DeclareDocumentOptions(line, o.document,
                           {"--page", "--fit", "--max-pixels", "--scale", "--fine", "--square", "-j", "--threshold",
                            "--rows-per-strip", "--k", "--password", "--byte-align", "--conceal", "--no-rtc",
                            "--min-is-black", "--strict"});
    line.Hide({"--threshold", "--rows-per-strip", "--k", "--byte-align", "--no-rtc", "--min-is-black"});
    bool formatGiven = false;
    line.Value({"--format"}, [&](const OptionUse& use) {
        if (use.value != nullptr && *use.value == "auto") {
            o.autoFormat = true;
        } else if (!use.Format(o.format)) {
            return false;
        }
        o.raw = true;
        return formatGiven = true;
    });
    line.Value({"--pdf-params"}, [&](const OptionUse& use) {
        if (use.value == nullptr) return use.Refuse("--pdf-params needs a value");
        if (o.pdf) return use.Refuse("--pdf-params is given twice; give every parameter in one");
        if (!ParsePdfParams(*use.value, o)) return false;
        o.raw = true;
        return o.pdf = true;
    });
    line.Value({"--width"}, [&](const OptionUse& use) {
        // 0 and -5 are the same mistake, and get the same message.
        if (use.value == nullptr || !ParseCount(*use.value, o.width) || o.width == 0 || o.width > kMaxWidth)
            return use.Refuse("--width needs a number of pixels, 1 or more (at most " + std::to_string(kMaxWidth) + ")");
        o.rawOptions = true;
        o.sized = true;
        return o.widthGiven = true;
    });
    line.Value({"--height"}, [&](const OptionUse& use) {
        if (!use.Count(o.height)) return false;
        o.rawOptions = true;
        return o.sized = true;
    });
    line.Value({"--offset"}, [&](const OptionUse& use) {
        if (!use.Count(o.offset)) return false;
        return o.rawOptions = true;
    });
    // The input's bit order; --lsb-first, its first spelling, stays.
    line.Flag({"--input-lsb-first", "--lsb-first"}, [&](const OptionUse&) {
        o.lsbFirst = true;
        o.orderGiven = true;
        return o.rawOptions = true;
    });
    line.Flag({"--inverted"}, [&](const OptionUse&) {
        o.inverted = true;
        return o.rawOptions = true;
    });
    line.Value({"--row-map"}, [&](const OptionUse& use) {
        if (use.value == nullptr) return use.Refuse("--row-map needs a file name");
        o.rowMapFile = *use.value;
        return true;
    });
    std::vector<std::string> files;
    const int parsed = line.Parse(args, files);
    if (parsed != kExitOk) return parsed;
    if (files.size() != 2) {
        Complain("decode: expected an input and an output file");
        line.ShowUsage();
        return kExitUsage;
    }
    o.input = files[0];
    o.output = files[1];
    if (o.pdf && (formatGiven || o.sized)) {
        Complain("decode: --pdf-params gives the coding and size; leave out --format, --width and --height");
        return kExitUsage;
    }
    if (!o.raw && o.rawOptions) {
        Complain("decode: --width, --height, --offset, --lsb-first and --inverted need --format (raw input)");
        return kExitUsage;
    }
    if (o.autoFormat && o.pdf) {
        Complain("decode: --pdf-params describes the stream; leave out --format auto");
        return kExitUsage;
    }
    if (!OutputKindFor(o.output, PageFileKind::kPbm, o.outputKind) || o.outputKind == PageFileKind::kTiff ||
        o.outputKind == PageFileKind::kRaw) {
        Complain("decode: cannot write '" + o.output + "': decode writes .pbm or .png files ('rawfax convert' "
                 "writes TIFF and raw streams)");
        return kExitUsage;
    }
    if (o.document.rowsPerStrip != 0 || o.document.minIsBlack) {
        Complain("decode: --rows-per-strip and --min-is-black are for TIFF output ('rawfax convert')");
        return kExitUsage;
    }
    return kExitOk;
}

// The raw stream as the options describe it.
RawStream StreamOf(const DecodeOptions& o) {
    RawStream stream;
    stream.format = o.format;
    stream.width = o.width;
    stream.height = o.height;
    stream.offset = o.offset;
    stream.lsbFirst = o.lsbFirst;
    stream.inverted = o.inverted;
    stream.framed = o.pdf;
    stream.framing = o.framing;
    stream.endCodeExpected = !o.pdf || o.endOfBlock;
    stream.widthGiven = o.widthGiven || o.pdf;
    stream.detect = o.autoFormat;
    stream.orderGiven = o.orderGiven;
    return stream;
}

// The images of a TIFF file; 0 when it is not one.
uint32_t ImagesIn(const InputFile& in) {
    TiffFaxImage first;
    std::string error;
    return LooksLikeTiff(in) && ReadTiffFaxImage(in, first, error) ? first.images : 0;
}

}  // namespace

int RunDecode(const Arguments& args) {
    DecodeOptions o;
    const int parsed = ParseDecodeOptions(args, o);
    if (parsed == CommandLine::kShownHelp) return kExitOk;
    if (parsed != kExitOk) return parsed;
    auto in = std::make_unique<InputFile>();
    std::string error;
    if (!in->Open(o.input, error)) {
        Complain(in->name() + ": " + error);
        return kExitFailure;
    }
    if (!in->warning().empty()) Complain(in->name() + ": warning: " + in->warning());
    // The map is of one page's rows as the loader delivers them.
    if (!o.rowMapFile.empty() &&
        (o.outputKind != PageFileKind::kPbm || IsPagePattern(o.output) || o.document.pagesGiven ||
         o.document.threadsGiven || o.document.shape.any() || (!o.raw && (LooksLikePdf(*in) || ImagesIn(*in) > 1)))) {
        Complain("decode: --row-map takes one TIFF page or raw stream decoded to one PBM, without --page, -j "
                 "or page shaping");
        return kExitUsage;
    }
    // A raw stream without a description (--format auto, or an input that
    // is not a TIFF file): its data says what it is, or the tool refuses;
    // then its pages go the same way as any others.
    DocumentJob job;
    job.command = "decode";
    job.raw = StreamOf(o);
    if (!o.raw && !LooksLikeTiff(*in) && !LooksLikePdf(*in)) {
        job.raw.detect = true;
        job.raw.notTiff = true;
    }
    job.rawInput = o.raw || job.raw.detect;
    job.output = o.output;
    job.outputKind = o.outputKind;
    job.options = o.document;
    job.options.rowMapFile = o.rowMapFile;
    // Streamed, standard output could not be taken back: --strict keeps it whole.
    job.streamStandardOutput = !o.document.strict;
    job.inputs.push_back(std::move(in));
    return RunDocument(job);
}

}  // namespace rawfax::tool
