// rawfax encode: a PBM file through the module's saver into a raw stream. The
// tool is the saver's host: its start, row and end callbacks lend the rows of
// the bitmap read from the PBM.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/pbm.h"
#include "tools/result_text.h"

namespace rawfax::tool {
namespace {

const char kEncodeUsage[] =
    "usage: rawfax encode --format g3|g3-2d|g4 [--lsb-first] IN.pbm OUT\n"
    "\n"
    "Codes a PBM (P4 or P1) as a raw CCITT stream.\n"
    "  --format F      g3 (MH) or g3-2d (MR, K = 4), each row after a byte-aligned\n"
    "                  EOL and closed by RTC; or g4 (MMR), closed by EOFB\n"
    "  --lsb-first     put the first pixel of each byte in its least significant bit\n";

struct EncodeOptions {
    int32_t format = 0;
    bool lsbFirst = false;
    std::string input;
    std::string output;
};

// Returns kExitOk when the options are complete, -1 after --help, else the
// exit status.
int ParseEncodeOptions(const Arguments& args, EncodeOptions& o) {
    std::vector<std::string> files;
    bool haveFormat = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kEncodeUsage, stdout);
            return -1;
        } else if (a == "--format") {
            if (i + 1 >= args.size()) {
                Complain("encode: --format needs a value");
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
                Complain("encode: unknown format '" + f + "' (expected g3, g3-2d or g4)");
                return kExitUsage;
            }
            haveFormat = true;
        } else if (a == "--lsb-first") {
            o.lsbFirst = true;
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

bool ReadInput(const std::string& path, Bitmap& bitmap) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        Complain(path + ": cannot open: " + std::strerror(errno));
        return false;
    }
    std::string error;
    const bool read = ReadPbm(in, bitmap, error);
    std::fclose(in);
    if (!read) Complain(path + ": " + error);
    return read;
}

}  // namespace

int RunEncode(const Arguments& args) {
    EncodeOptions o;
    const int parsed = ParseEncodeOptions(args, o);
    if (parsed == -1) return kExitOk;
    if (parsed != kExitOk) return parsed;

    // The whole input is read first, so that a bad PBM leaves no output behind.
    Bitmap bitmap;
    if (!ReadInput(o.input, bitmap)) return kExitFailure;

    OutputFile output;
    std::string error;
    if (!output.Open(o.output, error) || !output.CloseStream(error)) {
        Complain(o.output + ": " + error);
        return kExitFailure;
    }
    const int32_t file = KernelOpen(output.temporaryPath().c_str(),
                                    KERNEL_O_BINARY | KERNEL_O_TRUNC | KERNEL_O_CREAT | KERNEL_O_RDWR,
                                    KERNEL_S_IWRITE);
    if (file < 0) {
        Complain(o.output + ": cannot create: " + std::strerror(errno));
        return kExitFailure;
    }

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
    request.saveStart = StartLending;
    request.saveRow = LendRow;
    request.saveEnd = EndLending;
    int32_t written = 0;
    const int32_t result = Q_SaveRawFax(&request, file, &host, 1, o.format, 0,
                                        reinterpret_cast<intptr_t>(&source), 0, &written,
                                        o.lsbFirst ? SAVEFAX_LSB_FIRST : 0, nullptr, 0);
    KernelClose(file);
    if (result == FAX_ERR_WRITE) {
        Complain(o.output + ": cannot write: " + DescribeResult(result));
        return kExitFailure;
    }
    if (result != FAX_OK) {
        Complain(o.input + ": cannot encode: " + DescribeResult(result));
        return kExitFailure;
    }
    if (!output.Commit(error)) {
        Complain(o.output + ": " + error);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace rawfax::tool
