// The per-stream coding parameters and I/O cursor that the drivers fill and
// the codecs read.
#pragma once

#include <cstdint>

namespace rawfax {

constexpr int32_t SCHEME_GROUP3 = 3;
constexpr int32_t SCHEME_GROUP4 = 4;

// modeFlags bits.
constexpr uint8_t kModeNoEol = 2;         // rows carry no EOL codes (Group 4)
constexpr uint8_t kModeGroup4 = 3;        // the value that marks a Group 4 stream
constexpr uint8_t kModeAlignedEol = 4;    // EOLs are byte-aligned
// Lines stop where their codes end and report what stands at their start
// (an EOL, the end of the data); the framing loop around them deals with
// EOLs, tag bits and alignment. Also enables the one-dimensional extension.
constexpr uint8_t kModeLineFraming = 8;

// bitOrder values. Streams are read and written through the translation
// that BitOrderTableFor gives, which reverses for any value but 1.
constexpr int32_t kBitOrderAsStored = 1;  // the first pixel in the most significant bit
constexpr int32_t kBitOrderReversed = 0;  // the first pixel in the least significant bit

// Byte-packed, 53 bytes on the 32-bit build.
#pragma pack(push, 1)
struct FaxCodingParams {
    int32_t width;              // pixels per image row
    int32_t rows;               // rows of the image
    int32_t bitsPerPixel;
    int32_t scheme;             // SCHEME_GROUP3 or SCHEME_GROUP4
    int32_t storedBitsPerPixel;
    int32_t invert;             // 1: rows are complemented before encoding
    int32_t t4Options;          // bit 0: two-dimensional coding (scheme 3 only)
    int32_t reservedOptions;    // always 0
    int32_t byteCount;          // bytes left in (decoding) or filled into (encoding) the I/O buffer
    uint8_t* cursor;            // next byte in the I/O buffer
    uint8_t modeFlags;          // kModeNoEol, kModeGroup4, kModeAlignedEol
    int32_t bufferCapacity;     // size of the write buffer (saving only)
    int32_t bitOrder;           // kBitOrderAsStored or kBitOrderReversed
    int32_t codedWidth;         // pixels per coded line: width, a tile's width, or width cut to 16s
};
#pragma pack(pop)

// Whether a stream codes lines relative to the line above.
inline bool IsTwoDimensional(const FaxCodingParams& params) {
    return (params.scheme == SCHEME_GROUP3 && (params.t4Options & 1) != 0) ||
           params.scheme == SCHEME_GROUP4;
}

// Scheme and T.4 options for a format code: 66 MH, 67 MR, anything else MMR.
struct FaxScheme {
    int32_t scheme;
    int32_t t4Options;
};

inline FaxScheme SchemeForFormat(int32_t format) {
    if (format == 66) return {SCHEME_GROUP3, 0};
    if (format == 67) return {SCHEME_GROUP3, 1};
    return {SCHEME_GROUP4, 0};
}

}  // namespace rawfax
