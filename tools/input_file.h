// An input argument as a file the module and libtiff can open by name and
// seek in: a named regular file as it is; standard input ("-"), a pipe or a
// device copied to a temporary file first.
#pragma once

#include <cstdio>
#include <string>

#include "tools/temporary_file.h"

namespace rawfax::tool {

class InputFile {
public:
    // Checks that a named file can be read, or spools standard input; false
    // with `error` set (without the file's name) on failure.
    bool Open(const std::string& argument, std::string& error);
    // The name to open.
    const std::string& path() const { return path_; }
    // The name for messages.
    const std::string& name() const { return name_; }

private:
    bool Spool(std::FILE* source, std::string& error);

    std::string path_;
    std::string name_;
    TemporaryFile spool_;
};

}  // namespace rawfax::tool
