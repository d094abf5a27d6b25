// The stand-in for the toolkit kernel's services, over the system's files, with the test
// controls of kernel_control.h.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/kernel_control.h"
#include "host/memory_files.h"
#include "host/system_files.h"
#include "rawfax/host_kernel.h"

namespace rawfax::host {
namespace {

// The kernel's own state. Plain values guarded by one mutex; nothing here
// needs construction at start-up, so the module may call in from its own
// start-up code.
struct KernelControls {
    int allocSuccessesLeft = -1;      // negative: unlimited
    uint32_t allocMaxSize = UINT32_MAX;
    int64_t writeBytesLeft = -1;      // negative: unlimited
    bool writeFailHard = false;
    bool writesBroken = false;
    int64_t readBytesLeft = -1;       // negative: unlimited
    std::vector<int32_t> yieldScript;
    size_t yieldNext = 0;
    bool logging = false;
    std::vector<KernelCall> log;
};

std::mutex& ControlMutex() {
    static std::mutex m;
    return m;
}

KernelControls& Controls() {
    // Never destroyed: the module's exit hooks may still free blocks after
    // static destructors have run.
    static KernelControls* controls = new KernelControls();
    return *controls;
}

std::atomic<int64_t> liveBlocks{0};

// False while no control is set: the services then skip the lock entirely,
// so that benchmarks and threaded loads do not contend on it.
std::atomic<bool> controlsActive{false};

bool ControlsActive() { return controlsActive.load(std::memory_order_acquire); }

void Activate() { controlsActive.store(true, std::memory_order_release); }

void Record(KernelService service, int64_t argument, int64_t result) {
    KernelControls& c = Controls();
    if (c.logging) c.log.push_back({service, argument, result});
}

// Decides under the lock whether an allocation of `size` may succeed.
bool AllocationAllowed(uint64_t size) {
    KernelControls& c = Controls();
    if (size > c.allocMaxSize) return false;
    if (c.allocSuccessesLeft == 0) return false;
    if (c.allocSuccessesLeft > 0) --c.allocSuccessesLeft;
    return true;
}

// Every block carries a small header so that KernelFree can tell our blocks
// apart from stray pointers in tests that check it, and can log the size of
// the block it frees (which tells the blocks apart in a clean-up order).
constexpr size_t kHeader = 16;
constexpr uint64_t kBlockTag = 0x52415746'414b424cull;  // "RAWFAKBL"

void* NewBlock(uint64_t size, bool zeroed, KernelService service) {
    bool allowed = true;
    const bool active = ControlsActive();
    if (active) {
        std::lock_guard<std::mutex> lock(ControlMutex());
        allowed = AllocationAllowed(size);
    }
    void* block = nullptr;
    if (allowed && size <= SIZE_MAX - kHeader) {
        unsigned char* raw = static_cast<unsigned char*>(
            zeroed ? std::calloc(1, size + kHeader) : std::malloc(size + kHeader));
        if (raw != nullptr) {
            std::memcpy(raw, &kBlockTag, sizeof kBlockTag);
            std::memcpy(raw + sizeof kBlockTag, &size, sizeof size);
            block = raw + kHeader;
            liveBlocks.fetch_add(1, std::memory_order_relaxed);
        }
    }
    if (active) {
        std::lock_guard<std::mutex> lock(ControlMutex());
        Record(service, static_cast<int64_t>(size), block != nullptr ? 1 : 0);
    }
    return block;
}

// Appends one call to the log when logging is on.
void Log(KernelService service, int64_t argument, int64_t result) {
    if (!ControlsActive()) return;
    std::lock_guard<std::mutex> lock(ControlMutex());
    Record(service, argument, result);
}

}  // namespace

void KernelControlReset() {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Controls() = KernelControls();
    controlsActive.store(false, std::memory_order_release);
}

void KernelControlFailAllocAfter(int successes) {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Activate();
    Controls().allocSuccessesLeft = successes;
}

void KernelControlFailAllocAbove(uint32_t maxSize) {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Activate();
    Controls().allocMaxSize = maxSize;
}

void KernelControlLimitWrites(int64_t bytes, bool fail) {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Activate();
    Controls().writeBytesLeft = bytes;
    Controls().writeFailHard = fail;
    Controls().writesBroken = false;
}

void KernelControlScriptYield(const std::vector<int32_t>& results) {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Activate();
    Controls().yieldScript = results;
    Controls().yieldNext = 0;
}

void KernelControlFailReadAfter(int64_t bytes) {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Activate();
    Controls().readBytesLeft = bytes;
}

int64_t KernelControlLiveBlocks() { return liveBlocks.load(); }

void KernelControlStartLog() {
    std::lock_guard<std::mutex> lock(ControlMutex());
    Activate();
    Controls().log.clear();
    Controls().logging = true;
}

std::vector<KernelCall> KernelControlTakeLog() {
    std::lock_guard<std::mutex> lock(ControlMutex());
    std::vector<KernelCall> out;
    out.swap(Controls().log);
    Controls().logging = false;
    return out;
}

const char* KernelServiceName(KernelService service) {
    switch (service) {
        case KernelService::Alloc: return "KernelAlloc";
        case KernelService::AllocZeroed: return "KernelAllocZeroed";
        case KernelService::Free: return "KernelFree";
        case KernelService::Open: return "KernelOpen";
        case KernelService::Close: return "KernelClose";
        case KernelService::Read: return "KernelRead";
        case KernelService::Seek: return "KernelSeek";
        case KernelService::Write: return "KernelWrite";
        case KernelService::Yield: return "KernelYield";
        case KernelService::BitmapColorsChanged: return "KernelBitmapColorsChanged";
    }
    return "?";
}

}  // namespace rawfax::host

