#include "tools/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/arguments.h"
#include "tools/copy_stream.h"

namespace rawfax::tool {

bool InputFile::Open(const std::string& argument, std::string& error) {
    name_ = InputName(argument);
    std::FILE* source = stdin;
    if (!IsStandardStream(argument)) {
        const int fd = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = std::string("cannot open: ") + std::strerror(errno);
            return false;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            error = std::string("cannot open: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            error = "cannot open: it is a directory";
            ::close(fd);
            return false;
        }
        if (S_ISREG(st.st_mode)) {
            ::close(fd);
            path_ = argument;
            return true;
        }
        // A pipe or a device can be read only once: spool it like standard input.
        source = ::fdopen(fd, "rb");
        if (source == nullptr) {
            error = std::string("cannot open: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    const bool spooled = Spool(source, error);
    if (source != stdin) std::fclose(source);
    return spooled;
}

bool InputFile::Spool(std::FILE* source, std::string& error) {
    if (!spool_.Create(error)) return false;
    path_ = spool_.path();
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    if (out == nullptr) {
        error = std::string("cannot spool: ") + std::strerror(errno);
        return false;
    }
    const bool copied = CopyStream(source, out) && !std::ferror(source);
    const int copyErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (std::ferror(source)) {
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
