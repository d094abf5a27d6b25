// Word-at-a-time helpers for the decoder's fast path.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// For the few small steps of the fast path's inner loops that the compiler
// would otherwise call out of line.
#if defined(__GNUC__) || defined(__clang__)
#define RAWFAX_FAST_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define RAWFAX_FAST_INLINE __forceinline
#else
#define RAWFAX_FAST_INLINE inline
#endif

namespace rawfax {

// Eight bytes as one big-endian word.
inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
#if defined(_MSC_VER) && !defined(__clang__)
    return _byteswap_uint64(w);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return w;
#else
    return __builtin_bswap64(w);
#endif
}

inline void StoreBigEndian64(uint8_t* p, uint64_t w) {
#if defined(_MSC_VER) && !defined(__clang__)
    w = _byteswap_uint64(w);
#elif !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__)
    w = __builtin_bswap64(w);
#endif
    std::memcpy(p, &w, 8);
}

// Reverses the bit order within every byte of a word.
constexpr uint64_t ReverseBitsInBytes(uint64_t w) {
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// Leading zero bits of a nonzero word.
inline int CountLeadingZeros64(uint64_t w) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanReverse64(&index, w);
    return 63 - static_cast<int>(index);
#else
    return __builtin_clzll(w);
#endif
}

}  // namespace rawfax
