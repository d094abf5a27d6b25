// The compiler builtins the coders use, in one place: bit scans, byte swaps
// and word loads.
#pragma once

#include <cstdint>
#include <cstring>

namespace rawfax {

// The index of the lowest set bit; `word` is not 0. A trailing-zero count
// rather than a leading one: without lzcnt the latter compiles to a slow bsr.
inline int LowestSetBit(uint64_t word) { return __builtin_ctzll(word); }

inline uint32_t ByteSwap32(uint32_t word) { return __builtin_bswap32(word); }

// Eight bytes as one word, the first byte in the low bits.
inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// Four bytes stored with the word's top byte first.
inline void StoreBigEndian32(uint8_t* p, uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = ByteSwap32(word);
#endif
    std::memcpy(p, &word, sizeof word);
}

}  // namespace rawfax
