// An input argument as the module and libtiff read it: a named regular file
// by its name; standard input ("-"), a pipe or a device copied once, as it
// is read, into a file in the temporary folder (libtiff seeks, and a raw
// stream's description is found by reading it more than once), so that
// none of it is held in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/temporary_file.h"

namespace rawfax::tool {

class InputFile {
public:
    // Checks that a named file can be read, or copies standard input (or a
    // pipe) to the temporary folder; false with `error` set (without the
    // file's name, unless it is the temporary folder's) on failure.
    bool Open(const std::string& argument, std::string& error);
    // Set when a copy stopped early at a long run of zero bytes.
    const std::string& warning() const { return warning_; }
    // The name to open, for a named regular file; empty for input in memory.
    const std::string& path() const { return path_; }
    // The name for messages.
    const std::string& name() const { return name_; }
    // Input read into memory (when path() is empty).
    bool inMemory() const { return path_.empty(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // A kernel handle on the input, negative (errno set for a file) on failure.
    int32_t OpenKernelFile() const;

private:
    bool CopyAll(std::FILE* source, std::string& error);

    std::string path_;
    std::string name_;
    std::vector<uint8_t> bytes_;
    std::unique_ptr<TemporaryFile> copy_;
    std::string warning_;
};

}  // namespace rawfax::tool
