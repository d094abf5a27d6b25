// rawfax encode: a PBM file through the module's saver into a raw stream, or
// into a single-strip TIFF around that stream. The tool is the saver's host:
// its start, row and end callbacks lend the rows of the bitmap read from the
// PBM.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/pbm.h"
#include "tools/result_text.h"
#include "tools/tiff_output.h"

namespace rawfax::tool {
namespace {

const char kEncodeUsage[] =
    "usage: rawfax encode --format g3|g3-2d|g4 [--lsb-first] IN.pbm OUT\n"
    "       rawfax encode --format g3|g3-2d|g4 [--lsb-first] [--tiff] [--xres N] [--yres N]\n"
    "                     IN.pbm OUT.tif\n"
    "\n"
    "Codes a PBM (P4 or P1) as a raw CCITT stream, or as a TIFF file when OUT\n"
    "ends in .tif or .tiff or --tiff is given.\n"
    "  --format F      g3 (MH) or g3-2d (MR, K = 4), each row after a byte-aligned\n"
    "                  EOL and closed by RTC; or g4 (MMR), closed by EOFB\n"
    "  --lsb-first     put the first pixel of each byte in its least significant bit\n"
    "                  (TIFF FillOrder 2)\n"
    "  --tiff          write a TIFF file whatever OUT is called\n"
    "  --xres N        the TIFF's horizontal resolution in dots per inch\n"
    "  --yres N        its vertical resolution (defaults: 204 x 196 for g3 and g3-2d,\n"
    "                  the fax fine mode; 200 x 200 for g4)\n"
    "\n"
    "IN may be '-' for standard input, OUT '-' for standard output (a raw stream,\n"
    "or a TIFF with --tiff).\n";

struct EncodeOptions {
    int32_t format = 0;
    bool lsbFirst = false;
    bool tiff = false;        // --tiff, or an output named *.tif or *.tiff
    int32_t xResolution = 0;  // 0: the default for the format
    int32_t yResolution = 0;
    std::string input;
    std::string output;
};

bool HasTiffExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    const char* extension = path.c_str() + dot + 1;
    return strcasecmp(extension, "tif") == 0 || strcasecmp(extension, "tiff") == 0;
}

// Returns kExitOk when the options are complete, -1 after --help, else the
// exit status.
int ParseEncodeOptions(const Arguments& args, EncodeOptions& o) {
    std::vector<std::string> files;
    bool haveFormat = false;
    bool haveResolution = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kEncodeUsage, stdout);
            return -1;
        } else if (a == "--format") {
            if (!TakeFormat(args, i, "encode", o.format)) return kExitUsage;
            haveFormat = true;
        } else if (a == "--lsb-first") {
            o.lsbFirst = true;
        } else if (a == "--tiff") {
            o.tiff = true;
        } else if (a == "--xres" || a == "--yres") {
            int32_t& into = a == "--xres" ? o.xResolution : o.yResolution;
            if (!TakeCount(args, i, "encode", into)) return kExitUsage;
            if (into == 0) {
                Complain("encode: " + a + " must be at least 1");
                return kExitUsage;
            }
            haveResolution = true;
        } else if (a.size() > 1 && a[0] == '-') {
            Complain("encode: unknown option '" + a + "'");
            return kExitUsage;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) {
        Complain("encode: expected an input and an output file");
        std::fputs(kEncodeUsage, stderr);
        return kExitUsage;
    }
    if (!haveFormat) {
        Complain("encode: --format is required");
        return kExitUsage;
    }
    o.input = files[0];
    o.output = files[1];
    o.tiff = o.tiff || HasTiffExtension(o.output);
    if (haveResolution && !o.tiff) {
        Complain("encode: --xres and --yres need TIFF output (a raw stream has no resolution)");
        return kExitUsage;
    }
    const bool group3 = o.format != FORMAT_FAX_G4;
    if (o.xResolution == 0) o.xResolution = group3 ? 204 : 200;
    if (o.yResolution == 0) o.yResolution = group3 ? 196 : 200;
    return kExitOk;
}

// What the saver's callbacks lend from: the bitmap and its host record.
struct PbmSource {
    Bitmap* bitmap;
    HostBitmap host;
    std::vector<uint8_t> rowBuffer;
};

int32_t StartLending(HostBitmap*, HostBitmap** sourceBitmap, int32_t, intptr_t*,
                     uint8_t** rowBuffer, int32_t, intptr_t hostValue2, intptr_t,
                     intptr_t* hostHandle) {
    auto* source = reinterpret_cast<PbmSource*>(hostValue2);
    *sourceBitmap = &source->host;
    *rowBuffer = source->rowBuffer.data();
    *hostHandle = hostValue2;
    return FAX_OK;
}

int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t rowIndex, int32_t,
                intptr_t, intptr_t hostValue2, intptr_t) {
    auto* source = reinterpret_cast<PbmSource*>(hostValue2);
    if (rowIndex < 0 || rowIndex >= source->bitmap->height) return FAX_FAILURE;
    std::memcpy(rowBuffer, source->bitmap->row(rowIndex),
                static_cast<size_t>(source->bitmap->bytesPerRow()));
    return FAX_OK;
}

int32_t EndLending(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return FAX_OK; }

