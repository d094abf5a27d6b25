// rawfax decode: a raw stream through the module's filter entry point, or a
// TIFF image through its tiled loader, into a PBM file.
#include <algorithm>
#include <iterator>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/document.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/page_codec.h"
#include "tools/pbm.h"
#include "tools/pdf_reader.h"
#include "tools/result_text.h"
#include "tools/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kDecodeUsage[] =
    "usage: rawfax decode IN.tif OUT.pbm|OUT.png [--page P] [-j N]\n"
    "       rawfax decode IN.pdf OUT.pbm|OUT.png [--page P] [-j N] [--password P]\n"
    "       rawfax decode --format g3|g3-2d|g4 [--width N] [--height N] [--offset N]\n"
    "                     [--lsb-first] [--inverted] IN OUT.pbm|OUT.png\n"
    "       rawfax decode --pdf-params 'K=-1 Columns=1728 ...' [--offset N]\n"
    "                     [--lsb-first] [--inverted] IN OUT.pbm\n"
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
    "With --format, IN is a raw stream:\n"
    "  --format F      the stream's coding: g3 (MH), g3-2d (MR) or g4 (MMR); auto\n"
    "                  (also what an input that is not a TIFF gets): the tool\n"
    "                  tries each, both bit orders and the usual fax widths, and\n"
    "                  says what it chose\n"
    "  --width N       pixels per row (default 1728)\n"
    "  --height N      rows to decode (default: as many as the data holds, up to\n"
    "                  its RTC or EOFB)\n"
    "  --offset N      byte offset of the coded data in IN (default 0)\n"
    "  --lsb-first     the first pixel of each byte is its least significant bit\n"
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
    "Damaged data is decoded as far as it goes and the rest left blank, with a\n"
    "warning that names the first damaged row.\n"
    "IN or OUT may be '-' for standard input or output.\n";

constexpr int32_t kReadBufferSize = 65536;
// The widest row the module decodes (its rows carry 8 bytes of slack).
constexpr int32_t kMaxWidth = INT32_MAX - 8;

struct DecodeOptions {
    bool raw = false;         // --format or --pdf-params given: a raw stream
    bool rawOptions = false;  // an option that only a raw stream takes
    bool pdf = false;         // --pdf-params given
    bool sized = false;       // --width or --height given
    bool autoFormat = false;  // --format auto: the tool finds the description
    bool widthGiven = false;
    bool orderGiven = false;  // --lsb-first given
    int32_t format = 0;
    int32_t width = 1728;
    int32_t height = -1;      // -1: as many rows as the data holds
    int32_t offset = 0;
    bool lsbFirst = false;
    bool inverted = false;
    bool strict = false;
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
    // here hold black as 1 either way, so it changes nothing. EndOfBlock
    // changes nothing either: an end code, where there is one, ends the
    // rows, and Rows (when given) is the height.
    (void)blackIs1;
    (void)endOfBlock;
    o.format = k < 0 ? FORMAT_FAX_G4 : k == 0 ? FORMAT_FAX_G3_1D : FORMAT_FAX_G3_2D;
    o.width = columns;
    o.height = rows > 0 ? rows : -1;
    o.framing.flags = RAWFAXOPT_USE_K | (endOfLine ? RAWFAXOPT_END_OF_LINE : 0) |
                      (byteAlign ? RAWFAXOPT_BYTE_ALIGN : 0);
    o.framing.k = k;
    o.framing.damagedRowsBeforeError = damaged;
    return true;
}

