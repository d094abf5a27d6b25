/*
 * Turns readable bit strings into packed bytes, and mirrors bytes through the codec's own table
 * for streams in the other bit order.
 */
#include "tests/support/bits.h"

#include <stdexcept>

#include "tables/bit_order.h"

namespace rawfax::test {

std::vector<uint8_t> PackBits(const std::string& bits) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : bits) {
        if (c == ' ') continue;
        if (c != '0' && c != '1') throw std::invalid_argument("bit strings hold only 0 and 1");
        // Only real bits advance n, so "1111 0000 1" starts its second byte at the ninth digit and
        // gives F0 80.
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80u >> (n % 8));
        ++n;
    }
    return out;
}

std::vector<uint8_t> ReverseEachByte(std::vector<uint8_t> bytes) {
    for (uint8_t& b : bytes) b = tables::BitReverseTable[b];
    return bytes;
}

}  // namespace rawfax::test
