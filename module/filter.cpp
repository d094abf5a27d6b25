// The filter entry points the host kernel calls with its request records,
// and the module's version.
#include "rawfax/host_kernel.h"
#include "rawfax/rawfax.h"

namespace {

constexpr int32_t kLoadOpenFlags = KERNEL_O_BINARY | KERNEL_O_RDONLY;                  // 0x8000
constexpr int32_t kLoadPermission = KERNEL_S_IREAD;                                    // 0x100
constexpr int32_t kSaveOpenFlags = KERNEL_O_BINARY | KERNEL_O_RDWR | KERNEL_O_CREAT | KERNEL_O_TRUNC;  // 0x8302
constexpr int32_t kSavePermission = KERNEL_S_IWRITE;                                   // 0x80

}  // namespace

extern "C" {

RAWFAX_API int32_t RAWFAX_CALL fltInfo(void* /*request*/) { return 0; }

// The version this module was built as, for hosts that load it by name.
RAWFAX_API uint32_t RAWFAX_CALL Q_RawFaxVersion(void) { return RAWFAX_VERSION; }

RAWFAX_API int32_t RAWFAX_CALL fltLoad(FilterLoadRequest* request) {
    // The callbacks and the bitmap are used without further checks below.
    if (request == nullptr || request->getRawFaxInfo == nullptr || request->bitmap == nullptr ||
        request->rowCallback == nullptr)
        return FAX_ERR_PARAMETER;
    const int32_t file = KernelOpen(request->fileName, kLoadOpenFlags, kLoadPermission);
    if (file < 0) return FAX_ERR_OPEN_READ;
    RawFaxInfo info{};
    int32_t result = request->getRawFaxInfo(file, &info);
    if (result == FAX_OK)
        result = Q_LoadRawFax(request, file, &info, request->bitmap, request->rowCallback,
                              request->bitmap->bitsPerPixel, request->userData);
    KernelClose(file);
    return result;
}

RAWFAX_API int32_t RAWFAX_CALL fltSave(FilterSaveRequest* request) {
    if (request == nullptr) return FAX_ERR_PARAMETER;
    if (request->bitsPerPixel != 1) return FAX_ERR_BITS_PER_PIXEL;
    if (request->bitmap == nullptr || request->saveStart == nullptr || request->saveRow == nullptr ||
        request->saveEnd == nullptr)
        return FAX_ERR_PARAMETER;
    const int32_t file = KernelOpen(request->fileName, kSaveOpenFlags, kSavePermission);
    if (file < 0) return FAX_ERR_OPEN_WRITE;
    const int32_t result =
        Q_SaveRawFax(request, file, request->bitmap, request->bitsPerPixel, request->format,
                     request->hostValue1, request->hostValue2, request->hostValue3, nullptr, 0,
                     nullptr, 0);
    KernelClose(file);
    return result;
}

}  // extern "C"
