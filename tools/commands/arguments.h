// What the commands share in reading their arguments and naming their files.
#pragma once

#include <cstdint>
#include <string>

#include "tools/commands/commands.h"
#include "tools/common/names.h"

namespace rawfax::tool {

// A decimal count of 0 or more that fits in 32 bits.
bool ParseCount(const std::string& text, int32_t& value);

// The same for counts of up to 18 digits.
bool ParseLargeCount(const std::string& text, uint64_t& value);

// g3, g3-2d or g4 as the module's format code.
bool ParseFormatName(const std::string& name, int32_t& format);

// Reads the value of the option at args[i] into `into` and steps past it;
// false (after a usage message naming `command`) when it is missing or bad.
bool TakeCount(const Arguments& args, size_t& i, const char* command, int32_t& into);
bool TakeFormat(const Arguments& args, size_t& i, const char* command, int32_t& format);

}  // namespace rawfax::tool
