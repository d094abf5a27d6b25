// Rows lent to the saver through its host callbacks, by the simple
// interface and by the tool alike. A lender holds the saver's host bitmap
// (`host`), a row buffer of the row's bytes (`row`), whether black is 0 in
// its rows (`complement`), and `const uint8_t* Row(int32_t) const`, where
// row N of the image starts. Header-only, so that each room builds it its
// own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rawfax/rawfax.h"

namespace rawfax::lending {

// A row's bytes into the saver's buffer, complemented when asked, with the
// bits past the width cleared (the caller's padding is its own).
inline void CopyRow(const uint8_t* from, int32_t width, bool complement, uint8_t* to) {
    const size_t bytes = (static_cast<size_t>(width) + 7) / 8;
    if (complement)
        for (size_t i = 0; i < bytes; ++i) to[i] = static_cast<uint8_t>(~from[i]);
    else
        std::memcpy(to, from, bytes);
    if (width % 8 != 0) to[bytes - 1] &= static_cast<uint8_t>(0xFFu << (8 - width % 8));
}

template <class Lender>
int32_t StartLending(HostBitmap*, HostBitmap** sourceBitmap, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t,
                     intptr_t hostValue2, intptr_t, intptr_t* hostHandle) {
    auto* lender = reinterpret_cast<Lender*>(hostValue2);
    *sourceBitmap = &lender->host;
    *rowBuffer = lender->row;
    *hostHandle = hostValue2;
    return FAX_OK;
}

template <class Lender>
int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t rowIndex, int32_t, intptr_t,
                intptr_t hostValue2, intptr_t) {
    const auto* lender = reinterpret_cast<const Lender*>(hostValue2);
    if (rowIndex < 0 || rowIndex >= lender->host.height) return FAX_FAILURE;
    CopyRow(lender->Row(rowIndex), lender->host.width, lender->complement, rowBuffer);
    return FAX_OK;
}

inline int32_t EndLending(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return FAX_OK; }

// The lender's host bitmap, a 1-bit image of `width` x `height` with 1 as
// black, top row first, and the save request that lends it its rows.
template <class Lender>
FilterSaveRequest LendingRequest(Lender& lender, int32_t width, int32_t height, int32_t format) {
    HostBitmap& host = lender.host;
    host = HostBitmap{};
    host.width = width;
    host.height = height;
    host.bitsPerPixel = 1;
    host.bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
    host.colors[0] = FaxRgbQuad{255, 255, 255, 0};  // 0 white, 1 black
    host.colors[1] = FaxRgbQuad{0, 0, 0, 0};
    host.view = 0;  // top row first
    FilterSaveRequest request{};
    request.bitmap = &host;
    request.bitsPerPixel = 1;
    request.format = format;
    request.hostValue2 = reinterpret_cast<intptr_t>(&lender);
    request.saveStart = StartLending<Lender>;
    request.saveRow = LendRow<Lender>;
    request.saveEnd = EndLending;
    return request;
}

}  // namespace rawfax::lending
