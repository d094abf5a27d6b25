// rawfax convert: any document the tool reads into any file it writes, page
// by page, keeping the resolution and the page order.
#include <climits>
#include <cstdio>
#include <string>

#include "common/geometry.h"
#include "rawfax/rawfax.h"
#include "tools/commands/arguments.h"
#include "tools/commands/commands.h"
#include "tools/commands/document.h"

namespace rawfax::tool {
namespace {

// Reads the convert command line into one DocumentJob, checks it and passes it to RunDocument.
// RunConvert declares the options first, with handlers that write into the job by reference; Parse
// runs them and collects the file words. Checks that depend on more than one option wait until
// Parse is done, so options may come in any order. Usage mistakes exit before the inputs are
// opened. The text here is itself checked: --help fails if it leaves out a declared option that is
// not hidden.
const char kConvertUsage[] =
    "usage: rawfax convert [options] IN... OUT\n"
    "\n"
    "Turns fax TIFF files (any scheme, any page count), PBM files (one or more\n"
    "images each), PNG files, or raw streams described by --input-format, into\n"
    "a multi-page TIFF (OUT ending in .tif or .tiff), a PDF (.pdf), a PBM (.pbm),\n"
    "PNG pages (.png), or concatenated raw streams (any other name, or '-'). A PDF\n"
    "input's pages are its CCITT fax images. Into a PDF, each page is one image\n"
    "sized by its resolution; a TIFF page of one G3 or G4 strip with FillOrder 1\n"
    "goes in as it is coded, any other page is coded again (as G4 unless --format\n"
    "says otherwise). An IN or OUT\n"
    "holding %d (or %03d) stands for one file a page, numbered from 1.\n"
    "  --format F        the output scheme: g3 (MH), g3-2d (MR) or g4 (MMR);\n"
    "                    without it each TIFF page keeps its own\n"
    "  --lsb-first       code with the first pixel in the least significant bit\n"
    "                    (TIFF FillOrder 2)\n"
    "  --rows-per-strip N  TIFF strips of N rows (default: one strip a page)\n"
    "  --min-is-black    TIFF output with Photometric 1 (1 bits white)\n"
    "  --no-rtc          leave out the RTC (g3, g3-2d) or EOFB (g4) after each page\n"
    "  --k N             MR: a one-dimensional row, then up to N - 1 two-dimensional\n"
    "                    ones (default 4)\n"
    "  --byte-align      raw MMR: every row starts on a byte boundary\n"
    "  --xres N, --yres N  the resolution in dots per inch; without them each\n"
    "                    page keeps its own (TIFF tags, PNG pHYs), else the fax\n"
    "                    mode's (204 x 196 for g3 and g3-2d, 200 x 200 for g4)\n"
    "  --threshold N     grey and colour PNG input is black below N% (default 50)\n"
    "  --set TAG=VALUE   TIFF output: set (or, with no VALUE, remove) ImageDescription,\n"
    "                    DocumentName, PageName, DateTime, Software, Make, Model,\n"
    "                    Artist, HostComputer or Orientation; TIFF input keeps them\n"
    "  --fit W           pad or crop each page to W pixels (or A4, B4, A3: 1728,\n"
    "                    2048, 2432), equally on both sides; with --scale, scale it\n"
    "  --fine, --standard  rows to 196 or 98 lines an inch (doubled or halved)\n"
    "  --square          rows to the horizontal resolution: square pixels\n"
    "  --password P      the password of an encrypted PDF input\n"
    "  --max-pixels N    refuse a page of more than N pixels (default 1073741824)\n"
    "  --page P          the pages to convert: N, N-M, N- (to the end), or a list\n"
    "                    of those separated by commas (default: every page)\n"
    "  -j N              work on N pages at once (default: one a core)\n"
    "  --strict          damaged data is an error (exit 1, no output) rather than\n"
    "                    a warning\n"
    "  --conceal H       fax rows whose codes were lost: blank (the default) or\n"
    "                    repeat (the last clean row); TIFF output records the bad\n"
    "                    rows in BadFaxLines, CleanFaxData and ConsecutiveBadFaxLines\n"
    "Raw input:\n"
    "  --input-format F  the stream's coding: g3, g3-2d, g4, or auto (the tool\n"
    "                    finds it, as 'rawfax decode --format auto' does)\n"
    "  --width N, --height N, --offset N, --input-lsb-first, --inverted\n"
    "                    as for 'rawfax decode'\n"
    "\n"
    "Damaged input is decoded as far as it goes and the rest left blank, with a\n"
    "warning that names the damaged rows.\n";

}  // namespace

int RunConvert(const Arguments& args) {
    DocumentJob job;
    job.command = "convert";
    CommandLine line("convert", kConvertUsage);
    // Find takes the first option declared under a name, so a name declared here wins over the
    // same name declared below.
    DeclareDocumentOptions(line, job.options,
                           {"--page", "--fit", "--max-pixels", "--scale", "--fine", "--square", "--set", "-j",
                            "--threshold", "--rows-per-strip", "--k", "--password", "--byte-align", "--conceal",
                            "--no-rtc", "--min-is-black", "--strict"});
    // Remembers that a raw-only option was used, since the stored values alone need not tell
    // "--offset 0" from no option at all.
    bool rawOptions = false;
    bool widthGiven = false;
    line.Value({"--format"}, [&](const OptionUse& use) { return use.Format(job.format); });
    line.Value({"--input-format"}, [&](const OptionUse& use) {
        // "auto" is caught before use.Format, which knows only the scheme names and would refuse
        // it. A missing value falls through to Format and is refused there.
        if (use.value != nullptr && *use.value == "auto") {
            job.raw.detect = true;
        } else if (!use.Format(job.raw.format)) {
            return false;
        }
        // Both ways in mark the input as raw, and the assignment's true also tells Parse to go on.
        return job.rawInput = true;
    });
    // The output's bit order, as for encode; the input's is --input-lsb-first.
    line.Flag({"--lsb-first"}, job.lsbFirst);
    // One handler body serves both names and tells them apart by use.name. It runs after the loop
    // has ended, so it must not use the loop's own name variable, which is gone by then.
    for (const char* name : {"--xres", "--yres"})
        line.Value({name}, [&](const OptionUse& use) {
            // Count accepts 0, so the number goes through a local and the job keeps its setting
            // when 0 is refused.
            int32_t value = 0;
            if (!use.Count(value)) return false;
            if (value == 0) return use.Refuse(use.name + " must be at least 1");
            (use.name == "--xres" ? job.options.xResolution : job.options.yResolution) = value;
            return true;
        });
    for (const char* name : {"--width", "--height", "--offset"})
        line.Value({name}, [&](const OptionUse& use) {
            // The offset is the case left over, so another name added to the list needs its own
            // test here.
            int32_t& into = use.name == "--width" ? job.raw.width : use.name == "--height" ? job.raw.height : job.raw.offset;
            if (!use.Count(into)) return false;
            if (use.name == "--width") widthGiven = true;
            return rawOptions = true;
        });
    line.Flag({"--input-lsb-first"}, [&](const OptionUse&) {
        job.raw.lsbFirst = true;
        // Kept apart from lsbFirst so the job also records that the order was stated, not just
        // which one it is.
        job.raw.orderGiven = true;
        return rawOptions = true;
    });
    line.Flag({"--inverted"}, [&](const OptionUse&) {
        job.raw.inverted = true;
        return rawOptions = true;
    });
    std::vector<std::string> files;
    const int parsed = line.Parse(args, files);
    // kShownHelp is -1, not an exit status, so it is turned into success before the next test
    // would return it.
    if (parsed == CommandLine::kShownHelp) return kExitOk;
    if (parsed != kExitOk) return parsed;
    if (files.size() < 2) {
        Complain("convert: expected one or more inputs and an output");
        line.ShowUsage();
        return kExitUsage;
    }
    // Tested here rather than in the handlers because "--width 1728 --input-format g4" is as good
    // as the reverse order.
    if (rawOptions && !job.rawInput) {
        Complain("convert: --width, --height, --offset, --input-lsb-first and --inverted describe raw input, "
                 "and need --input-format");
        return kExitUsage;
    }
    // "--width 0" passes Count and is caught here. Without --width, the width the job started with
    // is tested.
    if (job.rawInput && !LoadableWidth(job.raw.width)) {
        Complain("convert: --width must be 1 to " + std::to_string(kMaxLoadWidth));
        return kExitUsage;
    }
    // Without --width, each raw input's data says its width.
    job.raw.widthGiven = widthGiven;
    // The last file word is the output: "a.tif b.png out.pdf" leaves two inputs once it is
    // removed.
    job.output = files.back();
    files.pop_back();
    // Sets job.outputKind, which the two tests below read.
    if (!OutputKindFor(job.output, PageFileKind::kRaw, job.outputKind)) {
        Complain("convert: cannot write '" + job.output +
                 "': name it .tif, .tiff, .pdf, .pbm or .png, or a raw stream (.g3, .g4, .fax, .raw)");
        return kExitUsage;
    }
    // Format 0 stands for no --format given. Raw input is let through without one.
    if (job.outputKind == PageFileKind::kRaw && job.format == 0 && !job.rawInput) {
        // Raw streams say nothing of themselves: the scheme has to be chosen.
        Complain("convert: a raw stream output needs --format g3, g3-2d or g4");
        return kExitUsage;
    }
    if (job.options.rowsPerStrip != 0 && job.outputKind != PageFileKind::kTiff) {
        Complain("convert: --rows-per-strip and --min-is-black need TIFF output");
        return kExitUsage;
    }
    // By now files holds only the inputs. A failure here concerns the inputs rather than the
    // usage, so the exit status is 1 and not 2.
    if (!OpenDocumentInputs(files, job.inputs)) return kExitFailure;
    return RunDocument(job);
}

}  // namespace rawfax::tool
