// rawfax encode: PBM and PNG pages through the module's saver into raw
// streams, one after another, or into a multi-page fax TIFF.
#include <cstdio>

#include "rawfax/rawfax.h"
#include "tools/commands/arguments.h"
#include "tools/commands/commands.h"
#include "tools/commands/document.h"
#include "tools/formats/tiff_bitmap.h"
#include "tools/formats/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kEncodeUsage[] =
    "usage: rawfax encode --format g3|g3-2d|g4 [--lsb-first] IN.pbm OUT\n"
    "       rawfax encode --format g3|g3-2d|g4 [--lsb-first] IN.pbm|IN.png... OUT\n"
    "       rawfax encode --format g3|g3-2d|g4 [--lsb-first] [--tiff] [--xres N] [--yres N]\n"
    "                     [--rows-per-strip N] [--min-is-black] IN.pbm... OUT.tif\n"
    "       rawfax encode --format g3|g3-2d|g4 [--xres N] [--yres N] IN.pbm... OUT.pdf\n"
    "\n"
    "Codes the pages of PBM files (P4 or P1, one or more images each) and PNG\n"
    "files as raw CCITT streams one after another, or as one multi-page TIFF\n"
    "file when OUT ends in .tif or .tiff or --tiff is given, or as a PDF of one\n"
    "page a bitmap, sized by its resolution, when OUT ends in .pdf. An IN holding %d\n"
    "(or %03d) stands for the files it numbers, from 0 or 1 on.\n"
    "  --format F      g3 (MH) or g3-2d (MR, K = 4), each row after a byte-aligned\n"
    "                  EOL and closed by RTC; or g4 (MMR), closed by EOFB\n"
    "  --lsb-first     put the first pixel of each byte in its least significant bit\n"
    "                  (TIFF FillOrder 2)\n"
    "  --tiff          write a TIFF file whatever OUT is called\n"
    "  --xres N        the TIFF's horizontal resolution in dots per inch\n"
    "  --yres N        its vertical resolution (defaults: a PNG's pHYs, else\n"
    "                  204 x 196 for g3 and g3-2d, the fax fine mode; 200 x 200 for g4)\n"
    "  --rows-per-strip N  TIFF strips of N rows (default: one strip a page)\n"
    "  --min-is-black  a TIFF with Photometric 1 (1 bits white)\n"
    "  --no-rtc        leave out the RTC (g3, g3-2d) or EOFB (g4) after each page\n"
    "  --k N           MR: a one-dimensional row, then up to N - 1 two-dimensional\n"
    "                  ones (default 4)\n"
    "  --byte-align    raw MMR: every row starts on a byte boundary (PDF's\n"
    "                  EncodedByteAlign)\n"
    "  --threshold N   grey and colour PNG input is black below N% (default 50)\n"
    "  --set TAG=VALUE the TIFF's ImageDescription, DocumentName, PageName, DateTime,\n"
    "                  Software, Make, Model, Artist, HostComputer or Orientation\n"
    "  --page P        the pages to code: N, N-M, N- or a list of those\n"
    "  -j N            code N pages at once (default: one a core)\n"
    "  --fit W         pad or crop each page to W pixels (or A4, B4, A3: 1728,\n"
    "                  2048, 2432), equally on both sides; with --scale, scale it\n"
    "  --fine, --standard  rows to 196 or 98 lines an inch (doubled or halved)\n"
    "  --square        rows to the horizontal resolution: square pixels\n"
    "  --max-pixels N  refuse a page of more than N pixels (default 1073741824)\n"
    "\n"
    "IN may be '-' for standard input, OUT '-' for standard output (a raw stream,\n"
    "or a TIFF with --tiff).\n";

// ParseEncodeOptions fills this and RunEncode copies it into a DocumentJob. The tiff and pdf
// fields are settled only once the output's name is known, and they are never both true: a TIFF
// wins.
struct EncodeOptions {
    int32_t format = 0;
    bool lsbFirst = false;
    bool tiff = false;        // --tiff, or an output named *.tif or *.tiff
    bool pdf = false;         // an output named *.pdf
    int32_t xResolution = 0;  // 0: the page's own, else the default for the format
    int32_t yResolution = 0;
    std::vector<std::string> inputs;
    std::string output;
    DocumentOptions document;  // --page, -j, --rows-per-strip, --min-is-black, --threshold
};