using namespace rawfax::host;

extern "C" {

void* RAWFAX_CALL KernelAlloc(uint32_t size) { return NewBlock(size, false, KernelService::Alloc); }

void* RAWFAX_CALL KernelAllocZeroed(uint32_t size, uint32_t count) {
    return NewBlock(static_cast<uint64_t>(size) * count, true, KernelService::AllocZeroed);
}

void RAWFAX_CALL KernelFree(void* block) {
    uint64_t size = 0;
    if (block != nullptr) {
        unsigned char* raw = static_cast<unsigned char*>(block) - kHeader;
        uint64_t tag;
        std::memcpy(&tag, raw, sizeof tag);
        if (tag != kBlockTag) std::abort();  // not ours, or freed twice
        std::memcpy(&size, raw + sizeof tag, sizeof size);
        std::memset(raw, 0, sizeof tag);
        std::free(raw);
        liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    }
    Log(KernelService::Free, static_cast<int64_t>(size), block != nullptr ? 1 : 0);
}

int32_t RAWFAX_CALL KernelOpen(const char* fileName, int32_t flags, int32_t permission) {
    int fd = -1;
    if (fileName != nullptr) {
        do {
            fd = SystemOpen(fileName, flags, permission);
        } while (fd < 0 && errno == EINTR);
    }
    Log(KernelService::Open, flags, fd);
    return fd;
}

void RAWFAX_CALL KernelClose(int32_t file) {
    if (IsMemoryHandle(file)) MemoryClose(file);
    else if (file >= 0) SystemClose(file);
    Log(KernelService::Close, file, 0);
}

int32_t RAWFAX_CALL KernelRead(int32_t file, void* buffer, int32_t count) {
    int64_t allowed = count < 0 ? 0 : count;
    bool injectError = false;
    if (ControlsActive()) {
        std::lock_guard<std::mutex> lock(ControlMutex());
        int64_t left = Controls().readBytesLeft;
        if (left == 0 && count > 0) injectError = true;
        if (left > 0 && allowed > left) allowed = left;
    }
    int64_t got = -1;
    if (!injectError && IsMemoryHandle(file)) {
        got = MemoryRead(file, buffer, static_cast<int32_t>(allowed));
    } else if (!injectError) {
        // Fill the request as far as the file allows, like a read of a disk file.
        got = 0;
        while (got < allowed) {
            int64_t n = SystemRead(file, static_cast<char*>(buffer) + got,
                                   static_cast<size_t>(allowed - got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (got == 0) got = -1;
                break;
            }
            if (n == 0) break;
            got += n;
        }
    }
    if (ControlsActive()) {
        std::lock_guard<std::mutex> lock(ControlMutex());
        if (got > 0 && Controls().readBytesLeft > 0) Controls().readBytesLeft -= got;
        Record(KernelService::Read, count, got);
    }
    return static_cast<int32_t>(got);
}

void RAWFAX_CALL KernelSeek(int32_t file, int32_t offset, int32_t origin) {
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    // Offsets from the start are unsigned positions.
    int64_t target = origin == 0 ? static_cast<int64_t>(static_cast<uint32_t>(offset))
                                 : static_cast<int64_t>(offset);
    if (IsMemoryHandle(file)) MemorySeek(file, offset, origin);
    else if (file >= 0) SystemSeek(file, target, whence);
    Log(KernelService::Seek, offset, 0);
}

int32_t RAWFAX_CALL KernelWrite(int32_t file, const void* buffer, int32_t count) {
    int64_t allowed = count < 0 ? 0 : count;
    bool failHard = false;
    if (ControlsActive()) {
        std::lock_guard<std::mutex> lock(ControlMutex());
        KernelControls& c = Controls();
        if (c.writesBroken) {
            allowed = -1;
        } else if (c.writeBytesLeft >= 0 && allowed > c.writeBytesLeft) {
            allowed = c.writeBytesLeft;
            c.writesBroken = true;
            failHard = c.writeFailHard;
        }
        if (allowed > 0 && c.writeBytesLeft >= 0) c.writeBytesLeft -= allowed;
    }
    int64_t done = 0;
    if (allowed < 0) {
        done = -1;
    } else if (IsMemoryHandle(file)) {
        done = MemoryWrite(file, buffer, static_cast<int32_t>(allowed));
        if (done == 0 && allowed > 0) done = -1;
        if (failHard) done = -1;
    } else {
        while (done < allowed) {
            int64_t n = SystemWrite(file, static_cast<const char*>(buffer) + done,
                                    static_cast<size_t>(allowed - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        if (done == 0 && allowed > 0) done = -1;
        if (failHard) done = -1;
    }
    Log(KernelService::Write, count, done);
    return static_cast<int32_t>(done);
}

int32_t RAWFAX_CALL KernelYield(int32_t reserved) {
    if (!ControlsActive()) return 0;
    std::lock_guard<std::mutex> lock(ControlMutex());
    KernelControls& c = Controls();
    int32_t result = 0;
    if (c.yieldNext < c.yieldScript.size()) result = c.yieldScript[c.yieldNext++];
    Record(KernelService::Yield, reserved, result);
    return result;
}

void RAWFAX_CALL KernelBitmapColorsChanged(HostBitmap* bitmap) {
    Log(KernelService::BitmapColorsChanged, bitmap != nullptr ? 1 : 0, 0);
}

// The live-block count for tests that reach the kernel only as a DLL
// (exported by QRASTER.dll's .def file, not by the headers).
int32_t RAWFAX_CALL KernelControlLiveBlockCount(void) {
    return static_cast<int32_t>(KernelControlLiveBlocks());
}

}  // extern "C"
