#include "tools/formats/pbm.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace rawfax::tool {

bool WritePbmHeader(std::FILE* out, int32_t width, int32_t height) {
    return std::fprintf(out, "P4\n%d %d\n", width, height) > 0;
}

namespace {

// Skips white space and comments before a header token.
void SkipSeparators(std::FILE* in) {
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '#') {
            while ((c = std::fgetc(in)) != EOF && c != '\n') {
            }
        } else if (!std::isspace(c)) {
            std::ungetc(c, in);
            return;
        }
    }
}

bool ReadNumber(std::FILE* in, int32_t& value) {
    SkipSeparators(in);
    int c = std::fgetc(in);
    if (c == EOF || !std::isdigit(c)) return false;
    int64_t v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int32_t>::max()) return false;
        c = std::fgetc(in);
    }
    if (c != EOF) std::ungetc(c, in);
    value = static_cast<int32_t>(v);
    return true;
}

// Bytes left to read when the stream is a regular file; -1 when unknown.
int64_t RemainingBytes(std::FILE* in) {
    struct stat st;
    const long at = std::ftell(in);
    if (at < 0 || ::fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size) - at;
}

}  // namespace

bool ReadPbm(std::FILE* in, uint64_t maxPixels, Bitmap& bitmap, std::string& error) {
    const int m = std::fgetc(in);
    const int kind = std::fgetc(in);
    if (m != 'P' || (kind != '4' && kind != '1')) {
        error = "not a PBM file (P4 or P1)";
        return false;
    }
    int32_t width, height;
    if (!ReadNumber(in, width) || !ReadNumber(in, height)) {
        error = "malformed PBM header";
        return false;
    }
    if (width <= 0 || height < 0) {
        error = "PBM has no width";
        return false;
    }
    // The codec's rows carry a few bytes of slack past the width.
    if (width > std::numeric_limits<int32_t>::max() - 8) {
        error = "PBM is too wide";
        return false;
    }
    const uint64_t bytesPerRow = (static_cast<uint64_t>(width) + 7) / 8;
    const uint64_t size = bytesPerRow * static_cast<uint64_t>(height);
    if (size >= (uint64_t{1} << 32) || size > std::numeric_limits<size_t>::max() / 2) {
        error = "PBM is too large";
        return false;
    }
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > maxPixels) {
        error = "PBM image is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than the " + std::to_string(maxPixels) + " that --max-pixels allows";
        return false;
    }
    // A header that promises more than the file holds is caught before the
    // raster is allocated (P1 takes at least a character a pixel).
    const int64_t remaining = RemainingBytes(in);
    const uint64_t least = kind == '4' ? size + 1 : static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (remaining >= 0 && least > static_cast<uint64_t>(remaining)) {
        error = "PBM raster is truncated";
        return false;
    }
    bitmap.width = width;
    bitmap.height = height;
    bitmap.pixels.clear();
    // The raster grows as its bytes come (from a pipe, the header's size
    // is only a claim), in pieces of a few MiB.
    constexpr uint64_t kPiece = uint64_t{4} << 20;
    if (kind == '4') {
        // Exactly one white-space byte separates the header from the raster.
        const int c = std::fgetc(in);
        if (c == EOF || !std::isspace(c)) {
            error = "malformed PBM header";
            return false;
        }
        // Every byte is read over, so the raster is not cleared first.
        for (uint64_t done = 0; done < size;) {
            const uint64_t piece = std::min(kPiece, size - done);
            bitmap.pixels.resize(static_cast<size_t>(done + piece));
            if (std::fread(bitmap.pixels.data() + done, 1, static_cast<size_t>(piece), in) != piece) {
                error = "PBM raster is truncated";
                return false;
            }
            done += piece;
        }
    } else {
        for (int32_t y = 0; y < height; ++y) {
            bitmap.pixels.resize(static_cast<size_t>((static_cast<uint64_t>(y) + 1) * bytesPerRow), 0);
            uint8_t* row = bitmap.row(y);
            for (int32_t x = 0; x < width; ++x) {
                int c;
                do {
                    c = std::fgetc(in);
                    if (c == '#') {
                        while (c != EOF && c != '\n') c = std::fgetc(in);
                    }
                } while (c != EOF && (std::isspace(c) || c == '\n'));
                if (c != '0' && c != '1') {
                    error = c == EOF ? "PBM raster is truncated" : "malformed PBM raster";
                    return false;
                }
                if (c == '1') row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
    }
    // Padding bits are not pixels.
    if (width % 8 != 0) {
        const uint8_t mask = static_cast<uint8_t>(0xFFu << (8 - width % 8));
        for (int32_t y = 0; y < height; ++y) bitmap.row(y)[bytesPerRow - 1] &= mask;
    }
    return true;
}

}  // namespace rawfax::tool