// Returns kExitOk when the options are complete, CommandLine::kShownHelp
// after --help, else the exit status.
int ParseEncodeOptions(const Arguments& args, EncodeOptions& o) {
    CommandLine line("encode", kEncodeUsage);
    // --password and --conceal were always taken, and mean nothing to an
    // encode; --strict is refused below.
    DeclareDocumentOptions(line, o.document,
                           {"--page", "--fit", "--max-pixels", "--scale", "--fine", "--square", "--set", "-j",
                            "--threshold", "--rows-per-strip", "--k", "--password", "--byte-align", "--conceal",
                            "--no-rtc", "--min-is-black", "--strict"});
    line.Hide({"--password", "--conceal", "--strict"});
    // These flags record that an option was seen, which the values in o cannot show by themselves.
    // The handlers below capture them and o by reference, so they have to live until line.Parse
    // has returned.
    bool haveFormat = false;
    bool haveResolution = false;
    // The assignment inside the && both notes the option and yields the true that accepts it. A
    // name use.Format rejects leaves haveFormat false.
    line.Value({"--format"}, [&](const OptionUse& use) { return use.Format(o.format) && (haveFormat = true); });
    line.Flag({"--lsb-first"}, o.lsbFirst);
    line.Flag({"--tiff"}, o.tiff);
    for (const char* name : {"--xres", "--yres"})
        line.Value({name}, [&](const OptionUse& use) {
            // One handler serves both options, so the name as used picks the field. Zero has to be
            // refused because 0 in either field means that no resolution was given.
            int32_t& into = use.name == "--xres" ? o.xResolution : o.yResolution;
            if (!use.Count(into)) return false;
            if (into == 0) return use.Refuse(use.name + " must be at least 1");
            return haveResolution = true;
        });
    std::vector<std::string> files;
    const int parsed = line.Parse(args, files);
    // Passes on kShownHelp as well as the failures: none of the checks below applies once help has
    // been printed.
    if (parsed != kExitOk) return parsed;
    // The last name is the output, so at least two are needed: one input and the file to write.
    if (files.size() < 2) {
        Complain("encode: expected one or more inputs and an output file");
        line.ShowUsage();
        return kExitUsage;
    }
    if (!haveFormat) {
        Complain("encode: --format is required");
        return kExitUsage;
    }
    // The option is declared above only so that it gets this message, which names the commands it
    // belongs to.
    if (o.document.strict) {
        Complain("encode: --strict is for the commands that decode (decode, convert)");
        return kExitUsage;
    }
    // For 'a.pbm b.pbm out.tif' the output becomes out.tif and the inputs a.pbm and b.pbm, in the
    // order given, which is the order they are handed on in.
    o.output = files.back();
    files.pop_back();
    o.inputs = files;
    // With several names, a missing one is more likely a slip of the
    // command line than a file gone missing.
    if (o.inputs.size() > 1)
        for (const std::string& input : o.inputs)
            if (!IsStandardStream(input) && !IsPagePattern(input) && !FileExists(input)) {
                // Standard input and a numbered name such as page%03d.pbm are exempt, since
                // neither is itself the name of a file on disk.
                Complain("encode: no file '" + input + "'; the last name is the output, every other an input");
                return kExitUsage;
            }
    PageFileKind kind = PageFileKind::kRaw;
    if (!OutputKindFor(o.output, PageFileKind::kRaw, kind) || kind == PageFileKind::kPbm ||
        kind == PageFileKind::kPng) {
        Complain("encode: cannot write '" + o.output + "': encode writes a TIFF file (.tif, .tiff), a PDF (.pdf) "
                 "or raw streams (.g3, .g4, .fax, .raw, or any name with --tiff)");
        return kExitUsage;
    }
    // The flag and the name each suffice for a TIFF, and the flag outranks a .pdf name: out.pdf
    // with --tiff sets tiff and leaves pdf false. The pdf line reads the updated tiff, so the two
    // must stay in this order.
    o.tiff = o.tiff || kind == PageFileKind::kTiff;
    o.pdf = !o.tiff && kind == PageFileKind::kPdf;
    // This check and the next must come after tiff and pdf are settled: a name such as out.tif
    // allows --xres without any --tiff.
    if (haveResolution && !o.tiff && !o.pdf) {
        Complain("encode: --xres and --yres need TIFF or PDF output (a raw stream has no resolution)");
        return kExitUsage;
    }
    // A rowsPerStrip of 0 means the option was not given. Strips exist only in a TIFF, while the
    // polarity can also be stated in a PDF, so the two options are tested against different
    // outputs.
    if ((o.document.rowsPerStrip != 0 && !o.tiff) || (o.document.minIsBlack && !o.tiff && !o.pdf)) {
        Complain("encode: --rows-per-strip needs TIFF output, and --min-is-black TIFF or PDF output");
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace

// Parses the command line, turns the result into a DocumentJob, opens and checks the inputs, and
// leaves reading, coding and writing to RunDocument, whose result becomes the exit status.
int RunEncode(const Arguments& args) {
    EncodeOptions o;
    const int parsed = ParseEncodeOptions(args, o);
    // kShownHelp is a marker between the parser and its caller, not an exit status, so it is
    // turned into success here before other results are passed on.
    if (parsed == CommandLine::kShownHelp) return kExitOk;
    if (parsed != kExitOk) return parsed;
    DocumentJob job;
    job.command = "encode";
    job.output = o.output;
    job.outputKind = o.tiff ? PageFileKind::kTiff : o.pdf ? PageFileKind::kPdf : PageFileKind::kRaw;
    job.format = o.format;
    job.lsbFirst = o.lsbFirst;
    job.options = o.document;
    // The resolutions must be set after the whole of o.document has been copied in, or that copy
    // would overwrite them. A 0 is passed on as it is and still means not given.
    job.options.xResolution = o.xResolution;
    job.options.yResolution = o.yResolution;
    // Every input is read and coded before the output is put in place, so a
    // bad page leaves nothing behind.
    if (!OpenDocumentInputs(o.inputs, job.inputs)) return kExitFailure;
    // Only TIFF files with fax pages are refused. One whose pages are coded in another way goes on
    // as a bitmap input. The check covers every input before RunDocument starts, so a refusal
    // comes before any page is coded.
    for (const auto& in : job.inputs)
        if (LooksLikeTiff(*in) && TiffHoldsFaxPages(*in)) {
            Complain(in->name() + ": a TIFF file is coded already ('rawfax convert' re-codes it)");
            return kExitFailure;
        }
    return RunDocument(job);
}

}  // namespace rawfax::tool
