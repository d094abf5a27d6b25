/*
 * Makes blocks of memory usable through file handles that can be read, written, moved in and
 * closed. A handle is a slot number in one shared table plus kFirstMemoryHandle, and one mutex
 * guards both the table and the files in it. KernelOpenMemory and KernelCreateMemory build a file
 * and pass it to Register, which issues the handle; the other calls look it up again with Find
 * under the lock.
 */
#include "host/memory_files.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "rawfax/host_kernel.h"

namespace rawfax::host {
namespace {

// The writable flag decides which bytes count: owned when set, otherwise data and size. A reading
// handle only borrows its bytes, so the caller must keep them alive until the handle is closed.
struct MemoryFile {
    const uint8_t* data = nullptr;  // a reading handle's bytes, the caller's
    uint64_t size = 0;
    std::vector<uint8_t> owned;     // a writing handle's bytes
    bool writable = false;
    // May lie past the end after a seek; reads then return 0, and a write fills the gap with
    // zeros.
    uint64_t position = 0;
};

// The open memory files by handle, and the lock that guards them. Never
// destroyed, like the kernel's other state: handles may be closed late.
struct Registry {
    std::mutex lock;
    std::vector<MemoryFile*> slots;  // index = handle - kFirstMemoryHandle
};

Registry& Files() {
    static Registry* registry = new Registry();
    return *registry;
}

// The file behind a handle, or null; the caller holds the lock.
MemoryFile* Find(int32_t file) {
    Registry& r = Files();
    if (!IsMemoryHandle(file)) return nullptr;
    const auto index = static_cast<size_t>(file - kFirstMemoryHandle);
    return index < r.slots.size() ? r.slots[index] : nullptr;
}

// Takes ownership of the file and deletes it on failure. The lowest free slot is used, so a closed
// handle's number can come back for a different file.
int32_t Register(MemoryFile* created) {
    if (created == nullptr) return -1;
    Registry& r = Files();
    std::lock_guard<std::mutex> guard(r.lock);
    size_t index = 0;
    while (index < r.slots.size() && r.slots[index] != nullptr) ++index;
    // Keeps the handle computed below within int32_t.
    if (index >= static_cast<size_t>(INT32_MAX - kFirstMemoryHandle)) {
        delete created;
        return -1;
    }
    // Growing the table can throw, and the exception must not leave through the extern "C"
    // callers.
    try {
        if (index == r.slots.size()) r.slots.push_back(nullptr);
    } catch (...) {
        delete created;
        return -1;
    }
    r.slots[index] = created;
    return kFirstMemoryHandle + static_cast<int32_t>(index);
}

}  // namespace

// Closing a writing handle also frees its bytes, so pointers from KernelMemoryData end here. An
// unknown handle is ignored.
void MemoryClose(int32_t file) {
    Registry& r = Files();
    std::lock_guard<std::mutex> guard(r.lock);
    MemoryFile* f = Find(file);
    if (f == nullptr) return;
    r.slots[static_cast<size_t>(file - kFirstMemoryHandle)] = nullptr;
    delete f;
}

// Returns what is left when that is less than count: at position 90 of 100 bytes, a request for 64
// gives 10.
int32_t MemoryRead(int32_t file, void* buffer, int32_t count) {
    std::lock_guard<std::mutex> guard(Files().lock);
    MemoryFile* f = Find(file);
    if (f == nullptr || count < 0 || (count > 0 && buffer == nullptr)) return -1;
    const uint8_t* data = f->writable ? f->owned.data() : f->data;
    const uint64_t size = f->writable ? f->owned.size() : f->size;
    // Must precede the subtraction, which is unsigned and would wrap for a position past the end.
    if (f->position >= size) return 0;
    uint64_t n = size - f->position;
    if (n > static_cast<uint64_t>(count)) n = static_cast<uint64_t>(count);
    if (n != 0) std::memcpy(buffer, data + f->position, static_cast<size_t>(n));
    f->position += n;
    return static_cast<int32_t>(n);
}

void MemorySeek(int32_t file, int32_t offset, int32_t origin) {
    std::lock_guard<std::mutex> guard(Files().lock);
    MemoryFile* f = Find(file);
    if (f == nullptr) return;
    const uint64_t size = f->writable ? f->owned.size() : f->size;
    // As for files: offsets from the start are unsigned positions, and a
    // move before the start is refused.
    int64_t target = origin == 0   ? static_cast<int64_t>(static_cast<uint32_t>(offset))
                     : origin == 1 ? static_cast<int64_t>(f->position) + offset
                                   : static_cast<int64_t>(size) + offset;
    // A refused move leaves the position as it was, and the caller gets no sign of it.
    if (target >= 0) f->position = static_cast<uint64_t>(target);
}

// Writes the whole count or nothing. With 4 bytes stored and the position at 10, writing 3 bytes
// grows the block to 13 and leaves bytes 4 to 9 zero.
int32_t MemoryWrite(int32_t file, const void* buffer, int32_t count) {
    std::lock_guard<std::mutex> guard(Files().lock);
    MemoryFile* f = Find(file);
    if (f == nullptr || !f->writable || count < 0 || (count > 0 && buffer == nullptr)) return -1;
    const uint64_t end = f->position + static_cast<uint64_t>(count);
    // The block's size is a kernel size: 32 bits.
    if (end > UINT32_MAX) return -1;
    try {
        if (end > f->owned.size()) f->owned.resize(static_cast<size_t>(end));
    } catch (...) {
        return -1;
    }
    if (count != 0) std::memcpy(f->owned.data() + f->position, buffer, static_cast<size_t>(count));
    f->position = end;
    return count;
}

}  // namespace rawfax::host

using namespace rawfax::host;

extern "C" {

// A null buffer is accepted with size 0 and gives an empty file.
int32_t RAWFAX_CALL KernelOpenMemory(const void* buffer, uint32_t size) {
    if (buffer == nullptr && size != 0) return -1;
    auto* f = new (std::nothrow) MemoryFile();
    if (f != nullptr) {
        f->data = static_cast<const uint8_t*>(buffer);
        f->size = size;
    }
    return Register(f);
}

int32_t RAWFAX_CALL KernelCreateMemory(void) {
    auto* f = new (std::nothrow) MemoryFile();
    if (f != nullptr) f->writable = true;
    return Register(f);
}

// The pointer is used after the lock is released, so it holds only until a write grows the block
// or the handle is closed. An empty file may also give null.
const uint8_t* RAWFAX_CALL KernelMemoryData(int32_t file, uint32_t* size) {
    std::lock_guard<std::mutex> guard(Files().lock);
    MemoryFile* f = Find(file);
    if (size != nullptr) *size = 0;
    if (f == nullptr) return nullptr;
    if (size != nullptr) *size = static_cast<uint32_t>(f->writable ? f->owned.size() : f->size);
    return f->writable ? f->owned.data() : f->data;
}

}  // extern "C"