// Returns kExitOk when the options are complete, -1 after --help, else the
// exit status.
int ParseDecodeOptions(const Arguments& args, DecodeOptions& o) {
    std::vector<std::string> files;
    bool formatGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const int shared = TakeDocumentOption(args, i, "decode", o.document);
        if (shared < 0) return kExitUsage;
        if (shared > 0) continue;
        if (a == "--help" || a == "-h") {
            std::fputs(kDecodeUsage, stdout);
            return -1;
        } else if (a == "--format") {
            if (i + 1 < args.size() && args[i + 1] == "auto") {
                ++i;
                o.autoFormat = true;
            } else if (!TakeFormat(args, i, "decode", o.format)) {
                return kExitUsage;
            }
            o.raw = true;
            formatGiven = true;
        } else if (a == "--pdf-params") {
            if (i + 1 >= args.size()) {
                Complain("decode: --pdf-params needs a value");
                return kExitUsage;
            }
            if (o.pdf) {
                Complain("decode: --pdf-params is given twice; give every parameter in one");
                return kExitUsage;
            }
            if (!ParsePdfParams(args[++i], o)) return kExitUsage;
            o.raw = true;
            o.pdf = true;
        } else if (a == "--width") {
            // 0 and -5 are the same mistake, and get the same message.
            if (i + 1 >= args.size() || !ParseCount(args[i + 1], o.width) || o.width == 0 ||
                o.width > kMaxWidth) {
                Complain("decode: --width needs a number of pixels, 1 or more (at most " + std::to_string(kMaxWidth) +
                         ")");
                return kExitUsage;
            }
            ++i;
            o.rawOptions = true;
            o.sized = true;
            o.widthGiven = true;
        } else if (a == "--height" || a == "--offset") {
            int32_t& into = a == "--height" ? o.height : o.offset;
            if (!TakeCount(args, i, "decode", into)) return kExitUsage;
            o.rawOptions = true;
            if (a != "--offset") o.sized = true;
        } else if (a == "--lsb-first") {
            o.lsbFirst = true;
            o.orderGiven = true;
            o.rawOptions = true;
        } else if (a == "--inverted") {
            o.inverted = true;
            o.rawOptions = true;
        } else if (a == "--strict") {
            o.strict = true;
        } else if (a == "--row-map") {
            if (i + 1 >= args.size()) {
                Complain("decode: --row-map needs a file name");
                return kExitUsage;
            }
            o.rowMapFile = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            Complain("decode: unknown option '" + a + "'");
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        Complain("decode: expected an input and an output file");
        std::fputs(kDecodeUsage, stderr);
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
    if (o.raw && !o.pdf && !o.autoFormat && o.format != FORMAT_FAX_G4) o.framing.flags = RAWFAXOPT_END_OF_LINE;
    // Damage is decoded past where it can be, keeping the page's geometry, and reported.
    o.framing.flags |= RAWFAXOPT_GO_ON | RAWFAXOPT_RECOVER;
    if (o.document.concealRepeat) o.framing.flags |= RAWFAXOPT_CONCEAL_REPEAT;
    return kExitOk;
}

// What the row callback writes to: the output as rows come, or (when the
// height is not known before the end) a growing bitmap. The header goes out
// with the first row, so that a load that fails before any row writes
// nothing at all, also to standard output, which is written as the rows come.
struct PbmSink {
    std::FILE* out;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    uint8_t lastByteMask;  // the pixels of the last byte of a row
    std::vector<uint8_t>* collected;  // null: rows go straight to `out`
    bool headerWritten;
    bool failed;

    bool WriteHeader() {
        if (!headerWritten && !WritePbmHeader(out, width, height)) failed = true;
        headerWritten = true;
        return !failed;
    }
};

int32_t WriteRowsToPbm(HostBitmap* bitmap, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* sink = reinterpret_cast<PbmSink*>(userData);
    if (sink->collected == nullptr && !sink->WriteHeader()) return FAX_FAILURE;
    // The PBM shows the image as displayed: the loader's palette says which
    // bit value is black (entry 0 black when 1 bits display white).
    const bool complement = bitmap->colors[0].rgbRed == 0;
    const auto size = static_cast<size_t>(sink->bytesPerRow);
    for (int32_t r = 0; r < rowCount; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * size;
        if (complement)
            for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        row[size - 1] &= sink->lastByteMask;
        if (sink->collected != nullptr) {
            sink->collected->insert(sink->collected->end(), row, row + size);
        } else if (std::fwrite(row, 1, size, sink->out) != size) {
            sink->failed = true;
            return FAX_FAILURE;
        }
    }
    return FAX_OK;
}

// Decodes through `load` (which runs a module loader with the given bitmap,
// row callback, user value and report) into the PBM named by
// `outputArgument`. A height below 0 is not known: the rows are kept until
// the load ends. `where` places a damaged row for the message.
template <typename Load, typename Where>
int DecodeToPbm(const DecodeOptions& o, const std::string& inputName, int32_t width, int32_t height, Load load,
                Where where) {
    const std::string outputName = OutputName(o.output);
    OutputFile output;
    std::string error;
    // Streamed, standard output could not be taken back: --strict keeps it whole.
    if (!output.Open(PlainName(o.output), error, !o.strict)) {
        Complain(outputName + ": " + error);
        return kExitFailure;
    }
    HostBitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height < 0 ? 0 : height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = static_cast<int32_t>((int64_t{width} + 7) / 8);

    std::vector<uint8_t> collected;
    PbmSink sink{output.stream(), width, height, bitmap.bytesPerRow,
                 static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8)),
                 height < 0 ? &collected : nullptr, false, false};
    RawFaxLoadReport report{};
    report.size = sizeof report;
    const int32_t result = load(bitmap, WriteRowsToPbm, reinterpret_cast<intptr_t>(&sink), report);
    if (result == FAX_OK && height >= 0) sink.WriteHeader();  // an image of no rows is its header
    if (sink.failed) {
        Complain(outputName + ": cannot write: " + std::strerror(errno));
        return kExitFailure;
    }
    if (result == FAX_ERR_OPEN_READ) {
        Complain(inputName + ": cannot open: " + DescribeResult(result));
        return kExitFailure;
    }
    if (result != FAX_OK) {
        Complain(inputName + ": cannot decode: " + DescribeResult(result));
        return kExitFailure;
    }
    const int32_t rows = height < 0 ? report.rowsDelivered : height;
    if (height < 0 && rows == 0) {
        std::string why = report.firstDamagedRow == 0 ? " (row 0 is damaged: " + DamageCause(report) + ")" : "";
        Complain(inputName + ": no row could be decoded" + why + " (is the stream " + SchemeName(o.format) + "?)");
        return kExitFailure;
    }
    const std::string damage = DamageText(report, rows, report.firstDamagedRow < 0 ? "" : where(report));
    if (!damage.empty() && o.strict) {
        Complain(inputName + ": damaged data: " + damage + "; no output written (--strict)");
        return kExitFailure;
    }
    if (height < 0) {
        const size_t bytes = collected.size();
        if (!WritePbmHeader(output.stream(), width, rows) ||
            (bytes != 0 && std::fwrite(collected.data(), 1, bytes, output.stream()) != bytes)) {
            Complain(outputName + ": cannot write: " + std::strerror(errno));
            return kExitFailure;
        }
    }
    if (!output.Commit(error)) {
        Complain(outputName + ": " + error);
        return kExitFailure;
    }
    if (!damage.empty()) Complain(inputName + ": warning: " + damage + LeftOverText(o.document.concealRepeat));
    return kExitOk;
}

