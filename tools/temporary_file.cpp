#include "tools/temporary_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rawfax::tool {

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

bool TemporaryFile::Create(std::string& error) {
    std::string pattern = TemporaryFolder() + "/rawfax-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        error = "cannot create a temporary file in " + TemporaryFolder() + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    path_ = pattern;
    return true;
}

}  // namespace rawfax::tool
