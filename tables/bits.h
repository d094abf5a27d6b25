// The bit operations of the codec core that compilers offer as builtins, in
// one place: leading and trailing zeros, word loads and stores, the bit
// order within bytes. Other compilers get plain forms that give the same
// results.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <stdlib.h>  // _byteswap_uint64
#endif

// For the small steps of the hot loops (a code read, a run recorded or
// painted, a run coded) that the compiler would otherwise call out of line.
#if defined(__GNUC__) || defined(__clang__)
#define RAWFAX_FORCE_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define RAWFAX_FORCE_INLINE __forceinline
#else
#define RAWFAX_FORCE_INLINE inline
#endif

namespace rawfax::bits {

// Reverses the bit order within every byte of a word: LSB-first bytes
// become MSB-first ones, and pixel k of a row's eight bytes comes to bit k.
constexpr uint64_t ReverseBitsInBytes(uint64_t w) {
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// The zero bits above the highest 1 of a nonzero value.
inline int CountLeadingZeros32(uint32_t value) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_clz(value);
#elif defined(_MSC_VER)
    unsigned long index;
    _BitScanReverse(&index, value);
    return 31 - static_cast<int>(index);
#else
    int n = 0;
    for (uint32_t bit = 0x80000000u; (value & bit) == 0; bit >>= 1) ++n;
    return n;
#endif
}

inline int CountLeadingZeros64(uint64_t value) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_clzll(value);
#elif defined(_MSC_VER) && defined(_WIN64)
    unsigned long index;
    _BitScanReverse64(&index, value);
    return 63 - static_cast<int>(index);
#else
    const auto high = static_cast<uint32_t>(value >> 32);
    return high != 0 ? CountLeadingZeros32(high) : 32 + CountLeadingZeros32(static_cast<uint32_t>(value));
#endif
}

// The zero bits below the lowest 1 of a nonzero value. Scans that can go
// either way use this one: without lzcnt a leading-zero count compiles to
// a slow bsr.
inline int CountTrailingZeros64(uint64_t value) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(value);
#elif defined(_MSC_VER) && defined(_WIN64)
    unsigned long index;
    _BitScanForward64(&index, value);
    return static_cast<int>(index);
#else
    int n = 0;
    for (uint64_t bit = 1; (value & bit) == 0; bit <<= 1) ++n;
    return n;
#endif
}

// Eight bytes as one word, the first byte in the low bits.
inline uint64_t LoadLittleEndian64(const uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER)
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64(word);
#else
    return word;
#endif
#else
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | p[i];
    return word;
#endif
}

// Four bytes stored with the word's top byte first.
inline void StoreBigEndian32(uint8_t* p, uint32_t word) {
#if defined(__GNUC__) || defined(__clang__)
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    std::memcpy(p, &word, sizeof word);
#else
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
#endif
}

// Eight bytes as one word, the first byte in the top bits.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
#if defined(__GNUC__) || defined(__clang__) || defined(_MSC_VER)
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return word;
#elif defined(_MSC_VER) && !defined(__clang__)
    return _byteswap_uint64(word);
#else
    return __builtin_bswap64(word);
#endif
#else
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    return word;
#endif
}

// The word back as eight bytes, the top bits in the first.
inline void StoreBigEndian64(uint8_t* p, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#elif defined(_MSC_VER) && !defined(__clang__)
    word = _byteswap_uint64(word);
#elif defined(__GNUC__) || defined(__clang__)
    word = __builtin_bswap64(word);
#else
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
    std::memcpy(p, bytes, 8);
    return;
#endif
    std::memcpy(p, &word, sizeof word);
}

}  // namespace rawfax::bits