// Rows delivered to nowhere: a probe only wants the report.
int32_t DiscardRows(HostBitmap*, uint8_t*, int32_t, intptr_t) { return FAX_OK; }

// How well a description fits a raw stream: its rows read strictly (no
// skipping to the next EOL, so that a wrong width shows as damage).
struct Fit {
    int32_t format = 0;
    int32_t width = 0;
    bool lsbFirst = false;
    RawFaxLoadReport report{};

    // An undamaged stream wins, then more rows decoded cleanly, then one
    // with its end code, then the one that accounts for more of the data.
    bool BetterThan(const Fit& o) const {
        const bool damaged = report.firstDamagedRow >= 0, otherDamaged = o.report.firstDamagedRow >= 0;
        if (damaged != otherDamaged) return !damaged;
        if (report.rowsClean != o.report.rowsClean) return report.rowsClean > o.report.rowsClean;
        if (report.endCodeFound != o.report.endCodeFound) return report.endCodeFound > o.report.endCodeFound;
        return report.codedBytesUsed > o.report.codedBytesUsed;
    }
};

Fit Probe(const DecodeOptions& o, const InputFile& in, int32_t format, int32_t width, bool lsbFirst,
          RawFaxOptions strict = RawFaxOptions{sizeof(RawFaxOptions), 0, 0, 0}) {
    Fit fit;
    fit.format = format;
    fit.width = width;
    fit.lsbFirst = lsbFirst;
    fit.report.size = sizeof fit.report;
    const int32_t file = in.OpenKernelFile();
    if (file < 0) return fit;
    RawFaxInfo info{format, width, o.height < 0 ? 0 : o.height, 1, 0, 0, o.offset, lsbFirst ? RAWFAX_LSB_FIRST : 0};
    strict.flags |= RAWFAXOPT_TO_END | RAWFAXOPT_GO_ON;
    HostBitmap bitmap{};
    bitmap.width = width;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = static_cast<int32_t>((int64_t{width} + 7) / 8);
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    if (Q_LoadRawFaxEx(&request, file, &info, &strict, &fit.report, &bitmap, DiscardRows, 1, 0) != FAX_OK)
        fit.report.rowsClean = 0;
    KernelClose(file);
    return fit;
}

