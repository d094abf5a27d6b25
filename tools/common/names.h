// How the tool names files and coding schemes in its messages.
#pragma once

#include <cstdint>
#include <string>

namespace rawfax::tool {

// "MH", "MR" or "MMR" for a format code.
const char* SchemeName(int32_t format);

// "-" stands for standard input or output.
inline bool IsStandardStream(const std::string& argument) { return argument == "-"; }

// True when something exists under the name.
bool FileExists(const std::string& path);

// How messages name a file argument.
std::string InputName(const std::string& argument);
std::string OutputName(const std::string& argument);

}  // namespace rawfax::tool
