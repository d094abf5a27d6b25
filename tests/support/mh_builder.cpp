/*
 * Turns run lengths into strings of '0' and '1' by looking up each code in the shared code lists.
 * Lines are joined from runs, and streams from lines and EOLs.
 */
#include "tests/support/mh_builder.h"

#include "tables/code_lists.h"

namespace rawfax::test {

const char* const kEol = "000000000001";

namespace {

std::string RunBits(tables::Colour colour, int run) {
    std::string bits;
    // 2623 is 2560 + 63, the most that one make-up and one terminating code can state. 2624
    // becomes 2560, 64 and a terminating 0.
    while (run > 2623) {
        bits += tables::RunCodeBits(colour, 103);
        run -= 2560;
    }
    if (run > 63) {
        const int index = 63 + run / 64;
        bits += tables::RunCodeBits(colour, index);
        run -= tables::RunValue(index);
    }
    return bits + tables::RunCodeBits(colour, run);
}

}  // namespace

std::string WhiteRunBits(int run) { return RunBits(tables::Colour::White, run); }
std::string BlackRunBits(int run) { return RunBits(tables::Colour::Black, run); }

std::string MhLineBits(const std::vector<int>& runs) {
    std::string bits;
    for (size_t i = 0; i < runs.size(); ++i) bits += i % 2 == 0 ? WhiteRunBits(runs[i]) : BlackRunBits(runs[i]);
    return bits;
}

std::string MhStreamBits(const std::vector<std::vector<int>>& lines) {
    std::string bits = kEol;
    for (const auto& line : lines) bits += MhLineBits(line) + kEol;
    // With the EOL already written, six stand in a row.
    for (int i = 0; i < 5; ++i) bits += kEol;
    return bits;
}

}  // namespace rawfax::test
