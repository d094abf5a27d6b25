// A decoding stream over crafted bytes, set up as a load driver would, so that
// the codec operations can be driven one at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "decode/byte_source.h"
#include "decode/decode_tables.h"
#include "decode/load_common.h"
#include "rawfax/host_kernel.h"
#include "tests/support/bits.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {

class StreamHarness {
public:
    StreamHarness(const std::vector<uint8_t>& bytes, int32_t format, int32_t width,
                  int32_t flags = 0, int32_t bufferSize = 4096)
        : file_(bytes) {
        record_ = CurrentThreadState();
        EXPECT_EQ(AcquireDecodeTables(), FAX_OK);
        RawFaxInfo info{format, width, 1, 1, 0, 0, 0, flags};
        params = LoadParamsFor(info);
        handle_ = KernelOpen(file_.path().c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
        buffer_ = static_cast<uint8_t*>(KernelAlloc(static_cast<uint32_t>(bufferSize)));
        record_->bufferSize = bufferSize;
        record_->buffer = buffer_;
        record_->file = handle_;
        record_->readBudget = -1;
    }
    ~StreamHarness() {
        FreeDecodeStream(state);
        KernelFree(buffer_);
        KernelClose(handle_);
        record_->buffer = nullptr;
        ReleaseDecodeTables();
    }

    int32_t Start() { return StartDecodeStream(&params, &state); }
    // A clean working state at the start of the data, for driving the byte
    // and bit operations without a stream start.
    void ResetWorkingState(const uint8_t* order = tables::IdentityTable) {
        work() = FaxDecodeState{};
        work().bitOrderTable = order;
    }
    FaxThreadState& record() { return *record_; }
    // The working state, as the codec calls leave it.
    FaxDecodeState& work() { return WorkingDecodeState(*record_); }
    // Sets the reference line (front sentinel and end sentinels added).
    void SetReference(const std::vector<int32_t>& changes) {
        int32_t* ref = state->referenceList->entries;
        ref[0] = kChangeListFront;
        for (size_t i = 0; i < changes.size(); ++i) ref[i + 1] = changes[i];
        for (size_t i = 0; i < 3; ++i) ref[changes.size() + 1 + i] = kChangeListEnd;
    }
    // The reference list's entries up to and including the end sentinels.
    std::vector<int32_t> Reference() const {
        std::vector<int32_t> out;
        const int32_t* ref = state->referenceList->entries;
        for (int i = 0; i < kChangeListEntries; ++i) {
            out.push_back(ref[i]);
            if (i >= 3 && ref[i] == kChangeListEnd && ref[i - 1] == kChangeListEnd &&
                ref[i - 2] == kChangeListEnd)
                break;
        }
        return out;
    }

    FaxCodingParams params{};
    FaxDecodeState* state = nullptr;

private:
    TempFile file_;
    FaxThreadState* record_ = nullptr;
    int32_t handle_ = -1;
    uint8_t* buffer_ = nullptr;
};

}  // namespace rawfax::test
