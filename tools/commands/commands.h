// The rawfax tool's commands. Each returns the process exit status:
// 0 success, 1 the input could not be read, decoded or written, 2 usage.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/progress.h"

namespace rawfax::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

using Arguments = std::vector<std::string>;

int RunDecode(const Arguments& args);
int RunEncode(const Arguments& args);
int RunInfo(const Arguments& args);
int RunConvert(const Arguments& args);

// Prints "rawfax: <what>" on standard error; with --quiet, not a warning.
inline void Complain(const std::string& what) {
    if (Quiet() && what.find("warning: ") != std::string::npos) return;
    EndProgress();
    std::fprintf(stderr, "rawfax: %s\n", what.c_str());
}

}  // namespace rawfax::tool