bool ReadInput(const std::string& argument, Bitmap& bitmap) {
    const bool standardInput = IsStandardStream(argument);
    std::FILE* in = standardInput ? stdin : std::fopen(argument.c_str(), "rb");
    if (in == nullptr) {
        Complain(argument + ": cannot open: " + std::strerror(errno));
        return false;
    }
    std::string error;
    const bool read = ReadPbm(in, bitmap, error);
    if (!standardInput) std::fclose(in);
    if (!read) Complain(InputName(argument) + ": " + error);
    return read;
}

// Codes the bitmap into the file at `path` (which exists and is ours to
// overwrite), or, with `path` null, into the open kernel handle `file`.
// Plain streams to a file go through the filter entry point; the bit order
// it cannot be asked for needs the saver's flags.
int32_t SaveStream(Bitmap& bitmap, const EncodeOptions& o, const std::string* path, int32_t file = -1) {
    PbmSource source{&bitmap, HostBitmap{}, std::vector<uint8_t>(static_cast<size_t>(bitmap.bytesPerRow()))};
    HostBitmap& host = source.host;
    host.width = bitmap.width;
    host.height = bitmap.height;
    host.bitsPerPixel = 1;
    host.bytesPerRow = bitmap.bytesPerRow();
    host.colors[0] = FaxRgbQuad{255, 255, 255, 0};  // 0 white, 1 black, as in a PBM
    host.colors[1] = FaxRgbQuad{0, 0, 0, 0};
    host.view = 0;                                  // top row first

    FilterSaveRequest request{};
    request.fileName = path != nullptr ? path->c_str() : nullptr;
    request.bitmap = &host;
    request.bitsPerPixel = 1;
    request.format = o.format;
    request.hostValue2 = reinterpret_cast<intptr_t>(&source);
    request.saveStart = StartLending;
    request.saveRow = LendRow;
    request.saveEnd = EndLending;
    if (path != nullptr && !o.lsbFirst) return fltSave(&request);

    const bool opened = path != nullptr;
    if (opened)
        file = KernelOpen(path->c_str(), KERNEL_O_BINARY | KERNEL_O_TRUNC | KERNEL_O_CREAT | KERNEL_O_RDWR,
                          KERNEL_S_IWRITE);
    if (file < 0) return FAX_ERR_OPEN_WRITE;
    const int32_t result = Q_SaveRawFax(&request, file, &host, 1, o.format, 0, request.hostValue2, 0, nullptr,
                                        o.lsbFirst ? SAVEFAX_LSB_FIRST : 0, nullptr, 0);
    if (opened) KernelClose(file);
    return result;
}

// One line about a failed save: whose fault it is decides whose name it bears.
void ComplainAboutSave(int32_t result, const std::string& inputName, const std::string& outputName) {
    if (result == FAX_ERR_WRITE || result == FAX_ERR_OPEN_WRITE)
        Complain(outputName + ": cannot write: " + DescribeResult(result));
    else
        Complain(inputName + ": cannot encode: " + DescribeResult(result));
}

}  // namespace

int RunEncode(const Arguments& args) {
    EncodeOptions o;
    const int parsed = ParseEncodeOptions(args, o);
    if (parsed == -1) return kExitOk;
    if (parsed != kExitOk) return parsed;
    const std::string inputName = InputName(o.input), outputName = OutputName(o.output);

    // The whole input is read first, so that a bad PBM leaves no output behind.
    Bitmap bitmap;
    if (!ReadInput(o.input, bitmap)) return kExitFailure;
    // A stream of no rows is only its end codes, which a reader cannot tell
    // from a stream that is not fax data at all.
    if (bitmap.height == 0) {
        Complain(inputName + (o.tiff ? ": a TIFF image needs at least one row"
                                     : ": a fax stream needs at least one row; the image has none"));
        return kExitFailure;
    }

    OutputFile output;
    std::string error;
    if (!output.Open(o.output, error) || !output.CloseStream(error)) {
        Complain(outputName + ": " + error);
        return kExitFailure;
    }
    if (!o.tiff) {
        const int32_t result = SaveStream(bitmap, o, &output.temporaryPath());
        if (result != FAX_OK) {
            ComplainAboutSave(result, inputName, outputName);
            return kExitFailure;
        }
    } else {
        // libtiff writes the file; the module codes the strip into memory beforehand.
        const int32_t coded = KernelCreateMemory();
        if (coded < 0) {
            Complain(outputName + ": cannot write: out of memory");
            return kExitFailure;
        }
        const int32_t result = SaveStream(bitmap, o, nullptr, coded);
        uint32_t size = 0;
        const uint8_t* data = KernelMemoryData(coded, &size);
        const std::vector<uint8_t> strip(data, data + size);
        KernelClose(coded);
        if (result != FAX_OK) {
            ComplainAboutSave(result, inputName, outputName);
            return kExitFailure;
        }
        FaxTiffPage page;
        page.width = static_cast<uint32_t>(bitmap.width);
        page.height = static_cast<uint32_t>(bitmap.height);
        page.format = o.format;
        page.lsbFirst = o.lsbFirst;
        page.xResolution = o.xResolution;
        page.yResolution = o.yResolution;
        if (!WriteFaxTiff(output.temporaryPath(), page, strip, error)) {
            Complain(outputName + ": " + error);
            return kExitFailure;
        }
    }
    if (!output.Commit(error)) {
        Complain(outputName + ": " + error);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace rawfax::tool
