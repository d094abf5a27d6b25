// Small helpers of the decoder's fast path.
#pragma once

#include <cstdint>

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

// Reverses the bit order within every byte of a word.
constexpr uint64_t ReverseBitsInBytes(uint64_t w) {
    w = ((w >> 1) & 0x5555555555555555ull) | ((w & 0x5555555555555555ull) << 1);
    w = ((w >> 2) & 0x3333333333333333ull) | ((w & 0x3333333333333333ull) << 2);
    return ((w >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((w & 0x0F0F0F0F0F0F0F0Full) << 4);
}

}  // namespace rawfax
