/*
 * Makes the pages that the codecs are timed on, and lists the schemes and bit orders to combine
 * them with. One page is read through libtiff and two more are derived from it by scaling or
 * blanking, so it has to be loaded first; the others are parsed from PBM files or computed from a
 * given size. All are stored as packed rows with the leftmost pixel in the high bit and black as
 * 1. A page that cannot be read comes back without pixels, which the benchmark checks before using
 * it.
 */
#include "bench/pages.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "rawfax/rawfax.h"

namespace rawfax::bench {

const std::vector<Scheme>& Schemes() {
    static const std::vector<Scheme> schemes{
        {"MH", FORMAT_FAX_G3_1D}, {"MR", FORMAT_FAX_G3_2D}, {"MMR", FORMAT_FAX_G4}};
    // The list is built on the first call and lives until the program ends, so callers may keep
    // references into it. The names become part of the case names, so changing one changes what
    // --filter and --once match.
    return schemes;
}

// The order applies to the coded stream only; the pixels of a page keep the same layout under
// both.
const std::vector<BitOrder>& BitOrders() {
    static const std::vector<BitOrder> orders{{"msb", false}, {"lsb", true}};
    return orders;
}

namespace {

bool PixelOf(const Page& page, int32_t x, int32_t y) {
    // For x = 10 this takes byte 1 of the row and shifts it right by 5, which brings the third
    // pixel of that byte to the lowest bit.
    return (page.bits[static_cast<size_t>(y) * page.bytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
}

void SetPixel(Page& page, int32_t x, int32_t y) {
    // Only ever sets bits, so the page must start out all zero. For x = 10 the mask is 0x20 in
    // byte 1.
    page.bits[static_cast<size_t>(y) * page.bytesPerRow() + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
}

}  // namespace

Page Text300Page(const Page& text) {
    Page page;
    page.name = "text300";
    page.width = 2479;
    page.height = 3508;
    page.bits.assign(static_cast<size_t>(page.bytesPerRow()) * page.height, 0);
    // Without source pixels there is nothing to sample, and PixelOf would index an empty vector;
    // the result is a blank page of full size.
    if (text.pixels() == 0) return page;
    for (int32_t y = 0; y < page.height; ++y) {
        // Nearest-pixel scaling, rounded down so that the source row stays in range: from a source
        // 1000 rows high, the last row takes 3507 * 1000 / 3508 = 999.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * text.height / page.height);
        for (int32_t x = 0; x < page.width; ++x)
            if (PixelOf(text, static_cast<int32_t>(static_cast<int64_t>(x) * text.width / page.width), sy))
                SetPixel(page, x, y);
    }
    return page;
}

Page SparsePage(const Page& text) {
    Page page = text;
    page.name = "sparse";
    const size_t bpr = static_cast<size_t>(page.bytesPerRow());
    for (int32_t y = 0; y < page.height; ++y) {
        // Keeps the top tenth and a band from 80 to 85 percent of the height, and blanks the rest.
        // At 2156 rows these are rows 0 to 214 and 1724 to 1831, about 15 percent of the page.
        const bool kept = y < page.height / 10 || (y >= page.height * 8 / 10 && y < page.height * 17 / 20);
        if (!kept) std::fill(page.bits.begin() + y * bpr, page.bits.begin() + (y + 1) * bpr, 0);
    }
    return page;
}

Page PbmPage(const std::string& path, const std::string& name) {
    Page page;
    page.name = name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return Page{};
    // "P4", the width and the height, each after white space or comments,
    // then one white-space byte and the rows.
    long numbers[2] = {0, 0};
    bool ok = std::fgetc(f) == 'P' && std::fgetc(f) == '4';
    for (long& n : numbers) {
        int c = std::fgetc(f);
        while (ok && (std::isspace(c) || c == '#')) {
            // A comment runs to the end of its line; the read after it fetches the next character
            // to test. End of file is neither white space nor a digit, so it ends the loop and
            // then fails the digit test.
            if (c == '#')
                while (c != '\n' && c != EOF) c = std::fgetc(f);
            c = std::fgetc(f);
        }
        ok = ok && std::isdigit(c);
        // Stops after consuming one character beyond the number. After the height that is the
        // single white-space byte before the rows, so the file then stands at the first pixel
        // byte.
        for (; ok && std::isdigit(c); c = std::fgetc(f)) n = n * 10 + (c - '0');
        // Each side must be from 1 to 99999, which also makes the casts to 32 bits exact.
        ok = ok && n > 0 && n < 100000;
    }
    if (ok) {
        page.width = static_cast<int32_t>(numbers[0]);
        page.height = static_cast<int32_t>(numbers[1]);
        page.bits.assign(static_cast<size_t>(page.bytesPerRow()) * page.height, 0);
        // A file with too few row bytes is rejected; anything after the last row is ignored.
        ok = std::fread(page.bits.data(), 1, page.bits.size(), f) == page.bits.size();
    }
    std::fclose(f);
    if (!ok) return Page{};
    // The bits past the width are no pixels.
    if (page.width % 8 != 0)
        for (int32_t y = 0; y < page.height; ++y)
            page.bits[static_cast<size_t>(y + 1) * page.bytesPerRow() - 1] &=
                static_cast<uint8_t>(0xFFu << (8 - page.width % 8));
    return page;
}

Page TextPage() {
    Page page;
    page.name = "text";
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(RAWFAX_BENCH_DATA_DIR "/pillow/total-pages-zero.tif", "r");
    if (tif == nullptr) return page;
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // If the tag is absent the variable keeps its initial value, and the bits are then taken as 1
    // for black already.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    page.width = static_cast<int32_t>(width);
    page.height = static_cast<int32_t>(height);
    page.bits.assign(static_cast<size_t>(page.bytesPerRow()) * height, 0);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y)
        ok = TIFFReadScanline(tif, page.bits.data() + static_cast<size_t>(y) * page.bytesPerRow(), y) == 1;
    TIFFClose(tif);
    if (!ok) return Page{};
    if (photometric == PHOTOMETRIC_MINISBLACK)
        for (uint8_t& b : page.bits) b = static_cast<uint8_t>(~b);
    return page;
}

Page HalftonePage(int32_t width, int32_t height) {
    // The 8 x 8 Bayer matrix, thresholds 0 to 63.
    static constexpr uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    Page page;
    page.name = "halftone";
    page.width = width;
    page.height = height;
    page.bits.assign(static_cast<size_t>(page.bytesPerRow()) * height, 0);
    // Ordered dithering: a pixel is black when its matrix threshold is below the level of its
    // column. At width 1728 and x = 864 the level is 2 + 15 = 17; matrix column 0 has 0, 12, 3 and
    // 15 below that, so every other row is black there.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // 2 to 31 of 64, rising across the page: below half grey, so
            // no row alternates at every pixel (more runs than libtiff's MH
            // reader holds at this width).
            const int64_t level = 2 + static_cast<int64_t>(x) * 30 / width;
            if (kBayer[y % 8][x % 8] < level)
                page.bits[static_cast<size_t>(y) * page.bytesPerRow() + x / 8] |=
                    static_cast<uint8_t>(0x80u >> (x % 8));
        }
    return page;
}

Page NoisePage(int32_t width, int32_t height) {
    Page page;
    page.name = "noise";
    page.width = width;
    page.height = height;
    page.bits.assign(static_cast<size_t>(page.bytesPerRow()) * height, 0);
    uint64_t state = 0x9E3779B97F4A7C15ull;  // xorshift64, the same page every run
    for (uint8_t& byte : page.bits) {
        // The state must never be zero, since these steps would then yield zero for ever; from a
        // nonzero seed they cannot reach it.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state >> 24);
    }
    // The coded stream carries only pixels within the width, so random bits past it could not come
    // back in a byte-for-byte comparison. At width 1725 the mask is 0xF8, which keeps the last 5
    // pixels; a width divisible by 8 needs no masking.
    if (width % 8 != 0)
        for (int32_t y = 0; y < height; ++y)
            page.bits[static_cast<size_t>(y + 1) * page.bytesPerRow() - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
    return page;
}

}  // namespace rawfax::bench
