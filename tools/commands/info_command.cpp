// rawfax info: what the decoder will see in each page of a TIFF file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "rawfax/rawfax.h"
#include "tools/commands/arguments.h"
#include "tools/commands/commands.h"
#include "tools/commands/document.h"
#include "tools/common/input_file.h"
#include "tools/pages/page.h"
#include "tools/formats/tiff_bitmap.h"
#include "tools/formats/pdf_reader.h"
#include "tools/pages/page_codec.h"
#include "tools/pages/raw_description.h"
#include "tools/formats/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kInfoUsage[] =
    "usage: rawfax info IN.tif\n"
    "       rawfax info [--password P] IN.pdf\n"
    "       rawfax info --format g3|g3-2d|g4|auto [--width N] [--height N] [--offset N]\n"
    "                   [--input-lsb-first] IN\n"
    "\n"
    "Prints what 'rawfax decode' will find in each page of a TIFF file: its\n"
    "size, coding scheme, fill order, photometric interpretation, resolution\n"
    "(and where it comes from) and strips or tiles; or, for a PDF, every\n"
    "page's images: their filters, CCITTFaxDecode parameters, polarity, size\n"
    "and the resolution their size on the page gives them. With --format (or\n"
    "for an input that is neither, as --format auto), IN is a raw stream,\n"
    "described as for 'rawfax decode': its pages, one after another, with\n"
    "the size each decodes to, where its coded bytes are, and its damage.\n"
    "IN may be '-' for standard input.\n"
    "  --password P    the password of an encrypted PDF (default: the empty one)\n"
    "  --input-lsb-first  the first pixel of each byte is its least significant bit\n"
    "                  (--lsb-first, the older spelling, means the same in info)\n";

// The longest result, 0x and eight digits with the closing null, takes 11 of the 16 bytes. A value
// of 5 gives 0x5, without leading zeros.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// Pads the key to 13 columns so that the values line up. The longest keys used here, such as
// 'coded bytes:', have 12 characters and so keep one space before the value; a key of 13 or more
// would run straight into it.
void Line(const char* key, const std::string& value) { std::printf("%-13s%s\n", key, value.c_str()); }

// The resolution as the file gives it, and what the tool takes it as.
std::string ResolutionText(const TiffFaxImage& image) {
    Resolution tags;
    tags.x = image.xResolutionTag;
    tags.y = image.yResolutionTag;
    // Without usable tags the listing states the value assumed for the page's format, and says
    // that it was assumed.
    if (!tags.known()) {
        const Resolution assumed = FaxModeResolution(image.format);
        return "none in the file; taken as " + DescribeResolution(assumed) + ", the fax mode's";
    }
    // With ResolutionUnit 1 the two numbers have no unit, so only their ratio means something: it
    // gives the shape of a pixel but not the size of the page.
    if (image.resolutionUnit == 1) {
        tags.aspectOnly = true;
        return DescribeResolution(tags) + ", from the file's tags (ResolutionUnit none)";
    }
    if (image.resolutionUnit == 3) {
        // The text is made before the values are converted, so it still shows the file's own
        // numbers. Its last four characters are then cut off to make room for the centimetre unit,
        // which ties this line to the way DescribeResolution ends its text. Tags of 100 a
        // centimetre are listed as 100, with 254 an inch in the brackets.
        const std::string perCentimetre = DescribeResolution(tags);
        tags.x *= 2.54;
        tags.y *= 2.54;
        return perCentimetre.substr(0, perCentimetre.size() - 4) + " dots per centimetre (" +
               DescribeResolution(tags) + "), from the file's tags";
    }
    // Reached for every unit other than 1 and 3; the values are then described just as they stand.
    return DescribeResolution(tags) + ", from the file's tags";
}

// The descriptive tags, one line each.
void PrintTags(const TiffMetadata& metadata) {
    // The outer loop runs over the known tags, so lines come out in the order of KeptTiffTags
    // whatever the order in metadata.texts. A tag held there twice is printed twice.
    for (const auto& [tag, name] : KeptTiffTags()) {
        const std::string label = std::string(name) + ":";
        // Orientation is kept as a number and not among the texts, so it needs its own case. A 0
        // means there is none to show.
        if (tag == 274 && metadata.orientation != 0) std::printf("%s %u\n", label.c_str(), metadata.orientation);
        for (const auto& [t, value] : metadata.texts)
            if (t == tag) std::printf("%s %s\n", label.c_str(), PrintableTagValue(value).c_str());
    }
}

