// The system's file calls beneath the kernel's file services: POSIX or the
// Windows C run-time, one file each. Open flags and permissions are the
// kernel's (the Windows run-time's values); results are the system's, with
// errno set on failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rawfax::host {

int SystemOpen(const char* fileName, int32_t flags, int32_t permission);
void SystemClose(int file);
int64_t SystemRead(int file, void* buffer, size_t count);
int64_t SystemWrite(int file, const void* buffer, size_t count);
// whence is SEEK_SET, SEEK_CUR or SEEK_END.
void SystemSeek(int file, int64_t offset, int whence);

}  // namespace rawfax::host
