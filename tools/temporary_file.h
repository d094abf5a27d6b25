// A private file in the temporary folder ($TMPDIR, else /tmp), removed with
// the object: where the tool spools standard input and keeps coded data
// between the module and libtiff.
#pragma once

#include <string>

namespace rawfax::tool {

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates the (empty) file; false with `error` set on failure.
    bool Create(std::string& error);
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The temporary folder's name.
std::string TemporaryFolder();

}  // namespace rawfax::tool
