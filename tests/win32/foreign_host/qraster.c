/* A kernel of its own for a host that only knows the module's two headers:
 * the ten services over the C run-time, exported by ordinal alone. */
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

#include "rawfax/host_kernel.h"

void *RAWFAX_CALL KernelAlloc(uint32_t size) { return malloc(size ? size : 1); }

void *RAWFAX_CALL KernelAllocZeroed(uint32_t size, uint32_t count) {
    return calloc(size ? size : 1, count ? count : 1);
}

void RAWFAX_CALL KernelFree(void *block) { free(block); }

int32_t RAWFAX_CALL KernelOpen(const char *fileName, int32_t flags, int32_t permission) {
    return fileName ? _open(fileName, flags, permission) : -1;
}

void RAWFAX_CALL KernelClose(int32_t file) { _close(file); }

int32_t RAWFAX_CALL KernelRead(int32_t file, void *buffer, int32_t count) {
    return count < 0 ? -1 : _read(file, buffer, (unsigned)count);
}

void RAWFAX_CALL KernelSeek(int32_t file, int32_t offset, int32_t origin) {
    _lseek(file, offset, origin);
}

int32_t RAWFAX_CALL KernelWrite(int32_t file, const void *buffer, int32_t count) {
    return count < 0 ? -1 : _write(file, buffer, (unsigned)count);
}

int32_t RAWFAX_CALL KernelYield(int32_t reserved) {
    (void)reserved;
    return 0;
}

void RAWFAX_CALL KernelBitmapColorsChanged(HostBitmap *bitmap) { (void)bitmap; }