// The rows' fates for --row-map: room for as many rows as the load may
// deliver, and the file of their letters.
struct RowMapOutput {
    std::vector<uint8_t> marks;
    RawFaxRowMap map{sizeof(RawFaxRowMap), 0, nullptr};

    RowMapOutput(const DecodeOptions& o, uint64_t rows) {
        if (o.rowMapFile.empty()) return;
        marks.assign(static_cast<size_t>(std::min<uint64_t>(rows, INT32_MAX)), 0);
        map.length = static_cast<uint32_t>(marks.size());
        map.rows = marks.data();
    }
    RawFaxRowMap* get() { return map.rows != nullptr ? &map : nullptr; }

    // False after a complaint naming the file.
    bool Write(const DecodeOptions& o, int32_t rows) const {
        if (o.rowMapFile.empty()) return true;
        std::string text;
        static const char kLetters[] = ".psrcm";
        for (int32_t y = 0; y < rows && static_cast<size_t>(y) < marks.size(); ++y)
            text += marks[static_cast<size_t>(y)] < 6 ? kLetters[marks[static_cast<size_t>(y)]] : '?';
        text += '\n';
        std::FILE* f = std::fopen(o.rowMapFile.c_str(), "wb");
        const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (f != nullptr && std::fclose(f) != 0) return false;
        if (!ok) Complain(o.rowMapFile + ": cannot write: " + std::strerror(errno));
        return ok;
    }
};

