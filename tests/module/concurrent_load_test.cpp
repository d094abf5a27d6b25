// Two threads decoding different files at once, each on its own record.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/module/module_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"

namespace rawfax::test {
namespace {

// Holds each arriving thread until `parties` have arrived (or a timeout).
class Meeting {
public:
    explicit Meeting(int parties) : parties_(parties) {}
    // Returns true if all parties came in time and false on the timeout, so a thread whose partner
    // failed does not hang. The count never goes down, so a meeting works once; later arrivals
    // pass straight through.
    bool Arrive() {
        std::unique_lock<std::mutex> lock(m_);
        ++arrived_;
        cv_.notify_all();
        // The predicate is tested before waiting, so the last to arrive does not block, and again
        // after each wake-up, which covers spurious ones.
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return arrived_ >= parties_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int arrived_ = 0;
    const int parties_;
};

struct Fixture {
    const char* coded;
    const char* reference;
};

constexpr Fixture kFixtures[2] = {
    {"gopher/bw-gopher.ccitt_group3", "gopher/bw-gopher.pbm"},
    {"gopher/bw-gopher-inverted.ccitt_group3", "gopher/bw-gopher-inverted.pbm"},
};

RawLoad LoadOf153x55() {
    RawLoad how;
    how.format = FORMAT_FAX_G3_1D;
    how.width = 153;
    how.height = 55;
    how.bufferSize = 64;  // many refills, so that the threads' reads interleave
    return how;
}

// What a thread saw of its record in the middle of a load.
struct Seen {
    // The pointers kept here are only compared once the threads have ended, not followed.
    const FaxThreadState* record = nullptr;
    const uint8_t* buffer = nullptr;
    int32_t file = -1;
    bool met = false;
    bool unchangedAfterMeeting = false;
};

TEST(ConcurrentLoads, TwoThreadsDecodeDifferentFilesEachOnItsOwnRecord) {
    host::KernelControlReset();
    constexpr int kLoadsPerThread = 20;
    constexpr int kMeetAtRow = 20;

    Image reference[2], alone[2];
    for (int i = 0; i < 2; ++i) {
        // Each file is first decoded alone, so that a mismatch further down points to the threads
        // and not to the decoder.
        reference[i] = ReadPbmFile(DataPath(kFixtures[i].reference));
        const LoadOutcome single = LoadRawFile(DataPath(kFixtures[i].coded), LoadOf153x55());
        ASSERT_EQ(single.result, FAX_OK) << kFixtures[i].coded;
        alone[i] = single.image;
        EXPECT_EQ(alone[i], reference[i]) << kFixtures[i].coded;
    }
    // If the two pictures were equal, a thread that got the other's data would go unnoticed.
    ASSERT_FALSE(reference[0] == reference[1]);

    const int64_t live = host::KernelControlLiveBlocks();
    Meeting meeting(2);
    Seen seen[2];
    int matched[2] = {0, 0};
    // Each thread writes only its own element of seen and matched, and the main thread reads them
    // after the joins, so they need no lock.
    auto decode = [&](int i) {
        for (int load = 0; load < kLoadsPerThread; ++load) {
            RawLoad how = LoadOf153x55();
            how.onRow = [&, i, load](int32_t row) {
                if (load == 0 && row == kMeetAtRow) {
                    // Both threads are in the middle of a load here.
                    const FaxThreadState* r = CurrentThreadState();
                    // Stored before the meeting and compared after it, by which time the other
                    // thread has also been in the middle of its load and could have overwritten a
                    // shared record.
                    seen[i] = {r, r->buffer, r->file, false, false};
                    seen[i].met = meeting.Arrive();
                    seen[i].unchangedAfterMeeting =
                        CurrentThreadState() == r && r->buffer == seen[i].buffer && r->file == seen[i].file;
                }
                return 1;
            };
            const LoadOutcome out = LoadRawFile(DataPath(kFixtures[i].coded), how);
            EXPECT_EQ(out.result, FAX_OK) << kFixtures[i].coded << ", load " << load;
            if (out.result == FAX_OK && out.image == reference[i] && out.image == alone[i]) ++matched[i];
        }
    };
    std::thread first(decode, 0), second(decode, 1);
    first.join();
    second.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(kFixtures[i].coded);
        EXPECT_TRUE(seen[i].met) << "the threads never decoded at the same time";
        EXPECT_TRUE(seen[i].unchangedAfterMeeting);
        EXPECT_EQ(matched[i], kLoadsPerThread);
        EXPECT_NE(seen[i].record, nullptr);
        EXPECT_NE(seen[i].buffer, nullptr);
        EXPECT_GE(seen[i].file, 0);
    }
    // Both threads were held inside a load at the same moment, so the two records, buffers and
    // handles existed together. Equal values would mean sharing, not reuse after release.
    EXPECT_NE(seen[0].record, seen[1].record);
    EXPECT_NE(seen[0].buffer, seen[1].buffer);
    EXPECT_NE(seen[0].file, seen[1].file);
    EXPECT_EQ(host::KernelControlLiveBlocks(), live) << "the threads left blocks behind";
}

}  // namespace
}  // namespace rawfax::test
