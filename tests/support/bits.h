// Crafted bit streams are written as strings of '0' and '1' (spaces ignored),
// so that a reader sees the codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rawfax::test {

// Packs the bits first bit into the most significant bit; the last byte is
// padded with zeros.
std::vector<uint8_t> PackBits(const std::string& bits);

// Mirrors every byte (first bit into the least significant bit).
std::vector<uint8_t> ReverseEachByte(std::vector<uint8_t> bytes);

}  // namespace rawfax::test