int DecodeRaw(const DecodeOptions& o, const InputFile& in) {
    std::string refusal = CheckRawOffset(in, o.offset);
    if (refusal.empty()) refusal = CheckDecodableWidth(o.format, static_cast<uint64_t>(o.width));
    if (refusal.empty()) refusal = CheckRawWidth(in, o.format, o.width, o.offset);
    if (refusal.empty()) refusal = CheckRawRows(in, o.height, o.offset);
    if (!refusal.empty()) {
        Complain(in.name() + ": " + refusal);
        return kExitFailure;
    }
    RawFaxInfo info{};
    info.format = o.format;
    info.width = o.width;
    info.bitsPerPixel = 1;
    info.dataOffset = o.offset;
    info.flags = RAWFAX_VIEW0 | (o.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (o.inverted ? RAWFAX_INVERTED : 0);
    info.height = o.height < 0 ? 0 : o.height;
    RawFaxOptions framing = o.framing;
    // Mixed lines without EOLs come with tag bits or, from some encoders,
    // without: the framing under which the stream decodes better is the one.
    if ((framing.flags & RAWFAXOPT_USE_K) != 0 && framing.k > 0 && (framing.flags & RAWFAXOPT_END_OF_LINE) == 0) {
        RawFaxOptions untagged = framing;
        untagged.flags |= RAWFAXOPT_UNTAGGED;
        const Fit tagged = Probe(o, in, o.format, o.width, o.lsbFirst, framing);
        if (Probe(o, in, o.format, o.width, o.lsbFirst, untagged).BetterThan(tagged)) framing = untagged;
    }
    if (o.height > 0 && uint64_t(o.width) * uint64_t(o.height) > o.document.maxPixels) {
        Complain(in.name() + ": " + PixelCeilingText(uint64_t(o.width), uint64_t(o.height), o.document.maxPixels));
        return kExitFailure;
    }
    // Without a height, the rows are as many as the data holds.
    if (o.height < 0) framing.flags |= RAWFAXOPT_TO_END;

    const int32_t file = in.OpenKernelFile();
    if (file < 0) {
        Complain(in.name() + ": cannot open: " + std::strerror(errno));
        return kExitFailure;
    }
    // Each row takes at least a bit of the data.
    const uint64_t bytes = static_cast<uint64_t>(std::max<int64_t>(InputSize(in), 0));
    RowMapOutput rowMap(o, o.height >= 0 ? static_cast<uint64_t>(o.height) : std::min<uint64_t>(bytes, 1u << 23) * 8 + 1);
    int32_t delivered = 0;
    const int status = DecodeToPbm(
        o, in.name(), info.width, o.height,
        [&](HostBitmap& bitmap, RowCallback callback, intptr_t user, RawFaxLoadReport& report) {
            FilterLoadRequest request{};
            request.bufferSize = kReadBufferSize;
            const int32_t result = Q_LoadRawFaxMapped(&request, file, &info, &framing, &report, rowMap.get(),
                                                      &bitmap, callback, 1, user);
            delivered = report.rowsDelivered;
            return result;
        },
        [](const RawFaxLoadReport&) { return std::string(); });
    KernelClose(file);
    if (status == kExitOk && !rowMap.Write(o, delivered)) return kExitFailure;
    return status;
}

// Tries the schemes, both bit orders and the usual fax widths (or those
// given), and decodes under the description that fits best.
int DecodeAuto(DecodeOptions o, const InputFile& in) {
    static constexpr int32_t kWidths[] = {1728, 2048, 2432, 2592, 3456, 4864};
    std::vector<int32_t> widths(std::begin(kWidths), std::end(kWidths));
    if (o.widthGiven) widths.assign(1, o.width);
    Fit best;
    for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4})
        for (bool lsbFirst : {false, true}) {
            if (o.orderGiven && lsbFirst != o.lsbFirst) continue;
            for (int32_t width : widths) {
                // Only a description under which the whole stream decodes cleanly will do.
                const Fit fit = Probe(o, in, format, width, lsbFirst);
                if (fit.report.firstDamagedRow < 0 && fit.BetterThan(best)) best = fit;
            }
        }
    if (best.report.rowsClean == 0) {
        Complain(in.name() + ": " + (o.autoFormat ? std::string() : "not a TIFF file, and ") +
                 "no raw fax description decodes it cleanly (tried MH, MR and MMR, both bit orders, " +
                 (o.widthGiven ? "width " + std::to_string(o.width) : std::string("widths 1728 to 4864")) +
                 "); give --format and --width");
        return kExitFailure;
    }
    Complain(in.name() + ": taken as " + SchemeName(best.format) + ", " + std::to_string(best.width) +
             " pixels wide, " + (best.lsbFirst ? "first pixel in the least" : "first pixel in the most") +
             " significant bit (" + std::to_string(best.report.rowsClean) + " rows decode cleanly)");
    o.format = best.format;
    o.width = best.width;
    o.lsbFirst = best.lsbFirst;
    if (o.format != FORMAT_FAX_G4) o.framing.flags |= RAWFAXOPT_END_OF_LINE;
    return DecodeRaw(o, in);
}

