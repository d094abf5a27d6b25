#include "tools/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/arguments.h"

namespace rawfax::tool {
namespace {

bool CopyStream(std::FILE* from, std::FILE* to) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        if (std::fwrite(buffer, 1, n, to) != n) return false;
    return !std::ferror(from);
}

}  // namespace

bool InputFile::Open(const std::string& argument, std::string& error) {
    name_ = InputName(argument);
    if (!IsStandardStream(argument)) {
        path_ = argument;
        const int fd = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        struct stat st;
        const bool directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        ::close(fd);
        if (directory) {
            error = "cannot open: it is a directory";
            return false;
        }
        return true;
    }
    if (!spool_.Create(error)) return false;
    path_ = spool_.path();
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out == nullptr) {
        error = std::string("cannot spool: ") + std::strerror(errno);
        return false;
    }
    const bool copied = CopyStream(stdin, out);
    const int copyErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (std::ferror(stdin)) {
        error = std::string("cannot read: ") + std::strerror(copyErrno);
        return false;
    }
    if (!copied || !closed) {
        error = "cannot copy to " + path_ + ": " + std::strerror(copied ? errno : copyErrno);
        return false;
    }
    return true;
}

}  // namespace rawfax::tool
