// RAWFAX.dll loaded and unloaded again and again, as a toolkit loads its
// filters on demand: every unload gives back its thread-local index, its
// kernel handles and every record it made, whichever thread made it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "rawfax/rawfax.h"

namespace {

using LoadRawEntry = int32_t(RAWFAX_CALL*)(const FilterLoadRequest*, int32_t, const RawFaxInfo*, HostBitmap*,
                                           RowCallback, int32_t, intptr_t);

// Eight white rows of 1728 pixels in MMR (one V0 a row), then EOFB.
constexpr uint8_t kWhiteRows[] = {0xFF, 0x00, 0x10, 0x01};
constexpr int32_t kRows = 8;

// The stand-in kernel, held loaded by the test so that its count of live
// blocks spans every load of the module.
struct Kernel {
    HMODULE module = LoadLibraryA("QRASTER.dll");
    int32_t(RAWFAX_CALL* liveBlocks)() = reinterpret_cast<int32_t(RAWFAX_CALL*)()>(
        reinterpret_cast<void*>(GetProcAddress(module, "KernelControlLiveBlockCount")));
    int32_t(RAWFAX_CALL* openMemory)(const void*, uint32_t) = reinterpret_cast<int32_t(RAWFAX_CALL*)(const void*, uint32_t)>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(400))));
    void(RAWFAX_CALL* close)(int32_t) =
        reinterpret_cast<void(RAWFAX_CALL*)(int32_t)>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(217))));
    bool usable() const { return module != nullptr && liveBlocks && openMemory && close; }
};

Kernel& TheKernel() {
    static Kernel kernel;
    return kernel;
}

int32_t RAWFAX_CALL CountRows(HostBitmap*, uint8_t* rows, int32_t rowCount, intptr_t userData) {
    for (int32_t i = 0; i < rowCount * 216; ++i)
        if (rows[i] != 0) return 0;
    *reinterpret_cast<int32_t*>(userData) += rowCount;
    return 1;
}

// Decodes the white rows through the module's Q_LoadRawFax; the rows seen,
// or -1 when the call failed.
int32_t DecodeWithin(HMODULE rawfax) {
    auto load = reinterpret_cast<LoadRawEntry>(reinterpret_cast<void*>(GetProcAddress(rawfax, MAKEINTRESOURCEA(200))));
    if (load == nullptr) return -1;
    Kernel& kernel = TheKernel();
    const int32_t file = kernel.openMemory(kWhiteRows, sizeof kWhiteRows);
    if (file < 0) return -1;
    FilterLoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.bufferSize = 4096;
    HostBitmap bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.width = 1728;
    bitmap.height = kRows;
    bitmap.bitsPerPixel = 1;
    bitmap.bytesPerRow = 216;
    RawFaxInfo info{};
    info.format = FORMAT_FAX_G4;
    info.width = 1728;
    info.height = kRows;
    info.bitsPerPixel = 1;
    int32_t rows = 0;
    const int32_t result = load(&request, file, &info, &bitmap, CountRows, 1, reinterpret_cast<intptr_t>(&rows));
    kernel.close(file);
    return result == FAX_OK ? rows : -1;
}

// One load, decode and unload; false when the load or the decode failed.
bool Cycle() {
    HMODULE rawfax = LoadLibraryA("RAWFAX.dll");
    if (rawfax == nullptr) return false;
    const bool decoded = DecodeWithin(rawfax) == kRows;
    FreeLibrary(rawfax);
    return decoded;
}

// The next index and handle the system would give out.
struct NextFree {
    DWORD tlsIndex;
    HANDLE event;
};
NextFree Probe() {
    NextFree next{TlsAlloc(), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    TlsFree(next.tlsIndex);
    CloseHandle(next.event);
    return next;
}

class DllLifecycle : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TheKernel().usable()) << "QRASTER.dll or its exports are missing: " << GetLastError();
        // A first cycle, so that the system DLLs' own lazy start-up is not counted.
        ASSERT_TRUE(Cycle()) << "RAWFAX.dll does not load and decode: " << GetLastError();
    }
};

TEST_F(DllLifecycle, AnUnloadGivesBackItsTlsIndexAndHandles) {
    const NextFree before = Probe();
    ASSERT_TRUE(Cycle());
    const NextFree after = Probe();
    EXPECT_EQ(after.tlsIndex, before.tlsIndex) << "a load and unload kept a TLS index";
    EXPECT_EQ(after.event, before.event) << "a load and unload kept a kernel handle";
}

TEST_F(DllLifecycle, ThousandsOfCyclesLeaveNoBlockAndStillLoad) {
    const int32_t live = TheKernel().liveBlocks();
    const NextFree before = Probe();
    for (int cycle = 0; cycle < 1200; ++cycle)
        ASSERT_TRUE(Cycle()) << "cycle " << cycle << " failed: " << GetLastError();
    EXPECT_EQ(TheKernel().liveBlocks(), live);
    const NextFree after = Probe();
    EXPECT_EQ(after.tlsIndex, before.tlsIndex);
    EXPECT_EQ(after.event, before.event);
}

// Threads that called in and are still alive when the module is unloaded,
// some started before the load and some after it.
TEST_F(DllLifecycle, ThreadsAliveAcrossTheUnloadLeaveNoBlock) {
    constexpr int kThreads = 4;
    const int32_t live = TheKernel().liveBlocks();
    for (int cycle = 0; cycle < 50; ++cycle) {
        std::atomic<HMODULE> rawfax{nullptr};
        std::atomic<int> decoded{0};
        std::atomic<bool> release{false};
        std::vector<std::thread> threads;
        auto work = [&] {
            while (rawfax.load() == nullptr) std::this_thread::yield();
            if (DecodeWithin(rawfax.load()) == kRows) ++decoded;
            while (!release.load()) std::this_thread::yield();
        };
        for (int i = 0; i < kThreads / 2; ++i) threads.emplace_back(work);
        HMODULE loaded = LoadLibraryA("RAWFAX.dll");
        ASSERT_NE(loaded, nullptr);
        for (int i = kThreads / 2; i < kThreads; ++i) threads.emplace_back(work);
        rawfax = loaded;
        while (decoded.load() < kThreads) std::this_thread::yield();
        FreeLibrary(loaded);
        const int32_t left = TheKernel().liveBlocks() - live;
        release = true;
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(left, 0) << "cycle " << cycle << ": blocks left by the unload";
    }
    EXPECT_EQ(TheKernel().liveBlocks(), live);
}

TEST_F(DllLifecycle, AnUnloadFromAnotherThreadFreesTheLoadersRecord) {
    const int32_t live = TheKernel().liveBlocks();
    for (int cycle = 0; cycle < 20; ++cycle) {
        HMODULE rawfax = LoadLibraryA("RAWFAX.dll");
        ASSERT_NE(rawfax, nullptr);
        ASSERT_EQ(DecodeWithin(rawfax), kRows);
        std::thread([rawfax] { FreeLibrary(rawfax); }).join();
        ASSERT_EQ(TheKernel().liveBlocks(), live) << "cycle " << cycle;
    }
}

}  // namespace
