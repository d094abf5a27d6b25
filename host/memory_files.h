// Memory-backed kernel handles: a block the host already holds, read as a
// file, and a growable block written as one. The kernel's file services
// hand calls on these handles to the functions here.
#pragma once

#include <cstdint>

namespace rawfax::host {

// Memory handles lie in a range that no file descriptor reaches.
constexpr int32_t kFirstMemoryHandle = 0x40000000;

inline bool IsMemoryHandle(int32_t file) { return file >= kFirstMemoryHandle; }

void MemoryClose(int32_t file);
int32_t MemoryRead(int32_t file, void* buffer, int32_t count);
void MemorySeek(int32_t file, int32_t offset, int32_t origin);
int32_t MemoryWrite(int32_t file, const void* buffer, int32_t count);

}  // namespace rawfax::host
