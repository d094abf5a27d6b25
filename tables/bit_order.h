// Bit-order translation and the bit mask shared by the decoder and the
// encoder. Every byte read from or written to a file passes through one
// of the two translation tables, chosen per stream.
#pragma once

#include <array>
#include <cstdint>

namespace rawfax::tables {

constexpr uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
    return r;
}

// One block of 512 bytes: BitReverseTable, then IdentityTable.
constexpr std::array<uint8_t, 512> MakeBitOrderBlock() {
    std::array<uint8_t, 512> block{};
    for (int i = 0; i < 256; ++i) {
        block[i] = ReverseBits(static_cast<uint8_t>(i));
        block[256 + i] = static_cast<uint8_t>(i);
    }
    return block;
}

inline constexpr std::array<uint8_t, 512> kBitOrderBlock = MakeBitOrderBlock();
inline constexpr const uint8_t* BitReverseTable = kBitOrderBlock.data();
inline constexpr const uint8_t* IdentityTable = kBitOrderBlock.data() + 256;

// The translation for a stream's bitOrder: 1 keeps bytes as stored.
constexpr const uint8_t* BitOrderTableFor(int32_t bitOrder) {
    return bitOrder == 1 ? IdentityTable : BitReverseTable;
}

// Bit k of a byte, counting from the most significant.
inline constexpr std::array<uint8_t, 8> BitMaskTable = {0x80, 0x40, 0x20, 0x10,
                                                        0x08, 0x04, 0x02, 0x01};

}  // namespace rawfax::tables
