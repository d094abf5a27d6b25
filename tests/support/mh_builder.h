// Builds crafted one-dimensional (MH) streams as bit strings from the code
// lists, so that tests can state a line as its runs.
#pragma once

#include <string>
#include <vector>

namespace rawfax::test {

extern const char* const kEol;  // 000000000001

// The codes of one run: make-up codes as needed, then a terminating code.
std::string WhiteRunBits(int run);
std::string BlackRunBits(int run);

// One line given as alternating run lengths, white first (a leading 0 for a
// line that starts black).
std::string MhLineBits(const std::vector<int>& runs);

// EOL, then each line followed by an EOL, then five more EOLs (the RTC).
std::string MhStreamBits(const std::vector<std::vector<int>>& lines);

}  // namespace rawfax::test
