// The kernel's files over the Windows C run-time's low-level I/O, whose open
// flags and permissions the kernel's are.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <climits>

#include "host/system_files.h"
#include "rawfax/host_kernel.h"

namespace rawfax::host {

static_assert(KERNEL_O_RDWR == _O_RDWR && KERNEL_O_CREAT == _O_CREAT && KERNEL_O_TRUNC == _O_TRUNC &&
                  KERNEL_O_EXCL == _O_EXCL && KERNEL_O_APPEND == _O_APPEND &&
                  KERNEL_O_BINARY == _O_BINARY && KERNEL_S_IWRITE == _S_IWRITE &&
                  KERNEL_S_IREAD == _S_IREAD,
              "the kernel's open values are the run-time's");

int SystemOpen(const char* fileName, int32_t flags, int32_t permission) {
    // Handles stay out of child processes, as O_CLOEXEC does on POSIX.
    return _open(fileName, flags | _O_NOINHERIT, permission);
}

void SystemClose(int file) { _close(file); }

// The run-time counts in unsigned int; the kernel's counts are int32 anyway.
int64_t SystemRead(int file, void* buffer, size_t count) {
    return _read(file, buffer, static_cast<unsigned>(count > INT_MAX ? INT_MAX : count));
}

int64_t SystemWrite(int file, const void* buffer, size_t count) {
    return _write(file, buffer, static_cast<unsigned>(count > INT_MAX ? INT_MAX : count));
}

void SystemSeek(int file, int64_t offset, int whence) { _lseeki64(file, offset, whence); }

}  // namespace rawfax::host
