// Where a saved stream's closing RTC or EOFB starts, for the callers that
// leave it out: the saver always closes its data. Header-only, for the
// simple interface and the tool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rawfax/rawfax.h"

namespace rawfax {

// The length of the coded bytes without their closing RTC (six EOLs, each
// followed by a tag bit in MR) or EOFB (two EOLs), and the kept bits of the
// last byte; false when the data does not end with one.
inline bool EndCodeStart(const uint8_t* coded, size_t size, int32_t format, bool lsbFirst, size_t& keep,
                         uint8_t& lastMask) {
    const auto bit = [&](int64_t i) {
        const uint8_t byte = coded[static_cast<size_t>(i / 8)];
        return ((lsbFirst ? byte >> (i % 8) : byte >> (7 - i % 8)) & 1) != 0;
    };
    constexpr int64_t kEolZeros = 11;
    const bool tagged = format == FORMAT_FAX_G3_2D;
    const int eols = format == FORMAT_FAX_G4 ? 2 : 6;
    // From the end: each EOL is a 1 after at least 11 zeros (fill included);
    // in MR a tag bit 1 follows it.
    int64_t at = static_cast<int64_t>(size) * 8 - 1;
    int64_t firstOne = -1;
    for (int e = 0; e < eols; ++e) {
        while (at >= 0 && !bit(at)) --at;  // fill
        if (tagged) {
            if (at < 1 || !bit(at - 1)) return false;
            --at;
        }
        firstOne = at;
        for (int64_t z = 1; z <= kEolZeros; ++z)
            if (at - z < 0 || bit(at - z)) return false;
        at -= kEolZeros + 1;
    }
    const int64_t cut = firstOne - kEolZeros;
    keep = static_cast<size_t>((cut + 7) / 8);
    const int64_t bits = cut % 8;
    lastMask = bits == 0 ? 0xFF : static_cast<uint8_t>(lsbFirst ? (1u << bits) - 1 : 0xFFu << (8 - bits));
    return true;
}

}  // namespace rawfax
