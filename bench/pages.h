// The pages the benchmarks code: real scanned text at two resolutions, a
// mostly white page and a halftone worst case, and the schemes and bit
// orders they are coded in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawfax::bench {

// A 1-bit page: 1 black, first pixel in the most significant bit.
struct Page {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bits;
    int32_t bytesPerRow() const { return (width + 7) / 8; }
    int64_t pixels() const { return static_cast<int64_t>(width) * height; }
};

struct Scheme {
    const char* name;  // MH, MR, MMR
    int32_t format;    // RawFaxInfo format code
};

const std::vector<Scheme>& Schemes();

// The order of the bits in each coded byte.
struct BitOrder {
    const char* name;  // msb, lsb
    bool lsbFirst;
};

const std::vector<BitOrder>& BitOrders();

// The first page of a committed Group 3 fixture (1728 x 2156 text), read
// through libtiff. Empty when the file cannot be read.
Page TextPage();

// The text page scaled to 300 dpi, 2479 x 3508 (nearest pixel).
Page Text300Page(const Page& text);

// A mostly white page: the text page's letterhead and a closing block, the
// rest blank.
Page SparsePage(const Page& text);

// A raw (P4) PBM file as a page named `name`; empty when it cannot be read.
Page PbmPage(const std::string& path, const std::string& name);

// An ordered dither of a gradient from light to nearly mid grey: runs of one to a
// few pixels everywhere, the costliest content a fax coder meets.
Page HalftonePage(int32_t width, int32_t height);

// Every pixel black or white by a fixed pseudo-random draw, half and half:
// the shortest runs and longest codes there are.
Page NoisePage(int32_t width, int32_t height);

}  // namespace rawfax::bench
