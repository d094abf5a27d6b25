// How the tool reports: its exit statuses and its one-line messages on
// standard error.
#pragma once

#include <cstdio>
#include <string>

#include "tools/common/progress.h"

namespace rawfax::tool {

// 0 success, 1 the input could not be read, decoded or written, 2 usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Prints "rawfax: <what>" on standard error; with --quiet, not a warning.
inline void Complain(const std::string& what) {
    if (Quiet() && what.find("warning: ") != std::string::npos) return;
    EndProgress();
    std::fprintf(stderr, "rawfax: %s\n", what.c_str());
}

}  // namespace rawfax::tool
