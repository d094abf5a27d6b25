// rawfax decode: a raw stream through the module's loader into a PBM file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/pbm.h"
#include "tools/result_text.h"
#include "tools/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kDecodeUsage[] =
    "usage: rawfax decode IN.tif OUT.pbm\n"
    "       rawfax decode --format g3|g3-2d|g4 [--width N] --height N [--offset N]\n"
    "                     [--lsb-first] [--inverted] IN OUT.pbm\n"
    "\n"
    "A TIFF file (compression 3 or 4) is decoded as its first image says.\n"
    "A raw stream needs --format and --height:\n"
    "  --format F      the stream's coding: g3 (MH), g3-2d (MR) or g4 (MMR)\n"
    "  --width N       pixels per row (default 1728)\n"
    "  --height N      rows to decode\n"
    "  --offset N      byte offset of the coded data in IN (default 0)\n"
    "  --lsb-first     the first pixel of each byte is its least significant bit\n"
    "  --inverted      1 bits display white (the PBM shows the image as displayed)\n";

constexpr int32_t kReadBufferSize = 65536;

struct DecodeOptions {
    bool raw = false;         // --format given: a raw stream
    bool rawOptions = false;  // an option that only a raw stream takes
    int32_t format = 0;
    int32_t width = 1728;
    int32_t height = -1;
    int32_t offset = 0;
    bool lsbFirst = false;
    bool inverted = false;
    std::string input;
    std::string output;
};

bool ParseCount(const std::string& text, int32_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

// Returns kExitOk when the options are complete, else the exit status.
int ParseDecodeOptions(const Arguments& args, DecodeOptions& o) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](int32_t& into) {
            if (i + 1 >= args.size() || !ParseCount(args[i + 1], into)) {
                Complain("decode: " + a + " needs a number of 0 or more");
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kDecodeUsage, stdout);
            return -1;
        } else if (a == "--format") {
            if (i + 1 >= args.size()) {
                Complain("decode: --format needs a value");
                return kExitUsage;
            }
            const std::string f = args[++i];
            if (f == "g3") {
                o.format = FORMAT_FAX_G3_1D;
            } else if (f == "g3-2d") {
                o.format = FORMAT_FAX_G3_2D;
            } else if (f == "g4") {
                o.format = FORMAT_FAX_G4;
            } else {
                Complain("decode: unknown format '" + f + "' (expected g3, g3-2d or g4)");
                return kExitUsage;
            }
            o.raw = true;
        } else if (a == "--width") {
            if (!value(o.width)) return kExitUsage;
            o.rawOptions = true;
        } else if (a == "--height") {
            if (!value(o.height)) return kExitUsage;
            o.rawOptions = true;
        } else if (a == "--offset") {
            if (!value(o.offset)) return kExitUsage;
            o.rawOptions = true;
        } else if (a == "--lsb-first") {
            o.lsbFirst = true;
            o.rawOptions = true;
        } else if (a == "--inverted") {
            o.inverted = true;
            o.rawOptions = true;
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
    if (!o.raw) {
        if (o.rawOptions) {
            Complain("decode: --width, --height, --offset, --lsb-first and --inverted need --format (raw input)");
            return kExitUsage;
        }
        return kExitOk;
    }
    if (o.height < 0) {
        Complain("decode: --height is required for raw input");
        return kExitUsage;
    }
    if (o.width <= 0) {
        Complain("decode: --width must be at least 1");
        return kExitUsage;
    }
    return kExitOk;
}

// What the row callback writes to.
struct PbmSink {
    std::FILE* out;
    int32_t bytesPerRow;
    uint8_t lastByteMask;  // the pixels of the last byte of a row
    bool complement;       // the rows' 1 bits display white
    bool failed;
};

