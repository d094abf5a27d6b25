// The stand-in kernel's services and test controls, as the module and the
// failure-path tests rely on them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {
namespace {

using host::KernelCall;
using host::KernelService;

// Resets the kernel controls on both sides of a test, so that a limit, script or log set by one
// test does not reach the next. The parameterised fixtures below derive from it for the same
// reason.
class Kernel : public testing::Test {
protected:
    void SetUp() override { host::KernelControlReset(); }
    void TearDown() override { host::KernelControlReset(); }
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string Contents(const std::string& path) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    return {b.begin(), b.end()};
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Reads from the current position, so callers seek first. An error ends the loop just as the end
// of the file does, and what was read until then is returned.
std::string ReadAll(int32_t file) {
    std::string out;
    char buf[64];
    for (;;) {
        const int32_t n = KernelRead(file, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// A path in the temporary folder that no file has, removed afterwards.
class MissingPath {
public:
    // The temporary TempFile serves only to supply a path and is gone when the initialiser ends;
    // the suffix makes a different name from it.
    MissingPath() : path_(TempFile().path() + "-missing") {}
    // Deletes what a test created under this name. If nothing was created the removal fails, which
    // does no harm.
    ~MissingPath() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// ---- Opening: the flags and permissions of the low-level open ------------

struct OpenCase {
    const char* name;
    bool fileExists;  // "abcdef" before the open
    int32_t flags;
    int32_t permission;
    // When false, the test checks only that the open failed and left the path as it was; the
    // fields after this one are not looked at.
    bool opens;
    bool truncates;
    bool canRead;
    bool canWrite;
    bool createdWritable;  // the mode of a file this open created
};
// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// The flags 0x8302 come with two permissions. With 0x80 the created file is writable and with
// 0x100 it is read-only, yet the handle that created it can write in both cases: the permission
// governs the file, not the open handle.
constexpr OpenCase kOpenCases[] = {
    {"LoadOpenOfAnExistingFileIsReadOnly", true, 0x8000, 0x100, true, false, true, false, false},
    {"LoadOpenOfAMissingFileFails", false, 0x8000, 0x100, false, false, false, false, false},
    {"SaveOpenCreatesAWritableFile", false, 0x8302, 0x80, true, false, true, true, true},
    {"SaveOpenTruncatesAnExistingFile", true, 0x8302, 0x80, true, true, true, true, false},
    {"CreateWithReadPermissionMakesAReadOnlyFile", false, 0x8302, 0x100, true, false, true, true, false},
    {"WriteOnlyOpen", true, 0x8001, 0x100, true, false, false, true, false},
    {"ExclusiveCreateOfAnExistingFileFails", true, 0x8502, 0x80, false, false, false, false, false},
};

class KernelOpenCases : public Kernel, public testing::WithParamInterface<OpenCase> {};

TEST_P(KernelOpenCases, TranslatesFlagsAndPermission) {
    const OpenCase& c = GetParam();
    TempFile existing(Bytes("abcdef"));
    MissingPath missing;
    const std::string& path = c.fileExists ? existing.path() : missing.path();

    const int32_t file = KernelOpen(path.c_str(), c.flags, c.permission);
    if (!c.opens) {
        EXPECT_LT(file, 0);
        // A refused open must neither create a missing file nor remove an existing one.
        EXPECT_EQ(Exists(path), c.fileExists);
        if (c.fileExists) {
            EXPECT_EQ(Contents(path), "abcdef");
        }
        return;
    }
    ASSERT_GE(file, 0);
    ASSERT_TRUE(Exists(path));
    // What the file must hold right after the open: its old bytes only if it existed and was not
    // truncated.
    const std::string before = c.fileExists && !c.truncates ? "abcdef" : "";
    EXPECT_EQ(Contents(path), before);

    const int32_t wrote = KernelWrite(file, "XY", 2);
    if (c.canWrite) {
        EXPECT_EQ(wrote, 2);
    } else {
        EXPECT_LT(wrote, 0);
    }
    // The write has moved the position, so go back to the start before reading.
    KernelSeek(file, 0, 0);
    // XY overwrites the first two bytes and leaves the rest, so abcdef becomes XYcdef. For a new
    // or truncated file before is empty, and min keeps substr within it, giving just XY.
    const std::string after = c.canWrite ? "XY" + before.substr(std::min<size_t>(2, before.size())) : before;
    if (c.canRead) {
        EXPECT_EQ(ReadAll(file), after);
    } else {
        char b;
        EXPECT_LT(KernelRead(file, &b, 1), 0);
    }
    KernelClose(file);
    EXPECT_EQ(Contents(path), after);

    // The mode is checked only for a file that this open created. Its owner can read it whichever
    // permission was asked for.
    if (!c.fileExists) {
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ((st.st_mode & S_IWUSR) != 0, c.createdWritable);
        EXPECT_NE(st.st_mode & S_IRUSR, 0u);
    }
}

// The generator turns the case names into test names, so they must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Opens, KernelOpenCases, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(Kernel, OpenWithoutANameFails) { EXPECT_LT(KernelOpen(nullptr, 0x8000, 0x100), 0); }

// ---- Reading, seeking and writing ------------------------------------------

TEST_F(Kernel, ReadFillsTheRequestThenReturnsZeroAtTheEnd) {
    TempFile f(Bytes("0123456789"));
    const int32_t file = KernelOpen(f.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    ASSERT_GE(file, 0);
    struct Step {
        int32_t seekTo;  // -1: no seek first
        int32_t count;
        const char* got;
        int32_t result;
    };
    // The steps share one handle, so a step with -1 carries on where the last one stopped: after
    // 0123, a request for 100 gets the six bytes that remain. A read from position 50, past the
    // end, gives 0 and no error.
    constexpr Step kSteps[] = {
        {-1, 4, "0123", 4},     {-1, 100, "456789", 6}, {-1, 10, "", 0}, {-1, 10, "", 0},
        {3, 2, "34", 2},        {0, 1, "0", 1},         {9, 5, "9", 1},  {50, 5, "", 0},
        {-1, 0, "", 0},
    };
    for (const Step& s : kSteps) {
        if (s.seekTo >= 0) KernelSeek(file, s.seekTo, 0);
        char buf[128] = {};
        const int32_t n = KernelRead(file, buf, s.count);
        EXPECT_EQ(n, s.result) << "seek " << s.seekTo << ", read " << s.count;
        // The length is taken from n only when it is positive, since a negative result would turn
        // into a huge size.
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), s.got);
    }
    KernelClose(file);
}

TEST_F(Kernel, ReadOfABadHandleIsAnErrorNotACount) {
    char b[4];
    EXPECT_LT(KernelRead(-1, b, 4), 0);
}

TEST_F(Kernel, WriteReturnsTheBytesWritten) {
    MissingPath path;
    const int32_t file = KernelOpen(path.path().c_str(), 0x8302, KERNEL_S_IWRITE);
    ASSERT_GE(file, 0);
    EXPECT_EQ(KernelWrite(file, "hello", 5), 5);
    // An empty write returns 0 and leaves the position alone, so the next text follows straight
    // on.
    EXPECT_EQ(KernelWrite(file, "", 0), 0);
    EXPECT_EQ(KernelWrite(file, " you", 4), 4);
    KernelClose(file);
    EXPECT_EQ(Contents(path.path()), "hello you");
    EXPECT_LT(KernelWrite(-1, "x", 1), 0);
}

// ---- Memory and its controls -------------------------------------------------

TEST_F(Kernel, ZeroedBlocksReadZero) {
    // Dirty some memory first, so that a fresh block is unlikely to be zero by luck.
    for (int i = 0; i < 8; ++i) {
        // The same size as the zeroed requests below, which makes it likely that the allocator
        // hands this memory out again.
        void* dirty = KernelAlloc(112);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xA5, 112);
        KernelFree(dirty);
    }
    auto* block = static_cast<unsigned char*>(KernelAllocZeroed(112, 1));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 112; ++i) ASSERT_EQ(block[i], 0) << i;
    KernelFree(block);
    // The block is size times count, here 16 * 7 = 112 bytes, and all of it must be zero, not only
    // the first 16.
    auto* wide = static_cast<unsigned char*>(KernelAllocZeroed(16, 7));
    ASSERT_NE(wide, nullptr);
    for (int i = 0; i < 112; ++i) ASSERT_EQ(wide[i], 0) << i;
    KernelFree(wide);
}

struct AllocCase {
    const char* name;
    // Unset is -2 because -1 is itself a value under test, in NegativeMeansNever.
    int failAfter;       // -2: not set
    // Wider than the control's uint32_t, so that -1 can mean unset while 0xFFFFFFFF remains a
    // usable limit.
    int64_t failAbove;   // -1: not set
    // Requests in turn: size, count (0: KernelAlloc of size), and whether a block comes.
    std::vector<std::tuple<uint32_t, uint32_t, bool>> requests;
};
void PrintTo(const AllocCase& c, std::ostream* os) { *os << c.name; }

class KernelAllocCases : public Kernel, public testing::WithParamInterface<AllocCase> {};

TEST_P(KernelAllocCases, GrantOrRefuse) {
    const AllocCase& c = GetParam();
    if (c.failAfter != -2) host::KernelControlFailAllocAfter(c.failAfter);
    if (c.failAbove >= 0) host::KernelControlFailAllocAbove(static_cast<uint32_t>(c.failAbove));
    // Counts are compared with this starting value, so blocks already live elsewhere do not
    // matter.
    const int64_t live = host::KernelControlLiveBlocks();
    std::vector<void*> blocks;
    int64_t granted = 0;
    for (size_t i = 0; i < c.requests.size(); ++i) {
        const auto [size, count, expected] = c.requests[i];
        void* block = count == 0 ? KernelAlloc(size) : KernelAllocZeroed(size, count);
        EXPECT_EQ(block != nullptr, expected) << "request " << i << ": " << size << " x " << count;
        if (block != nullptr) {
            blocks.push_back(block);
            ++granted;
        }
        // Checked after each request: a grant adds one live block and a refusal adds none.
        EXPECT_EQ(host::KernelControlLiveBlocks(), live + granted);
    }
    for (void* b : blocks) KernelFree(b);
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

// The size limit is inclusive and applies to the product: with 5000, a request of 1000 x 5 is
// granted and 1000 x 6 refused. 0x10000 x 0x10000 is 2^32, which would wrap to 0 in 32 bits, and
// must be refused. In the last case the requests for 200 and 300 fall to the size limit without
// using a grant, so both of the first two 50s succeed and the third fails.
INSTANTIATE_TEST_SUITE_P(
    Controls, KernelAllocCases,
    testing::Values(
        AllocCase{"Unlimited", -2, -1, {{1, 0, true}, {65536, 0, true}, {112, 1, true}, {0, 0, true}}},
        AllocCase{"FailAfterTwo", 2, -1, {{8, 0, true}, {8, 1, true}, {8, 0, false}, {8, 1, false}, {1, 0, false}}},
        AllocCase{"FailAfterNone", 0, -1, {{112, 1, false}, {1, 0, false}}},
        AllocCase{"NegativeMeansNever", -1, -1, {{8, 0, true}, {8, 0, true}, {8, 0, true}}},
        AllocCase{"FailAboveASize", -2, 5000,
                  {{8192, 0, false}, {5120, 0, false}, {5000, 0, true}, {4096, 0, true},
                   {1000, 6, false}, {1000, 5, true}}},
        AllocCase{"ZeroedSizeIsTheProduct", -2, 0xFFFFFFFFll, {{0x10000, 0x10000, false}, {16, 4, true}}},
        AllocCase{"RefusedRequestsDoNotUseUpTheCount", 2, 100,
                  {{200, 0, false}, {50, 0, true}, {300, 1, false}, {50, 0, true}, {50, 0, false}}}),
    [](const testing::TestParamInfo<AllocCase>& info) { return std::string(info.param.name); });

TEST_F(Kernel, FreeOfNullIsIgnored) {
    const int64_t live = host::KernelControlLiveBlocks();
    KernelFree(nullptr);
    EXPECT_EQ(host::KernelControlLiveBlocks(), live);
}

// ---- Writes cut short or failing ----------------------------------------------

struct WriteLimitCase {
    const char* name;
    // Bytes allowed over all writes together, not for each one; -1 sets no limit.
    int64_t limit;
    // When true, the write that would cross the limit returns -1 outright instead of a short
    // count.
    bool hard;
    std::vector<std::pair<int32_t, int32_t>> writes;  // count asked, result
    int64_t fileSize;                                  // -1: not checked
};
void PrintTo(const WriteLimitCase& c, std::ostream* os) { *os << c.name; }

class KernelWriteLimitCases : public Kernel, public testing::WithParamInterface<WriteLimitCase> {};

TEST_P(KernelWriteLimitCases, CutsThenFails) {
    const WriteLimitCase& c = GetParam();
    MissingPath path;
    const int32_t file = KernelOpen(path.path().c_str(), 0x8302, KERNEL_S_IWRITE);
    ASSERT_GE(file, 0);
    host::KernelControlLimitWrites(c.limit, c.hard);
    // Must be at least as long as the largest count in the cases, which is 40.
    const std::string data(64, 'w');
    for (size_t i = 0; i < c.writes.size(); ++i)
        EXPECT_EQ(KernelWrite(file, data.data(), c.writes[i].first), c.writes[i].second) << "write " << i;
    KernelClose(file);
    if (c.fileSize >= 0) {
        EXPECT_EQ(static_cast<int64_t>(Contents(path.path()).size()), c.fileSize);
    }
}

// With a limit of 10, two writes of 4 leave room for 2, so the third returns 2 and later ones -1.
// The cut is reported once even when no room is left: with a limit of 8 the third write returns 0,
// and only the fourth fails. A hard limit skips that short result.
INSTANTIATE_TEST_SUITE_P(
    Controls, KernelWriteLimitCases,
    testing::Values(WriteLimitCase{"NoLimit", -1, false, {{4, 4}, {40, 40}}, 44},
                    WriteLimitCase{"ShortWriteThenFailure", 10, false, {{4, 4}, {4, 4}, {4, 2}, {4, -1}, {1, -1}}, 10},
                    WriteLimitCase{"HardFailureAtTheLimit", 10, true, {{4, 4}, {4, 4}, {4, -1}, {4, -1}}, -1},
                    WriteLimitCase{"LimitReachedExactly", 8, false, {{4, 4}, {4, 4}, {4, 0}, {4, -1}}, 8},
                    WriteLimitCase{"NothingMayBeWritten", 0, false, {{4, 0}, {4, -1}}, 0},
                    WriteLimitCase{"NothingMayBeWrittenHard", 0, true, {{4, -1}, {4, -1}}, 0}),
    [](const testing::TestParamInfo<WriteLimitCase>& info) { return std::string(info.param.name); });

TEST_F(Kernel, NewWriteLimitMendsBrokenWrites) {
    MissingPath path;
    const int32_t file = KernelOpen(path.path().c_str(), 0x8302, KERNEL_S_IWRITE);
    ASSERT_GE(file, 0);
    host::KernelControlLimitWrites(2, false);
    EXPECT_EQ(KernelWrite(file, "abcd", 4), 2);
    EXPECT_LT(KernelWrite(file, "abcd", 4), 0);
    // Setting a limit also clears the failed state. The position is still 2, after the bytes that
    // got through, so efgh lands behind ab.
    host::KernelControlLimitWrites(-1, false);
    EXPECT_EQ(KernelWrite(file, "efgh", 4), 4);
    KernelClose(file);
    EXPECT_EQ(Contents(path.path()), "abefgh");
}

// ---- Reads failing ---------------------------------------------------------------

TEST_F(Kernel, ReadFailsOnceTheAllowanceIsDelivered) {
    TempFile f(Bytes("0123456789"));
    struct Case {
        int64_t allowance;
        std::vector<std::pair<int32_t, int32_t>> reads;  // count, result
    };
    // An allowance of 5 gives 3 bytes, then 2 of the 10 asked for, then errors. Unlike a soft
    // write limit, an allowance of 0 fails at the first read with no zero count before it, so it
    // cannot be taken for the end of the file.
    const Case kCases[] = {
        {5, {{3, 3}, {10, 2}, {10, -1}, {1, -1}}},
        {0, {{4, -1}, {4, -1}}},
        {20, {{4, 4}, {100, 6}, {4, 0}}},  // the file ends first
        {-1, {{100, 10}, {1, 0}}},
    };
    for (const Case& c : kCases) {
        // SetUp runs once for the whole test, so each case must clear the previous allowance
        // itself.
        host::KernelControlReset();
        const int32_t file = KernelOpen(f.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
        ASSERT_GE(file, 0);
        host::KernelControlFailReadAfter(c.allowance);
        char buf[128];
        for (size_t i = 0; i < c.reads.size(); ++i)
            EXPECT_EQ(KernelRead(file, buf, c.reads[i].first), c.reads[i].second)
                << "allowance " << c.allowance << ", read " << i;
        KernelClose(file);
    }
}

// ---- The between-rows service --------------------------------------------------

TEST_F(Kernel, YieldFollowsItsScriptThenReturnsZero) {
    EXPECT_EQ(KernelYield(0), 0);
    host::KernelControlScriptYield({1, 5, 0, -3});
    // One entry is used per call. The 0 inside the script is an ordinary entry and does not end
    // it, as the -3 after it shows; zeros follow once the script runs out.
    const int32_t expected[] = {1, 5, 0, -3, 0, 0};
    for (int32_t e : expected) EXPECT_EQ(KernelYield(0), e);
    host::KernelControlScriptYield({2});
    host::KernelControlScriptYield({7, 8});  // a new script starts from its beginning
    EXPECT_EQ(KernelYield(0), 7);
    host::KernelControlReset();
    EXPECT_EQ(KernelYield(0), 0);
}

// ---- The call log ------------------------------------------------------------------

TEST_F(Kernel, LogKeepsEveryCallInOrder) {
    TempFile f(Bytes("abcdef"));
    HostBitmap bitmap{};
    // Makes the request for 2000 fail while those for 64 and 112 succeed, so that the log shows
    // both outcomes.
    host::KernelControlFailAllocAbove(1000);
    host::KernelControlScriptYield({1});
    host::KernelControlStartLog();

    void* block = KernelAlloc(64);
    void* refused = KernelAlloc(2000);
    void* zeroed = KernelAllocZeroed(16, 7);
    const int32_t file = KernelOpen(f.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    KernelSeek(file, 2, 0);
    char buf[16];
    KernelRead(file, buf, 16);
    KernelWrite(file, "x", 1);
    KernelYield(0);
    KernelYield(0);
    KernelBitmapColorsChanged(&bitmap);
    KernelClose(file);
    KernelFree(zeroed);
    KernelFree(block);
    KernelFree(refused);
    EXPECT_EQ(refused, nullptr);

    const std::vector<KernelCall> log = host::KernelControlTakeLog();
    // The middle value is the argument and the last the result. Allocations log the bytes asked
    // for, 16 * 7 = 112 for the zeroed one, and 1 or 0 for granted or refused. Free logs the size
    // of the block, which shows the order of release, and 0, 0 for null. The read gets 4 because
    // the seek left 4 of 6 bytes, and the write fails on a handle opened for reading.
    const KernelCall expected[] = {
        {KernelService::Alloc, 64, 1},
        {KernelService::Alloc, 2000, 0},
        {KernelService::AllocZeroed, 112, 1},
        {KernelService::Open, KERNEL_O_BINARY, file},
        {KernelService::Seek, 2, 0},
        {KernelService::Read, 16, 4},
        {KernelService::Write, 1, -1},
        {KernelService::Yield, 0, 1},
        {KernelService::Yield, 0, 0},
        {KernelService::BitmapColorsChanged, 1, 0},
        {KernelService::Close, file, 0},
        {KernelService::Free, 112, 1},
        {KernelService::Free, 64, 1},
        {KernelService::Free, 0, 0},
    };
    // Fatal, because the loop below indexes both sequences by the same count.
    ASSERT_EQ(log.size(), std::size(expected));
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i << ": " << host::KernelServiceName(expected[i].service));
        EXPECT_EQ(log[i].service, expected[i].service) << host::KernelServiceName(log[i].service);
        EXPECT_EQ(log[i].argument, expected[i].argument);
        EXPECT_EQ(log[i].result, expected[i].result);
    }
}

TEST_F(Kernel, TakingTheLogEmptiesItAndStopsLogging) {
    host::KernelControlStartLog();
    KernelFree(KernelAlloc(8));
    EXPECT_EQ(host::KernelControlTakeLog().size(), 2u);
    KernelFree(KernelAlloc(8));
    // Empty although two calls were made since the last take, as that take also stopped the
    // logging.
    EXPECT_TRUE(host::KernelControlTakeLog().empty());
    host::KernelControlStartLog();
    KernelYield(0);
    host::KernelControlStartLog();  // starting again forgets what was logged
    KernelFree(KernelAlloc(8));
    EXPECT_EQ(host::KernelControlTakeLog().size(), 2u);
}

TEST_F(Kernel, ResetEndsEveryFault) {
    MissingPath path;
    // Opened before the faults are set, so the later write and read show that the reset reaches
    // handles already open.
    const int32_t file = KernelOpen(path.path().c_str(), 0x8302, KERNEL_S_IWRITE);
    ASSERT_GE(file, 0);
    host::KernelControlFailAllocAfter(0);
    host::KernelControlFailAllocAbove(1);
    host::KernelControlLimitWrites(0, true);
    host::KernelControlFailReadAfter(0);
    host::KernelControlScriptYield({9});
    host::KernelControlStartLog();
    host::KernelControlReset();

    // Must get past both allocation faults: no grants were left, and 4096 is above the limit of 1.
    void* block = KernelAlloc(4096);
    EXPECT_NE(block, nullptr);
    KernelFree(block);
    EXPECT_EQ(KernelWrite(file, "abc", 3), 3);
    KernelSeek(file, 0, 0);
    char buf[4];
    EXPECT_EQ(KernelRead(file, buf, 4), 3);
    EXPECT_EQ(KernelYield(0), 0);
    KernelClose(file);
    // The log was started before the reset, so an empty one shows that the reset stopped it too.
    EXPECT_TRUE(host::KernelControlTakeLog().empty());
}

}  // namespace
}  // namespace rawfax::test
