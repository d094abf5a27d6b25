// rawfax decode: a raw stream through the module's filter entry point, or a
// TIFF image through its tiled loader, into a PBM file.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/arguments.h"
#include "tools/commands.h"
#include "tools/input_file.h"
#include "tools/output_file.h"
#include "tools/pbm.h"
#include "tools/result_text.h"
#include "tools/tiff_input.h"

namespace rawfax::tool {
namespace {

const char kDecodeUsage[] =
    "usage: rawfax decode IN.tif OUT.pbm\n"
    "       rawfax decode --format g3|g3-2d|g4 [--width N] [--height N] [--offset N]\n"
    "                     [--lsb-first] [--inverted] IN OUT.pbm\n"
    "\n"
    "Decodes fax data to a PBM (P4, 1 = black). Without --format, IN is a TIFF\n"
    "file (compression 3 or 4) and is decoded as its first image says.\n"
    "With --format, IN is a raw stream:\n"
    "  --format F      the stream's coding: g3 (MH), g3-2d (MR) or g4 (MMR)\n"
    "  --width N       pixels per row (default 1728)\n"
    "  --height N      rows to decode (default: as many as the data holds, up to\n"
    "                  its RTC or EOFB)\n"
    "  --offset N      byte offset of the coded data in IN (default 0)\n"
    "  --lsb-first     the first pixel of each byte is its least significant bit\n"
    "  --inverted      1 bits display white (the PBM shows the image as displayed)\n"
    "\n"
    "IN or OUT may be '-' for standard input or output.\n";

constexpr int32_t kReadBufferSize = 65536;

struct DecodeOptions {
    bool raw = false;         // --format given: a raw stream
    bool rawOptions = false;  // an option that only a raw stream takes
    int32_t format = 0;
    int32_t width = 1728;
    int32_t height = -1;      // -1: count the rows
    int32_t offset = 0;
    bool lsbFirst = false;
    bool inverted = false;
    std::string input;
    std::string output;
};

// Returns kExitOk when the options are complete, -1 after --help, else the
// exit status.
int ParseDecodeOptions(const Arguments& args, DecodeOptions& o) {
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kDecodeUsage, stdout);
            return -1;
        } else if (a == "--format") {
            if (!TakeFormat(args, i, "decode", o.format)) return kExitUsage;
            o.raw = true;
        } else if (a == "--width" || a == "--height" || a == "--offset") {
            int32_t& into = a == "--width" ? o.width : a == "--height" ? o.height : o.offset;
            if (!TakeCount(args, i, "decode", into)) return kExitUsage;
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
    if (!o.raw && o.rawOptions) {
        Complain("decode: --width, --height, --offset, --lsb-first and --inverted need --format (raw input)");
        return kExitUsage;
    }
    if (o.raw && o.width <= 0) {
        Complain("decode: --width must be at least 1");
        return kExitUsage;
    }
    return kExitOk;
}

// What the row callback writes to. The header goes out with the first row,
// so that a load that fails before any row writes nothing at all, also to
// standard output, which is written as the rows come.
struct PbmSink {
    std::FILE* out;
    int32_t width;
    int32_t height;
    int32_t bytesPerRow;
    uint8_t lastByteMask;  // the pixels of the last byte of a row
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
    if (!sink->WriteHeader()) return FAX_FAILURE;
    // The PBM shows the image as displayed: the loader's palette says which
    // bit value is black (entry 0 black when 1 bits display white).
    const bool complement = bitmap->colors[0].rgbRed == 0;
    for (int32_t r = 0; r < rowCount; ++r) {
        uint8_t* row = rows + static_cast<size_t>(r) * sink->bytesPerRow;
        if (complement)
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

// Decodes through `load` (which runs a module loader with the given bitmap,
// row callback and user value) into the PBM named by `outputArgument`.
template <typename Load>
int DecodeToPbm(const std::string& inputName, const std::string& outputArgument, int32_t width,
                int32_t height, Load load) {
    const std::string outputName = OutputName(outputArgument);
    OutputFile output;
    std::string error;
    if (!output.Open(outputArgument, error, true)) {
        Complain(outputName + ": " + error);
        return kExitFailure;
    }
    HostBitmap bitmap{};
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = (width + 7) / 8;

    PbmSink sink{output.stream(), width, height, bitmap.bytesPerRow,
                 static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8)), false, false};
    const int32_t result = load(bitmap, WriteRowsToPbm, reinterpret_cast<intptr_t>(&sink));
    if (result == FAX_OK) sink.WriteHeader();  // an image of no rows is its header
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
    if (!output.Commit(error)) {
        Complain(outputName + ": " + error);
        return kExitFailure;
    }
    return kExitOk;
}

// fltLoad asks its host for the stream's description through a callback
// that is given only the file handle and the record: no user value that
// could carry the options. The tool decodes one stream at a time on one
// thread, so DecodeRaw leaves the description here for the callback just
// before it calls fltLoad, and takes it back afterwards.
const RawFaxInfo* pendingDescription = nullptr;

int32_t DescribeRawInput(int32_t /*file*/, RawFaxInfo* info) {
    if (pendingDescription == nullptr) return FAX_FAILURE;
    *info = *pendingDescription;
    return FAX_OK;
}

// The rows the stream holds, or -1 after a message.
int32_t CountRows(const InputFile& in, const RawFaxInfo& info) {
    const int32_t file = KernelOpen(in.path().c_str(), KERNEL_O_BINARY | KERNEL_O_RDONLY, KERNEL_S_IREAD);
    if (file < 0) {
        Complain(in.name() + ": cannot open: " + std::strerror(errno));
        return -1;
    }
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    int32_t rows = 0;
    const int32_t result = Q_CountRawFaxRows(&request, file, &info, &rows);
    KernelClose(file);
    if (result != FAX_OK) {
        Complain(in.name() + ": cannot decode: " + DescribeResult(result));
        return -1;
    }
    return rows;
}

int DecodeRaw(const DecodeOptions& o, const InputFile& in) {
    RawFaxInfo info{};
    info.format = o.format;
    info.width = o.width;
    info.bitsPerPixel = 1;
    info.dataOffset = o.offset;
    info.flags = RAWFAX_VIEW0 | (o.lsbFirst ? RAWFAX_LSB_FIRST : 0) | (o.inverted ? RAWFAX_INVERTED : 0);

    // The PBM header comes first, so the height has to be known before the
    // first row; with --height the count tells whether the data runs short.
    // Counting stops at the stated height: only a shortfall matters then.
    info.height = o.height < 0 ? 0 : o.height;
    const int32_t counted = CountRows(in, info);
    if (counted < 0) return kExitFailure;
    if (o.height < 0 && counted == 0) {
        Complain(in.name() + ": no row could be decoded (is the stream " + SchemeName(o.format) + "?)");
        return kExitFailure;
    }
    info.height = o.height < 0 ? counted : o.height;
    if (counted < info.height)
        Complain(in.name() + ": warning: only " + std::to_string(counted) + " of " +
                 std::to_string(info.height) + " rows decode cleanly");

    return DecodeToPbm(in.name(), o.output, info.width, info.height,
                       [&](HostBitmap& bitmap, RowCallback callback, intptr_t user) {
                           FilterLoadRequest request{};
                           request.fileName = in.path().c_str();
                           request.bitmap = &bitmap;
                           request.rowCallback = callback;
                           request.userData = user;
                           request.getRawFaxInfo = DescribeRawInput;
                           request.bufferSize = kReadBufferSize;
                           pendingDescription = &info;
                           const int32_t result = fltLoad(&request);
                           pendingDescription = nullptr;
                           return result;
                       });
}

// A strip whose data ends, or whose end marker comes, too soon still loads
// whole, blank below; an invalid code in a two-dimensional line fails the
// load. Counting each strip's rows first tells the user which strips to
// distrust.
// (Tiles narrower than the image are left to the load alone.)
void WarnOfShortStrips(const InputFile& in, const TiffFaxImage& image, const RawFaxInfo& description,
                       int32_t file) {
    if (image.tiled || image.tileHeight == 0) return;
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    RawFaxInfo strip = description;
    for (uint32_t i = 0; i < image.pieces(); ++i) {
        const uint64_t top = static_cast<uint64_t>(i) * image.tileHeight;
        if (top >= image.height) break;
        const auto rows = static_cast<int32_t>(std::min<uint64_t>(image.tileHeight, image.height - top));
        if (image.byteCounts[i] == 0) {
            Complain(in.name() + ": warning: strip " + std::to_string(i) + " has no coded data; its " +
                     std::to_string(rows) + " rows are left blank");
            continue;
        }
        if (image.offsets[i] > static_cast<uint32_t>(INT32_MAX)) continue;
        strip.height = rows;
        strip.dataOffset = static_cast<int32_t>(image.offsets[i]);
        int32_t counted = 0;
        // Within the strip's byte count, as the load reads it: past it lies the next strip.
        if (Q_CountRawFaxRowsWithin(&request, file, &strip, image.byteCounts[i], &counted) == FAX_OK &&
            counted < rows)
            Complain(in.name() + ": warning: strip " + std::to_string(i) + ": only " + std::to_string(counted) +
                     " of its " + std::to_string(rows) + " rows decode cleanly");
    }
}

int DecodeTiff(const DecodeOptions& o, const InputFile& in) {
    if (!LooksLikeTiff(in.path())) {
        Complain(in.name() + ": not a TIFF file (raw streams need --format)");
        return kExitFailure;
    }
    TiffFaxImage image;
    std::string error;
    if (!ReadTiffFaxImage(in.path(), image, error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    if (image.width == 0 || image.width > static_cast<uint32_t>(INT32_MAX - 8) ||
        image.height > static_cast<uint32_t>(INT32_MAX)) {
        Complain(in.name() + ": TIFF image size " + std::to_string(image.width) + "x" +
                 std::to_string(image.height) + " cannot be decoded");
        return kExitFailure;
    }
    // Every coded row takes at least one bit, so a length beyond that is a
    // lie that would only write gigabytes of blank rows.
    if (image.height / 8 > image.codedBytes) {
        Complain(in.name() + ": TIFF image length " + std::to_string(image.height) + " is more rows than its " +
                 std::to_string(image.codedBytes) + " coded bytes can hold");
        return kExitFailure;
    }
    if (image.missingBytes != 0)
        Complain(in.name() + ": warning: the file ends " + std::to_string(image.missingBytes) +
                 " bytes short of its coded data; the rows there are left blank");
    const int32_t file = KernelOpen(in.path().c_str(), KERNEL_O_BINARY | KERNEL_O_RDONLY, KERNEL_S_IREAD);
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
    WarnOfShortStrips(in, image, info, file);
    FaxTileLayout layout{image.tileWidth, image.tileHeight, image.offsets.data(), image.byteCounts.data()};
    FilterLoadRequest request{};
    request.bufferSize = kReadBufferSize;
    const int status = DecodeToPbm(in.name(), o.output, width, height,
                                   [&](HostBitmap& bitmap, RowCallback callback, intptr_t user) {
                                       return Q_LoadTiledFax(&request, file, &info, &layout, &bitmap,
                                                             callback, 1, user);
                                   });
    KernelClose(file);
    return status;
}

}  // namespace

int RunDecode(const Arguments& args) {
    DecodeOptions o;
    const int parsed = ParseDecodeOptions(args, o);
    if (parsed == -1) return kExitOk;
    if (parsed != kExitOk) return parsed;
    InputFile in;
    std::string error;
    if (!in.Open(o.input, error)) {
        Complain(in.name() + ": " + error);
        return kExitFailure;
    }
    return o.raw ? DecodeRaw(o, in) : DecodeTiff(o, in);
}

}  // namespace rawfax::tool
