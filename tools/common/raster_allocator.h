// Memory for whole rasters. A page of a long strip can be tens of MiB; taken
// in huge pages where the system offers them, it costs a handful of page
// faults instead of one per 4 KiB, which is most of the system time of
// reading or decoding such a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rawfax::tool {

template <typename T>
struct RasterAllocator {
    using value_type = T;

    RasterAllocator() = default;
    template <typename U>
    RasterAllocator(const RasterAllocator<U>&) {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        const size_t bytes = n * sizeof(T);
        void* p = nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= kHugeFrom) {
            const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            p = std::aligned_alloc(kHugePage, rounded);
            if (p != nullptr) ::madvise(p, rounded, MADV_HUGEPAGE);  // advice only: failure is harmless
        }
#endif
        if (p == nullptr) p = std::malloc(bytes == 0 ? 1 : bytes);
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { std::free(p); }
    // resize() leaves new elements uninitialised: a raster that is about to
    // be read over whole need not be cleared first. assign() still fills.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const RasterAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const RasterAllocator<U>&) const noexcept { return false; }

private:
    static constexpr size_t kHugePage = size_t{2} << 20;
    static constexpr size_t kHugeFrom = size_t{4} << 20;
};

}  // namespace rawfax::tool