int DecodeTiff(const DecodeOptions& o, const InputFile& in) {
    if (!LooksLikeTiff(in)) {
        // Not a TIFF: a raw stream whose description the tool finds.
        DecodeOptions guess = o;
        guess.framing.flags = o.framing.flags & (RAWFAXOPT_GO_ON | RAWFAXOPT_RECOVER | RAWFAXOPT_CONCEAL_REPEAT);
        return DecodeAuto(guess, in);
    }
    TiffFaxImage image;
    std::string error;
    if (!ReadTiffFaxImage(in, image, error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    std::string warning;
    const std::string refusal = CheckTiffImage(image, o.document.maxPixels, warning);
    if (!refusal.empty()) {
        Complain(in.name() + ": " + refusal);
        return kExitFailure;
    }
    if (!warning.empty()) Complain(in.name() + ": warning: " + warning);
    const int32_t file = in.OpenKernelFile();
    if (file < 0) {
        Complain(in.name() + ": cannot open: " + std::strerror(errno));
        return kExitFailure;
    }
    const auto width = static_cast<int32_t>(image.width);
    const auto height = static_cast<int32_t>(image.height);
    RawFaxInfo info{};
    info.format = image.format;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = 1;
    info.xResolution = image.xResolution;
    info.yResolution = image.yResolution;
    info.dataOffset = 0;
    info.flags = RAWFAX_VIEW0 | (image.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (image.blackIsZero ? RAWFAX_INVERTED : 0);
    const RawFaxOptions framing = TiffFraming(image, o.document.concealRepeat);
    FaxTileLayout layout{image.tileWidth, image.tileHeight, image.offsets.data(), image.byteCounts.data()};
    RowMapOutput rowMap(o, image.height);
    const int status = DecodeToPbm(
        o, in.name(), width, height,
        [&](HostBitmap& bitmap, RowCallback callback, intptr_t user, RawFaxLoadReport& report) {
            FilterLoadRequest request{};
            request.bufferSize = kReadBufferSize;
            return Q_LoadTiledFaxMapped(&request, file, &info, &layout, &framing, &report, rowMap.get(), &bitmap,
                                        callback, 1, user);
        },
        [&](const RawFaxLoadReport& report) { return DamagePlace(image, report); });
    KernelClose(file);
    if (status == kExitOk && !rowMap.Write(o, height)) return kExitFailure;
    return status;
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
    if (parsed == -1) return kExitOk;
    if (parsed != kExitOk) return parsed;
    auto in = std::make_unique<InputFile>();
    std::string error;
    if (!in->Open(o.input, error)) {
        Complain(in->name() + ": " + error);
        return kExitFailure;
    }
    if (!in->warning().empty()) Complain(in->name() + ": warning: " + in->warning());
    // One page into one PBM goes straight through; pages, PNG and threads
    // go through the document pipeline, which takes TIFF files and streams
    // described by --format.
    // A PDF goes through it too.
    const bool pdfFile = !o.raw && LooksLikePdf(*in);
    if (pdfFile || o.outputKind != PageFileKind::kPbm || IsPagePattern(o.output) || o.document.pagesGiven ||
        o.document.threadsGiven || o.document.shape.any() || (!o.raw && ImagesIn(*in) > 1)) {
        if (o.pdf || o.autoFormat || (!o.raw && !LooksLikeTiff(*in) && !pdfFile)) {
            Complain("decode: pages, PNG output, -j and page shaping take a TIFF file, a PDF or a stream described by --format; "
                     "decode this input to one PBM");
            return kExitUsage;
        }
        // The map is of one page's rows as the loader delivers them.
        if (!o.rowMapFile.empty()) {
            Complain("decode: --row-map takes one TIFF page or raw stream decoded to one PBM, without --page, -j "
                     "or page shaping");
            return kExitUsage;
        }
        DocumentJob job;
        job.command = "decode";
        job.rawInput = o.raw;
        job.raw = RawStream{o.format, o.width, o.height, o.offset, o.lsbFirst, o.inverted};
        job.output = o.output;
        job.outputKind = o.outputKind;
        job.options = o.document;
        job.options.strict = o.strict;
        job.inputs.push_back(std::move(in));
        return RunDocument(job);
    }
    if (o.autoFormat) return DecodeAuto(o, *in);
    return o.raw ? DecodeRaw(o, *in) : DecodeTiff(o, *in);
}

}  // namespace rawfax::tool
