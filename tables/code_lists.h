// The code words of ITU-T T.4 and T.6, written once as bit strings, first
// bit first. The decoding tables are generated from these lists at build
// time, and the encoder's code tables are built from them at compile time.
#pragma once

#include <cstdint>

namespace rawfax::tables {

// Terminating codes for white runs 0 to 63.
inline constexpr const char* kWhiteTerminatingCodes[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
};

// Make-up codes for white runs 64, 128, ..., 1728.
inline constexpr const char* kWhiteMakeUpCodes[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

// Terminating codes for black runs 0 to 63.
inline constexpr const char* kBlackTerminatingCodes[64] = {
    "0000110111",   "010",          "11",           "10",           "011",
    "0011",         "0010",         "00011",        "000101",       "000100",
    "0000100",      "0000101",      "0000111",      "00000100",     "00000111",
    "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  "00000010111",
    "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111",
    "000001101100", "000001101101", "000011011010", "000011011011", "000001010100",
    "000001010101", "000001010110", "000001010111", "000001100100", "000001100101",
    "000001010010", "000001010011", "000000100100", "000000110111", "000000111000",
    "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111",
};

// Make-up codes for black runs 64, 128, ..., 1728.
inline constexpr const char* kBlackMakeUpCodes[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// Extended make-up codes for runs 1792, 1856, ..., 2560, the same for both colours.
inline constexpr const char* kExtendedMakeUpCodes[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

// The end-of-line code.
inline constexpr const char* kEolCode = "000000000001";

// Each colour's run codes form one list of 104: terminating codes 0 to 63,
// make-up codes 64 to 90, extended make-up codes 91 to 103.
constexpr int kRunCodeCount = 104;
constexpr int kFirstMakeUpIndex = 64;
constexpr int kFirstExtendedIndex = 91;

enum class Colour { White = 0, Black = 1 };

constexpr const char* RunCodeBits(Colour colour, int index) {
    if (index < kFirstMakeUpIndex)
        return colour == Colour::White ? kWhiteTerminatingCodes[index]
                                       : kBlackTerminatingCodes[index];
    if (index < kFirstExtendedIndex)
        return colour == Colour::White ? kWhiteMakeUpCodes[index - kFirstMakeUpIndex]
                                       : kBlackMakeUpCodes[index - kFirstMakeUpIndex];
    return kExtendedMakeUpCodes[index - kFirstExtendedIndex];
}

// The run length that list entry `index` stands for.
constexpr int RunValue(int index) {
    if (index < kFirstMakeUpIndex) return index;
    if (index < kFirstExtendedIndex) return 64 * (index - 63);
    return 1792 + 64 * (index - kFirstExtendedIndex);
}

// A code word and what reading it means to the decoder.
struct ActionCode {
    const char* bits;
    uint8_t action;
};

// The actions of the run tables: 0 a code going on in the next byte, then
// these; a code's action is its colour's first plus its index above.
constexpr uint8_t kRunActionInvalid = 1;      // 8, 9 or 10 zeros and a 1
constexpr uint8_t kRunActionFirstWhite = 2;
constexpr uint8_t kRunActionFirstBlack = 106;
constexpr uint8_t kRunActionEol = 210;        // 11 or more zeros and a 1

// The actions of the mode tables.
constexpr uint8_t kModePass = 1;
constexpr uint8_t kModeHorizontal = 2;
constexpr uint8_t kModeV0 = 6;                // VL3 to VR3 are kModeV0 - 3 to kModeV0 + 3
constexpr uint8_t kModeVR3 = 9;
constexpr uint8_t kModeUncompressed = 10;
constexpr uint8_t kModeOtherExtension = 11;
constexpr uint8_t kModeSevenZeros = 12;

// The two-dimensional mode codes and the extension codes, with the actions
// the mode decoder acts on. Together they are complete and prefix-free.
inline constexpr ActionCode kModeCodes[] = {
    {"0001", kModePass},
    {"001", kModeHorizontal},
    {"0000010", kModeV0 - 3},                     // VL3
    {"000010", kModeV0 - 2},                      // VL2
    {"010", kModeV0 - 1},                         // VL1
    {"1", kModeV0},
    {"011", kModeV0 + 1},                         // VR1
    {"000011", kModeV0 + 2},                      // VR2
    {"0000011", kModeVR3},
    {"0000001111", kModeUncompressed},            // extension 111
    {"00000010", kModeOtherExtension},            // any other extension code, read up to
    {"000000110", kModeOtherExtension},           // the first bit that differs from
    {"0000001110", kModeOtherExtension},          // 0000001111
    {"0000000", kModeSevenZeros},                 // seven zeros: an EOL or EOFB begins
};

// Uncompressed-mode actions.
constexpr uint8_t kUncompWhitesThenBlack = 2;  // + n: n white pixels, then one black (n 0 to 4)
constexpr uint8_t kUncompFiveWhites = 7;
constexpr uint8_t kUncompExitAfterWhites = 8;  // + n: exit after n white pixels (n 0 to 4)
constexpr uint8_t kUncompEolBegins = 14;

// The uncompressed-mode code words, with the codes the decoder acts on.
inline constexpr ActionCode kUncompressedCodes[] = {
    {"1", kUncompWhitesThenBlack},                // one black pixel
    {"01", kUncompWhitesThenBlack + 1},           // one white, one black
    {"001", kUncompWhitesThenBlack + 2},          // two white, one black
    {"0001", kUncompWhitesThenBlack + 3},         // three white, one black
    {"00001", kUncompWhitesThenBlack + 4},        // four white, one black
    {"000001", kUncompFiveWhites},                // five white
    {"0000001", kUncompExitAfterWhites},          // exit after 0 white; a colour bit follows
    {"00000001", kUncompExitAfterWhites + 1},     // exit after 1 white
    {"000000001", kUncompExitAfterWhites + 2},    // exit after 2 white
    {"0000000001", kUncompExitAfterWhites + 3},   // exit after 3 white
    {"00000000001", kUncompExitAfterWhites + 4},  // exit after 4 white
    {"00000000000", kUncompEolBegins},            // eleven zeros: an EOL begins
};

}  // namespace rawfax::tables
