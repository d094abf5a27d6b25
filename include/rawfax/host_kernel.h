/*
 * The host kernel services that the module relies on: memory, files, the
 * between-rows service and the colour notification. On this platform they
 * come from librawfax_host, our stand-in for the toolkit's kernel; a host
 * program (such as the rawfax tool) uses them to open the files it hands to
 * the module.
 */
#ifndef RAWFAX_HOST_KERNEL_H
#define RAWFAX_HOST_KERNEL_H

#include <stdint.h>

#include "rawfax/rawfax.h"

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the kernel's exports are named by its .def file with their
 * ordinals, and the module imports them through an import library. */
#if defined(_WIN32)
#define RAWFAX_HOST_API
#elif defined(__GNUC__)
#define RAWFAX_HOST_API __attribute__((visibility("default")))
#else
#define RAWFAX_HOST_API
#endif

/* Open flags and permissions, as the Windows run-time library's low-level open. */
enum {
    KERNEL_O_RDONLY = 0x0000,
    KERNEL_O_WRONLY = 0x0001,
    KERNEL_O_RDWR = 0x0002,
    KERNEL_O_APPEND = 0x0008,
    KERNEL_O_CREAT = 0x0100,
    KERNEL_O_TRUNC = 0x0200,
    KERNEL_O_EXCL = 0x0400,
    KERNEL_O_BINARY = 0x8000,
    KERNEL_S_IWRITE = 0x0080,
    KERNEL_S_IREAD = 0x0100
};

/* A block of size bytes, or null; contents undefined. */
RAWFAX_HOST_API void *KernelAlloc(uint32_t size);
/* A zero-filled block of size * count bytes, or null. */
RAWFAX_HOST_API void *KernelAllocZeroed(uint32_t size, uint32_t count);
/* Frees a block of KernelAlloc or KernelAllocZeroed; null is ignored. */
RAWFAX_HOST_API void RAWFAX_CALL KernelFree(void *block);

/* A handle, negative on failure. The name is used as given. */
RAWFAX_HOST_API int32_t RAWFAX_CALL KernelOpen(const char *fileName, int32_t flags, int32_t permission);
RAWFAX_HOST_API void RAWFAX_CALL KernelClose(int32_t file);
/* Bytes read, 0 at the end of the file, negative on error. */
RAWFAX_HOST_API int32_t RAWFAX_CALL KernelRead(int32_t file, void *buffer, int32_t count);
/* Moves to offset; origin 0 counts from the start of the file. */
RAWFAX_HOST_API void RAWFAX_CALL KernelSeek(int32_t file, int32_t offset, int32_t origin);
/* Bytes written (all of count unless the file failed), negative on error. */
RAWFAX_HOST_API int32_t RAWFAX_CALL KernelWrite(int32_t file, const void *buffer, int32_t count);

/* Memory-backed handles, for hosts that hold the coded bytes already or
 * want them in memory; the file services above work on them as on files,
 * and KernelClose ends them. Additions to the toolkit's kernel. */
/* Reads the size bytes at buffer, which must outlive the handle, as a
 * read-only file. A handle, negative on failure. */
RAWFAX_HOST_API int32_t RAWFAX_CALL KernelOpenMemory(const void *buffer, uint32_t size);
/* An empty block that writes extend (up to 4 GB), readable and seekable like
 * a file. A handle, negative on failure. */
RAWFAX_HOST_API int32_t RAWFAX_CALL KernelCreateMemory(void);
/* A memory handle's bytes and their number, until the next write or the
 * close; null (and 0) for any other handle. */
RAWFAX_HOST_API const uint8_t *RAWFAX_CALL KernelMemoryData(int32_t file, uint32_t *size);

/* The between-rows service: nonzero asks to be called again. */
RAWFAX_HOST_API int32_t RAWFAX_CALL KernelYield(int32_t reserved);
/* Told once per load that the bitmap's colour table has been written. */
RAWFAX_HOST_API void RAWFAX_CALL KernelBitmapColorsChanged(HostBitmap *bitmap);

#ifdef __cplusplus
}
#endif

#endif /* RAWFAX_HOST_KERNEL_H */
