// An input argument as the module and libtiff read it: a named regular file
// by its name; standard input ("-"), a pipe or a device read once into
// memory, which the module reads through a memory-backed kernel handle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rawfax::tool {

class InputFile {
public:
    // Checks that a named file can be read, or reads standard input (or a
    // pipe) whole; false with `error` set (without the file's name) on failure.
    bool Open(const std::string& argument, std::string& error);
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
    bool ReadAll(std::FILE* source, std::string& error);

    std::string path_;
    std::string name_;
    std::vector<uint8_t> bytes_;
};

}  // namespace rawfax::tool