// A listing that did not reach its reader is a failure, not a success.
int FinishListing() {
    // Output to a pipe or file is buffered, so a full disk may show up only when it is flushed.
    // The ferror test catches a write that failed earlier, during the listing. Callers therefore
    // run this last, once everything is printed.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Complain(std::string("standard output: cannot write: ") + std::strerror(errno));
        return kExitFailure;
    }
    return kExitOk;
}

void PrintImage(const TiffFaxImage& image) {
    Line("size:", std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    // Row alignment is tested first because the RLE schemes are described by it and not by an
    // options field. After that, compression 3 shows T4Options and whatever remains shows
    // T6Options.
    const std::string options = image.rowAlignment == 1   ? "CCITT RLE, rows byte-aligned"
                                : image.rowAlignment == 2 ? "CCITT RLEW, rows on 16-bit boundaries"
                                : image.compression == 3  ? "T4Options " + Hex(image.t4Options)
                                                          : "T6Options " + Hex(image.t6Options);
    // Alignment goes first here too: a row-aligned image would otherwise be described by its
    // format alone, and the lack of EOLs would go unsaid.
    const char* coding = image.rowAlignment != 0            ? "T.4 one-dimensional without EOLs"
                         : image.format == FORMAT_FAX_G3_1D ? "T.4 one-dimensional"
                         : image.format == FORMAT_FAX_G3_2D ? "T.4 two-dimensional"
                                                            : "T.6";
    Line("scheme:", std::string(SchemeName(image.format)) + " (" + coding + "; compression " +
                        std::to_string(image.compression) + ", " + options + ")");
    Line("fill order:", std::to_string(image.fillOrder) + (image.lsbFirst
                                                               ? " (first pixel in the least significant bit)"
                                                               : " (first pixel in the most significant bit)"));
    Line("photometric:", std::to_string(image.photometric) +
                             (image.blackIsZero ? " (min-is-black: 1 bits are white)"
                                                : " (min-is-white: 1 bits are black)"));
    Line("resolution:", ResolutionText(image));
    if (image.tiled) {
        Line("tiles:", std::to_string(image.pieces()) + " of " + std::to_string(image.tileWidth) + " x " +
                           std::to_string(image.tileHeight) + " pixels (" + std::to_string(image.across) +
                           " across, " + std::to_string(image.down) + " down)");
    } else {
        // For strips, tileHeight is the number of rows in a strip. An image of 2200 rows in strips
        // of 500 has 5 pieces, and the last holds 2200 - 4 * 500 = 200 rows. The subtraction is
        // unsigned and relies on there being at least one piece.
        const uint32_t last = image.height - (image.pieces() - 1) * image.tileHeight;
        std::string strips = std::to_string(image.pieces()) + " of " + std::to_string(image.tileHeight) + " rows";
        // The last strip is mentioned only when it differs from the others. A lone strip gets no
        // such note, even if its stated height is not the image's.
        if (image.pieces() > 1 && last != image.tileHeight) strips += " (the last " + std::to_string(last) + ")";
        Line("strips:", strips);
    }
    std::string coded = std::to_string(image.codedBytes);
    if (image.missingBytes != 0)
        coded += " (the file ends " + std::to_string(image.missingBytes) + " bytes short; those rows decode blank)";
    Line("coded bytes:", coded);
    if (image.quality.known) {
        const FaxQuality& q = image.quality;
        // A value outside the three known ones is listed as unknown, and its number is still
        // printed after it.
        const char* clean = q.clean == kFaxDataClean         ? "clean"
                            : q.clean == kFaxDataRegenerated ? "regenerated"
                            : q.clean == kFaxDataUnclean     ? "unclean"
                                                             : "unknown";
        Line("bad rows:", std::to_string(q.badRows) + " (BadFaxLines), at most " +
                              std::to_string(q.consecutiveBad) + " in a row (ConsecutiveBadFaxLines); data " +
                              clean + " (CleanFaxData " + std::to_string(q.clean) + ")");
        // The grade weighs the bad rows against the page's height. The explanation in brackets
        // depends on the exact word 'good', so a change to that word in CopyQualityGrade has to be
        // made here as well.
        Line("quality:", "copy " + CopyQualityGrade(q, image.height) +
                                  (CopyQualityGrade(q, image.height) == "good" ? " (fewer than one row in 50 bad)"
                                                                               : " (one row in 50 or more bad)"));
    }
    PrintTags(image.metadata);
}

// The pages of a raw stream: each decoded, as 'rawfax decode' would.
int PrintRawStream(const InputFile& in, RawStream stream) {
    std::string said, error;
    // The stream was passed by value, so whatever is filled in here stays out of the caller's
    // copy. The notTiff flag only adds to the message, to explain why a file named without
    // --format was tried as raw data.
    if (!CompleteDescription(in, stream, said, error)) {
        Complain(in.name() + ": " + (stream.notTiff ? "not a TIFF file, and " : "") + error);
        return kExitFailure;
    }
    // Holds what the listing needs from one page. The bitmap is left out, so a long stream does
    // not keep all its decoded pages in memory.
    struct Listed {
        int32_t start;
        RawPageEnd end;
        int32_t width, height;
        PageVerdict verdict;
    };
    // Every page is decoded and stored before the first line is printed, because the page count
    // comes near the top and a failure should not follow half a listing.
    std::vector<Listed> pages;
    RawPages walk(in, stream);
    Page page;
    PageVerdict verdict;
    RawPageEnd end;
    int32_t start = 0;
    std::string note;
    while (walk.Next(page, verdict, start, end, note, error))
        pages.push_back({start, end, page.bitmap.width, page.bitmap.height, verdict});
    // The walk ends with the same false at the end of the stream and on a failure; only the error
    // text tells the two apart.
    if (!error.empty()) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    Line("file:", in.name());
    // A framed stream says in its flags whether rows begin with EOLs. Without framing, G3 is taken
    // to have them and G4 not.
    const bool eols = stream.framed ? (stream.framing.flags & RAWFAXOPT_END_OF_LINE) != 0 : stream.format != FORMAT_FAX_G4;
    std::string scheme = std::string("raw ") + SchemeName(stream.format);
    if (stream.format != FORMAT_FAX_G4) scheme += eols ? " with EOLs" : " without EOLs";
    // The comparison looks at the nine characters of 'taken as '. A text that starts so is
    // shortened to a remark that the description was found from the data, since this line already
    // states the result; another text is shown whole.
    Line("stream:", scheme + ", " + std::to_string(stream.width) + " pixels wide, first pixel in the " +
                        (stream.lsbFirst ? "least" : "most") + " significant bit" +
                        (said.empty() ? std::string()
                                      : said.compare(0, 9, "taken as ") == 0 ? std::string(" (found from the data)")
                                                                              : " (" + said + ")"));
    Line("pages:", std::to_string(pages.size()));
    // Only the name of the end code follows from the format. Whether a page really has one is read
    // from its own end record below.
    const char* endCode = stream.format == FORMAT_FAX_G4 ? "EOFB" : "RTC";
    for (size_t i = 0; i < pages.size(); ++i) {
        const Listed& p = pages[i];
        std::printf("\n");
        Line("page:", std::to_string(i + 1) + " of " + std::to_string(pages.size()));
        Line("size:", std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels");
        Line("coded bytes:", std::to_string(p.end.bytesUsed) + " from byte " + std::to_string(p.start) +
                                 (p.end.endCode ? std::string(", closed by its ") + endCode
                                                : std::string(", without an end code")));
        for (const std::string& n : p.verdict.notes) Line("note:", n);
        Line("damage:", p.verdict.damage.empty() ? "none" : p.verdict.damage);
    }
    // What the walk noted is printed after the last page, set off by a blank line, since it
    // belongs to the stream and not to one page.
    if (!note.empty()) {
        std::printf("\n");
        Line("after:", note);
    }
    return kExitOk;
}

}  // namespace

// Decides what the input is in a fixed order: --format makes it raw without looking, then a PDF is
// recognised, then a TIFF, and what is left is tried as a raw stream with detection on.
int RunInfo(const Arguments& args) {
    CommandLine line("info", kInfoUsage);
    DocumentOptions document;
    DeclareDocumentOptions(line, document, {"--password"});
    RawStream stream;
    stream.widthGiven = false;
    // raw records that --format was used, and rawOptions that some option was used which makes
    // sense only with it. They are compared after parsing because options may come in either
    // order.
    bool raw = false, rawOptions = false;
    line.Value({"--format"}, [&](const OptionUse& use) {
        // The pointer is tested before it is read. The word 'auto' is caught here because it
        // switches on detection instead of naming a format.
        if (use.value != nullptr && *use.value == "auto") {
            stream.detect = true;
        } else if (!use.Format(stream.format)) {
            return false;
        }
        return raw = true;
    });
    for (const char* name : {"--width", "--height", "--offset"})
        line.Value({name}, [&](const OptionUse& use) {
            int32_t& into = use.name == "--width" ? stream.width : use.name == "--height" ? stream.height : stream.offset;
            if (!use.Count(into)) return false;
            if (use.name == "--width") {
                // Only the width is refused at 0; a height or offset of 0 is accepted. widthGiven
                // separates a width from the command line from the one the stream description
                // starts with.
                if (into == 0) return use.Refuse("--width needs a number of pixels, 1 or more");
                stream.widthGiven = true;
            }
            return rawOptions = true;
        });
    // The input's bit order; --lsb-first, its first spelling, stays.
    line.Flag({"--input-lsb-first", "--lsb-first"}, [&](const OptionUse&) {
        stream.lsbFirst = true;
        // lsbFirst alone cannot show whether the order was chosen or is just the default, so the
        // choice is recorded separately.
        stream.orderGiven = true;
        return rawOptions = true;
    });
    std::vector<std::string> files;
    const int parsed = line.Parse(args, files);
    if (parsed == CommandLine::kShownHelp) return kExitOk;
    if (parsed != kExitOk) return parsed;
    const std::string& password = document.password;
    if (files.size() != 1) {
        Complain("info: expected one input file");
        line.ShowUsage();
        return kExitUsage;
    }
    // Refused before the file is opened, so these options need --format even for an input that
    // would turn out to be raw.
    if (rawOptions && !raw) {
        Complain("info: --width, --height, --offset and --lsb-first need --format (raw input)");
        return kExitUsage;
    }
    InputFile in;
    std::string error;
    if (!in.Open(files[0], error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    // With --format this test is skipped, so a file that begins like a PDF or a TIFF is still read
    // as raw data when the user asks for that.
    if (!raw && LooksLikePdf(in)) {
        const int status = PrintPdfInfo(in, password);
        // The output is checked only after success; a failure has its own message and status,
        // which must not be replaced.
        return status == kExitOk ? FinishListing() : status;
    }
    // Neither a PDF nor a TIFF: handled as if --format auto had been given, with notTiff set for
    // the error message.
    if (!raw && !LooksLikeTiff(in)) {
        stream.detect = true;
        stream.notTiff = true;
    }
    if (raw || !LooksLikeTiff(in)) {
        const int status = PrintRawStream(in, stream);
        return status == kExitOk ? FinishListing() : status;
    }
    // Every page is read before anything is printed: a bad page is a
    // failure, not a listing cut short. Pages that are not fax-coded are
    // described as such.
    // One handle reads every fax page's directory in turn.
    TiffFaxReader reader(in);
    // The first page's summary also tells how many pages there are, which sizes the vectors below.
    // It can be read for pages that are not fax-coded, so the count does not depend on how page 1
    // is coded.
    TiffPageSummary first;
    if (!ReadTiffPageSummary(in, 0, first, error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    // Three vectors share the page index. faxCoded[i] tells which one describes page i: pages[i]
    // for a fax page, others[i] for the rest, where pages[i] holds only the metadata for
    // PrintTags.
    std::vector<TiffFaxImage> pages(first.images);
    std::vector<TiffPageSummary> others(first.images);
    std::vector<bool> faxCoded(first.images, true);
    for (uint32_t i = 0; i < first.images; ++i) {
        if (reader.Read(pages[i], error, i)) continue;
        // The second attempt gets its own error string, so that a page that really is damaged is
        // reported with the fax reader's message and not with this one's.
        std::string unread;
        if (ReadTiffPageSummary(in, i, others[i], unread) && !others[i].faxCoded()) {
            ReadTiffBitmapMetadata(in, i, pages[i].metadata);
            faxCoded[i] = false;
            continue;
        }
        // Reached when the page is fax-coded but unreadable, or when even its summary fails. The
        // index counts from 0 and the message from 1, so i = 2 is reported as page 3; the first
        // page is reported without a number.
        Complain(in.name() + ": " + (i > 0 ? "page " + std::to_string(i + 1) + ": " : std::string()) + error);
        return kExitFailure;
    }
    Line("file:", in.name());
    const auto print = [&](size_t i) {
        if (faxCoded[i]) return PrintImage(pages[i]);
        const TiffPageSummary& s = others[i];
        Line("size:", std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels");
        Line("scheme:", "not fax-coded (compression " + std::to_string(s.compression) + ", " +
                            TiffCompressionName(s.compression) + "; " + std::to_string(s.bitsPerSample) +
                            " bits per sample, " + std::to_string(s.samplesPerPixel) +
                            " samples per pixel, photometric " + std::to_string(s.photometric) +
                            (s.decodable ? "); encode and convert read it through libtiff"
                                         : "); libtiff cannot decode it"));
        PrintTags(pages[i].metadata);
    };
    // A file of one page is listed without page headings or a count.
    if (pages.size() == 1) {
        print(0);
    } else {
        Line("pages:", std::to_string(pages.size()));
        for (size_t i = 0; i < pages.size(); ++i) {
            std::printf("\n");
            Line("page:", std::to_string(i + 1) + " of " + std::to_string(pages.size()));
            print(i);
        }
    }
    return FinishListing();
}

}  // namespace rawfax::tool
