// Reading a stream to its end in pieces: to another stream, or to anything
// that takes bytes.
#pragma once

#include <cstddef>
#include <cstdio>

namespace rawfax::tool {

// Hands `from`, up to its end, to `take(bytes, count)` in pieces of 64 KiB,
// stopping when `take` returns false. True when `take` took everything; a
// read error is left in std::ferror(from).
template <typename Take>
bool ForEachPiece(std::FILE* from, Take&& take) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (!take(buffer, n)) return false;
    return true;
}

// False when a write to `to` fails.
inline bool CopyStream(std::FILE* from, std::FILE* to) {
    return ForEachPiece(from, [to](const char* bytes, size_t n) { return std::fwrite(bytes, 1, n, to) == n; });
}

}  // namespace rawfax::tool
