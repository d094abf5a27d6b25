// The rawfax tool's commands. Each returns the process exit status:
// 0 success, 1 the input could not be read, decoded or written, 2 usage.
#pragma once

#include <string>
#include <vector>

#include "tools/common/messages.h"

namespace rawfax::tool {

using Arguments = std::vector<std::string>;

int RunDecode(const Arguments& args);
int RunEncode(const Arguments& args);
int RunInfo(const Arguments& args);
int RunConvert(const Arguments& args);

}  // namespace rawfax::tool
