// What the module's result codes mean, for the tool's messages.
#pragma once

#include <cstdint>
#include <string>

namespace rawfax::tool {

// "FAX_ERR_BAD_CODE (-77): the coded data holds an invalid code"
std::string DescribeResult(int32_t result);

}  // namespace rawfax::tool
