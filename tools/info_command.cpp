// rawfax info: what the decoder will see in each page of a TIFF file.
#include <cstdio>
#include <string>

#include "rawfax/rawfax.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/page.h"
#include "tools/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kInfoUsage[] =
    "usage: rawfax info IN.tif\n"
    "\n"
    "Prints what 'rawfax decode' will find in each page of a TIFF file: its\n"
    "size, coding scheme, fill order, photometric interpretation, resolution\n"
    "(and where it comes from) and strips or tiles. IN may be '-' for\n"
    "standard input.\n";

// The prefix, at most eight digits and the NUL take 11 of the 16 bytes.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The key is padded to 13 columns so that values line up. The longest keys, such as
// "photometric:", have 12 characters, which leaves one space; a longer key would need a wider
// field.
void Line(const char* key, const std::string& value) { std::printf("%-13s%s\n", key, value.c_str()); }

// The resolution as the file gives it, and what the tool takes it as.
std::string ResolutionText(const TiffFaxImage& image) {
    Resolution tags;
    tags.x = image.xResolutionTag;
    tags.y = image.yResolutionTag;
    if (!tags.known()) {
        const Resolution assumed = FaxModeResolution(image.format);
        return "none in the file; taken as " + DescribeResolution(assumed) + ", the fax mode's";
    }
    // With unit 1 the two numbers give only the pixel's proportions, so aspectOnly is set before
    // they are described.
    if (image.resolutionUnit == 1) {
        tags.aspectOnly = true;
        return DescribeResolution(tags) + ", from the file's tags (ResolutionUnit none)";
    }
    // Unit 3 counts dots per centimetre. The text with the file's own numbers is made first,
    // because the same variables are then converted to inches: 80 becomes 80 * 2.54 = 203.2.
    if (image.resolutionUnit == 3) {
        const std::string perCentimetre = DescribeResolution(tags);
        tags.x *= 2.54;
        tags.y *= 2.54;
        // Drops the last four characters of the description to put another unit in their place. A
        // change to how DescribeResolution ends its text must be matched here.
        return perCentimetre.substr(0, perCentimetre.size() - 4) + " dots per centimetre (" +
               DescribeResolution(tags) + "), from the file's tags";
    }
    return DescribeResolution(tags) + ", from the file's tags";
}

void PrintImage(const TiffFaxImage& image) {
    Line("size:", std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels");
    // The alignment is tested first, since 1 and 2 mark the RLE variants, for which no options tag
    // is printed. Otherwise compression 3 selects T4Options and whatever remains is shown with
    // T6Options.
    const std::string options = image.rowAlignment == 1   ? "CCITT RLE, rows byte-aligned"
                                : image.rowAlignment == 2 ? "CCITT RLEW, rows on 16-bit boundaries"
                                : image.compression == 3  ? "T4Options " + Hex(image.t4Options)
                                                          : "T6Options " + Hex(image.t6Options);
    // Here too a nonzero alignment overrides the format, so that RLE data is not presented as
    // ordinary Group 3 with EOLs.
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
        // For strips, tileHeight holds the rows per strip. The last one gets what the full strips
        // before it leave: 2200 rows in 3 strips of 1000 give 2200 - 2 * 1000 = 200.
        const uint32_t last = image.height - (image.pieces() - 1) * image.tileHeight;
        std::string strips = std::to_string(image.pieces()) + " of " + std::to_string(image.tileHeight) + " rows";
        // The remark appears only when there are several strips and the last differs, so 2000 rows
        // in 2 strips of 1000 are listed without it.
        if (image.pieces() > 1 && last != image.tileHeight) strips += " (the last " + std::to_string(last) + ")";
        Line("strips:", strips);
    }
    std::string coded = std::to_string(image.codedBytes);
    if (image.missingBytes != 0)
        coded += " (the file ends " + std::to_string(image.missingBytes) + " bytes short; those rows decode blank)";
    Line("coded bytes:", coded);
    if (image.quality.known) {
        const FaxQuality& q = image.quality;
        // A value outside the three named ones reads "unknown"; the number printed after the word
        // still shows what the file holds.
        const char* clean = q.clean == kFaxDataClean         ? "clean"
                            : q.clean == kFaxDataRegenerated ? "regenerated"
                            : q.clean == kFaxDataUnclean     ? "unclean"
                                                             : "unknown";
        Line("bad rows:", std::to_string(q.badRows) + " (BadFaxLines), at most " +
                              std::to_string(q.consecutiveBad) + " in a row (ConsecutiveBadFaxLines); data " +
                              clean + " (CleanFaxData " + std::to_string(q.clean) + ")");
        // CopyQualityGrade decides, and the words in brackets merely follow its answer. They state
        // a limit of one row in 50, or 44 rows on a page of 2200, so a new threshold there needs
        // new words here.
        Line("quality:", "copy " + CopyQualityGrade(q, image.height) +
                                  (CopyQualityGrade(q, image.height) == "good" ? " (fewer than one row in 50 bad)"
                                                                               : " (one row in 50 or more bad)"));
    }
}

}  // namespace

int RunInfo(const Arguments& args) {
    std::vector<std::string> files;
    for (const std::string& a : args) {
        // Arguments are taken in order: help ends the command at once, even after file names, but
        // an unknown option in front of it is reported first.
        if (a == "--help" || a == "-h") {
            std::fputs(kInfoUsage, stdout);
            return kExitOk;
        }
        // A lone "-" has size 1 and so counts as a file name, the one for standard input.
        if (a.size() > 1 && a[0] == '-') {
            Complain("info: unknown option '" + a + "'");
            return kExitUsage;
        }
        files.push_back(a);
    }
    if (files.size() != 1) {
        Complain("info: expected one TIFF file");
        // The usage text goes to standard error here, as part of a complaint, and to standard
        // output when asked for with --help.
        std::fputs(kInfoUsage, stderr);
        return kExitUsage;
    }
    InputFile in;
    std::string error;
    // The checks run from general to specific, so the message names the first thing that is wrong:
    // unreadable, not a TIFF, or a TIFF whose fax image cannot be read.
    if (!in.Open(files[0], error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    if (!LooksLikeTiff(in)) {
        Complain(in.name() + ": not a TIFF file");
        return kExitFailure;
    }
    // The first page is read on its own because its images field tells how many pages the loop
    // below has to fetch.
    TiffFaxImage image;
    if (!ReadTiffFaxImage(in, image, error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    // Every page is read before anything is printed: a bad page is a
    // failure, not a listing cut short.
    std::vector<TiffFaxImage> pages{image};
    // Index 0 is already in the list. Indexes count from 0 and messages from 1, so a fault at i =
    // 1 is reported as page 2.
    for (uint32_t i = 1; i < image.images; ++i) {
        pages.emplace_back();
        if (!ReadTiffFaxImage(in, pages.back(), error, i)) {
            Complain(in.name() + ": page " + std::to_string(i + 1) + ": " + error);
            return kExitFailure;
        }
    }
    Line("file:", in.name());
    // A single page is listed without page headings. With more, the count comes first and a blank
    // line sets off each page.
    if (pages.size() == 1) {
        PrintImage(image);
        return kExitOk;
    }
    Line("pages:", std::to_string(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) {
        std::printf("\n");
        Line("page:", std::to_string(i + 1) + " of " + std::to_string(pages.size()));
        PrintImage(pages[i]);
    }
    return kExitOk;
}

}  // namespace rawfax::tool
