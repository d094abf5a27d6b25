// The kernel's files over POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/system_files.h"
#include "rawfax/host_kernel.h"

namespace rawfax::host {
namespace {

int PosixOpenFlags(int32_t flags) {
    int posix = 0;
    switch (flags & 3) {
        case KERNEL_O_WRONLY: posix = O_WRONLY; break;
        case KERNEL_O_RDWR: posix = O_RDWR; break;
        default: posix = O_RDONLY; break;
    }
    if (flags & KERNEL_O_APPEND) posix |= O_APPEND;
    if (flags & KERNEL_O_CREAT) posix |= O_CREAT;
    if (flags & KERNEL_O_TRUNC) posix |= O_TRUNC;
    if (flags & KERNEL_O_EXCL) posix |= O_EXCL;
    // KERNEL_O_BINARY: POSIX files are always untranslated.
    return posix | O_CLOEXEC;
}

// A Windows file created with write permission can be read and written; one
// with read permission alone is read-only. The process umask applies on top.
mode_t PosixCreateMode(int32_t permission) {
    mode_t mode = S_IRUSR | S_IRGRP | S_IROTH;
    if (permission & KERNEL_S_IWRITE) mode |= S_IWUSR | S_IWGRP | S_IWOTH;
    return mode;
}

}  // namespace

int SystemOpen(const char* fileName, int32_t flags, int32_t permission) {
    return ::open(fileName, PosixOpenFlags(flags), PosixCreateMode(permission));
}

void SystemClose(int file) { ::close(file); }

int64_t SystemRead(int file, void* buffer, size_t count) { return ::read(file, buffer, count); }

int64_t SystemWrite(int file, const void* buffer, size_t count) {
    return ::write(file, buffer, count);
}

void SystemSeek(int file, int64_t offset, int whence) {
    ::lseek(file, static_cast<off_t>(offset), whence);
}

}  // namespace rawfax::host
