/*
 * Turns a command argument into an input that can be opened later. For a regular file Open keeps
 * just the name; standard input, pipes and devices are read whole into bytes_. OpenKernelFile then
 * chooses the kind of handle by whether path_ is empty, so it must follow a successful Open.
 */
#include "tools/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "rawfax/host_kernel.h"
#include "tools/arguments.h"
#include "tools/copy_stream.h"

namespace rawfax::tool {

bool InputFile::Open(const std::string& argument, std::string& error) {
    name_ = InputName(argument);
    std::FILE* source = stdin;
    if (!IsStandardStream(argument)) {
        // Opening the file shows that it can be read, and fstat then examines that same open file
        // rather than looking up the name again.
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
        // A pipe or a device can be read only once: keep it like standard input.
        source = ::fdopen(fd, "rb");
        // Until fdopen succeeds the descriptor has to be closed here; afterwards the stream owns
        // it and fclose releases both.
        if (source == nullptr) {
            error = std::string("cannot open: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    const bool read = ReadAll(source, error);
    if (source != stdin) std::fclose(source);
    return read;
}

bool InputFile::ReadAll(std::FILE* source, std::string& error) {
    bool tooLarge = false;
    // Past the limit, the assignment inside the return sets tooLarge and yields false in one step.
    // The flag later tells this end from a read error.
    ForEachPiece(source, [this, &tooLarge](const char* piece, size_t n) {
        // The module's handles hold at most 4 GB.
        if (bytes_.size() + n > UINT32_MAX) return !(tooLarge = true);
        bytes_.insert(bytes_.end(), reinterpret_cast<const uint8_t*>(piece), reinterpret_cast<const uint8_t*>(piece) + n);
        return true;
    });
    if (tooLarge) {
        error = "cannot read: the input is larger than 4 GB";
        return false;
    }
    if (std::ferror(source)) {
        error = std::string("cannot read: ") + std::strerror(errno);
        return false;
    }
    return true;
}

int32_t InputFile::OpenKernelFile() const {
    // The cast loses nothing, because ReadAll refuses input above UINT32_MAX bytes.
    if (inMemory()) return KernelOpenMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    return KernelOpen(path_.c_str(), KERNEL_O_BINARY | KERNEL_O_RDONLY, KERNEL_S_IREAD);
}

}  // namespace rawfax::tool