int32_t WriteRowsToPbm(HostBitmap*, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    auto* sink = reinterpret_cast<PbmSink*>(userData);
    for (int32_t r = 0; r < rowCount; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * sink->bytesPerRow;
        if (sink->complement)
            for (int32_t i = 0; i < sink->bytesPerRow; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        row[sink->bytesPerRow - 1] &= sink->lastByteMask;
        if (std::fwrite(row, 1, static_cast<size_t>(sink->bytesPerRow), sink->out) !=
            static_cast<size_t>(sink->bytesPerRow)) {
            sink->failed = true;
            return FAX_FAILURE;
        }
    }
    return FAX_OK;
}

// Decodes through `load` (which calls a module loader with the given
// bitmap, callback and user value) into the PBM at `outputPath`.
template <typename Load>
int DecodeToPbm(const std::string& inputPath, const std::string& outputPath, int32_t file,
                int32_t width, int32_t height, bool complement, Load load) {
    OutputFile output;
    std::string error;
    if (!output.Open(outputPath, error)) {
        KernelClose(file);
        Complain(outputPath + ": " + error);
        return kExitFailure;
    }
    HostBitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = (width + 7) / 8;

    PbmSink sink{output.stream(), bitmap.bytesPerRow,
                 static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8)), complement,
                 false};
    int32_t result = FAX_FAILURE;
    if (WritePbmHeader(output.stream(), width, height))
        result = load(bitmap, WriteRowsToPbm, reinterpret_cast<intptr_t>(&sink));
    else
        sink.failed = true;
    KernelClose(file);
    if (sink.failed) {
        Complain(outputPath + ": cannot write: " + std::strerror(errno));
        return kExitFailure;
    }
    if (result != FAX_OK) {
        Complain(inputPath + ": cannot decode: " + DescribeResult(result));
        return kExitFailure;
    }
    if (!output.Commit(error)) {
        Complain(outputPath + ": " + error);
        return kExitFailure;
    }
    return kExitOk;
}

int32_t OpenInput(const std::string& path) {
    const int32_t file = KernelOpen(path.c_str(), KERNEL_O_BINARY | KERNEL_O_RDONLY, KERNEL_S_IREAD);
    if (file < 0) Complain(path + ": cannot open: " + std::strerror(errno));
    return file;
}

int DecodeRaw(const DecodeOptions& o) {
    const int32_t file = OpenInput(o.input);
    if (file < 0) return kExitFailure;
    RawFaxInfo info{};
    info.format = o.format;
    info.width = o.width;
    info.height = o.height;
    info.bitsPerPixel = 1;
    info.dataOffset = o.offset;
    info.flags = (o.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (o.inverted ? RAWFAX_INVERTED : 0);
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    return DecodeToPbm(o.input, o.output, file, o.width, o.height, o.inverted,
                       [&](HostBitmap& bitmap, RowCallback callback, intptr_t user) {
                           return Q_LoadRawFax(&request, file, &info, &bitmap, callback, 1, user);
                       });
}

int DecodeTiff(const DecodeOptions& o) {
    if (!LooksLikeTiff(o.input)) {
        // Keep a missing file's message about the file.
        const int32_t probe = OpenInput(o.input);
        if (probe < 0) return kExitFailure;
        KernelClose(probe);
        Complain(o.input + ": not a TIFF file (raw streams need --format)");
        return kExitFailure;
    }
    TiffFaxImage image;
    std::string error;
    if (!ReadTiffFaxImage(o.input, image, error)) {
        Complain(o.input + ": " + error);
        return kExitFailure;
    }
    if (image.width == 0 || image.width > static_cast<uint32_t>(INT32_MAX) ||
        image.height > static_cast<uint32_t>(INT32_MAX)) {
        Complain(o.input + ": TIFF image size " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " cannot be decoded");
        return kExitFailure;
    }
    const int32_t file = OpenInput(o.input);
    if (file < 0) return kExitFailure;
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
    info.flags = (image.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (image.blackIsZero ? RAWFAX_INVERTED : 0);
    FaxTileLayout layout{image.tileWidth, image.tileHeight, image.offsets.data(), image.byteCounts.data()};
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    return DecodeToPbm(o.input, o.output, file, width, height, image.blackIsZero,
                       [&](HostBitmap& bitmap, RowCallback callback, intptr_t user) {
                           return Q_LoadTiledFax(&request, file, &info, &layout, &bitmap, callback, 1,
                                                 user);
                       });
}

}  // namespace

int RunDecode(const Arguments& args) {
    DecodeOptions o;
    const int parsed = ParseDecodeOptions(args, o);
    if (parsed == -1) return kExitOk;
    if (parsed != kExitOk) return parsed;
    return o.raw ? DecodeRaw(o) : DecodeTiff(o);
}

void Complain(const std::string& what) { std::fprintf(stderr, "rawfax: %s\n", what.c_str()); }

}  // namespace rawfax::tool
