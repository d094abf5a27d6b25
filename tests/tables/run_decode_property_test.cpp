// The run tables seen through the run decoder: every code of each colour at
// every bit position, followed by arbitrary bytes, decodes to its run and
// leaves the reader just after it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decode/run_decode.h"
#include "tables/code_lists.h"
#include "tests/support/bits.h"
#include "tests/tables/table_support.h"

namespace rawfax::test {
namespace {

using tables::Colour;

// The run length of list entry i.
int32_t RunOf(int i) {
    if (i < 64) return i;
    if (i < 91) return 64 * (i - 63);
    return 1792 + 64 * (i - 91);
}

// Writes `bits` into `bytes` from bit position `pos` on; returns the
// position after them.
size_t PutBits(std::vector<uint8_t>& bytes, size_t pos, const std::string& bits) {
    for (char c : bits) {
        if (pos / 8 >= bytes.size()) bytes.push_back(0);
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (pos % 8));
        if (c == '1')
            bytes[pos / 8] |= mask;
        else
            bytes[pos / 8] &= static_cast<uint8_t>(~mask);
        ++pos;
    }
    return pos;
}

struct RunResult {
    int32_t run;
    int bitState;
    size_t bytesTaken;    // bytes fetched, the current one included
    uint8_t currentByte;
};

class RunDecoder : public HeldTables {
protected:
    // Decodes one run of `colour` from `bytes`, the reader standing at bit
    // `startBit` of bytes[0] (already the current byte unless startBit is 0).
    // Bytes past the end are not there: the read budget is 0.
    RunResult DecodeOne(Colour colour, const std::vector<uint8_t>& bytes, int startBit,
                        const uint8_t* order = tables::IdentityTable) {
        FaxThreadState rec{};
        rec.RunActionTable = record_->RunActionTable;
        rec.RunStateTable = record_->RunStateTable;
        rec.readBudget = 0;
        FaxDecodeState& work = WorkingDecodeState(rec);
        work.bitOrderTable = order;
        work.bitState = static_cast<uint8_t>(startBit);
        FaxCodingParams params{};
        params.cursor = const_cast<uint8_t*>(bytes.data());
        params.byteCount = static_cast<int32_t>(bytes.size());
        if (startBit != 0) {
            work.currentByte = order[bytes[0]];
            ++params.cursor;
            --params.byteCount;
        }
        StreamReader reader(params, rec);
        const int32_t run = colour == Colour::White ? DecodeWhiteRun(reader) : DecodeBlackRun(reader);
        return {run, reader.bitState, static_cast<size_t>(reader.cursor - bytes.data()), reader.currentByte};
    }
};

const char* Name(Colour c) { return c == Colour::White ? "white" : "black"; }

TEST_F(RunDecoder, EachCodeAtEachBitPosition) {
    std::mt19937 random(2024);
    for (Colour colour : {Colour::White, Colour::Black}) {
        for (int i = 0; i < tables::kRunCodeCount; ++i) {
            const std::string code = tables::RunCodeBits(colour, i);
            for (int start = 0; start < 8; ++start) {
                for (int trial = 0; trial < 8; ++trial) {
                    // Arbitrary bits before the code (already consumed) and after it.
                    std::vector<uint8_t> bytes = RandomBytes(random, 6);
                    size_t end = PutBits(bytes, static_cast<size_t>(start), code);
                    int32_t expected = RunOf(i);
                    std::string terminating;
                    if (i >= 64) {
                        // A make-up code needs a terminating code of its colour.
                        const int t = static_cast<int>(random() % 64);
                        terminating = tables::RunCodeBits(colour, t);
                        end = PutBits(bytes, end, terminating);
                        expected += t;
                    }
                    const RunResult got = DecodeOne(colour, bytes, start);
                    SCOPED_TRACE(testing::Message() << Name(colour) << " " << i << " (" << code << ") "
                                                    << terminating << " at bit " << start);
                    ASSERT_EQ(got.run, expected);
                    ASSERT_EQ(got.bitState, static_cast<int>(end % 8));
                    ASSERT_EQ(got.bytesTaken, (end - 1) / 8 + 1);
                    ASSERT_EQ(got.currentByte, bytes[(end - 1) / 8]);
                }
            }
        }
    }
}

// A code cut off by the end of the data, at a byte boundary.
TEST_F(RunDecoder, CodeCutByTheEndOfTheData) {
    for (Colour colour : {Colour::White, Colour::Black}) {
        for (int i = 0; i < tables::kRunCodeCount; ++i) {
            const std::string code = tables::RunCodeBits(colour, i);
            for (int start = 0; start < 8; ++start) {
                std::vector<uint8_t> bytes(3, 0);
                const size_t end = PutBits(bytes, static_cast<size_t>(start), code);
                const size_t lastByte = (end - 1) / 8;
                SCOPED_TRACE(testing::Message() << Name(colour) << " " << i << " at bit " << start);
                if (i >= 64) {
                    // A make-up code alone, zeros after it: the run is not complete.
                    bytes.resize(lastByte + 1);
                    EXPECT_EQ(DecodeOne(colour, bytes, start).run, FAX_ERR_RUN_DATA_END);
                }
                if (lastByte == 0) continue;  // nothing to cut
                bytes.resize(lastByte);
                EXPECT_EQ(DecodeOne(colour, bytes, start).run, FAX_ERR_RUN_DATA_END);
            }
        }
    }
    EXPECT_EQ(DecodeOne(Colour::White, {}, 0).run, FAX_ERR_RUN_DATA_END);
    EXPECT_EQ(DecodeOne(Colour::Black, {}, 0).run, FAX_ERR_RUN_DATA_END);
}

// Where a run code is expected: 8 to 10 zeros and a 1 are invalid and leave
// the position alone; 11 or more zeros and a 1 are an EOL, consumed.
TEST_F(RunDecoder, ZerosAndAOneAtEachBitPosition) {
    std::mt19937 random(99);
    for (Colour colour : {Colour::White, Colour::Black}) {
        for (int zeros = 8; zeros <= 30; ++zeros) {
            for (int start = 0; start < 8; ++start) {
                std::vector<uint8_t> bytes = RandomBytes(random, 6);
                const size_t end = PutBits(bytes, static_cast<size_t>(start), std::string(zeros, '0') + "1");
                const RunResult got = DecodeOne(colour, bytes, start);
                SCOPED_TRACE(testing::Message() << Name(colour) << ", " << zeros << " zeros at bit " << start);
                // Either way the reader ends just past the 1 bit, so that the
                // EOL search goes on from there.
                EXPECT_EQ(got.run, zeros <= 10 ? FAX_ERR_RUN_INVALID : FAX_ERR_RUN_EOL);
                EXPECT_EQ(got.bitState, static_cast<int>(end % 8));
                EXPECT_EQ(got.bytesTaken, (end - 1) / 8 + 1);
            }
        }
    }
}

// A stream of runs of alternating colours, each after the last, so that
// every run starts wherever the previous one left the reader. Both bit
// orders: stored bytes reversed read the same as the plain ones.
TEST_F(RunDecoder, ConsecutiveRunsInBothBitOrders) {
    std::mt19937 random(31337);
    struct Coded {
        Colour colour;
        int32_t run;
        size_t end;
    };
    std::vector<uint8_t> bytes;
    std::vector<Coded> runs;
    size_t pos = 0;
    for (int n = 0; n < 3000; ++n) {
        const Colour colour = n % 2 == 0 ? Colour::White : Colour::Black;
        int32_t run = 0;
        for (int makeUps = static_cast<int>(random() % 4); makeUps > 0; --makeUps) {
            const int i = 64 + static_cast<int>(random() % 40);
            pos = PutBits(bytes, pos, tables::RunCodeBits(colour, i));
            run += RunOf(i);
        }
        const int t = static_cast<int>(random() % 64);
        pos = PutBits(bytes, pos, tables::RunCodeBits(colour, t));
        runs.push_back({colour, run + t, pos});
    }

    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "bit-reversed bytes" : "bytes as stored");
        const std::vector<uint8_t> stored = reversed ? [&] {
            std::vector<uint8_t> r = bytes;
            for (uint8_t& b : r) b = tables::BitReverseTable[b];
            return r;
        }() : bytes;
        FaxThreadState rec{};
        rec.RunActionTable = record_->RunActionTable;
        rec.RunStateTable = record_->RunStateTable;
        rec.readBudget = 0;
        WorkingDecodeState(rec).bitOrderTable = reversed ? tables::BitReverseTable : tables::IdentityTable;
        FaxCodingParams params{};
        params.cursor = const_cast<uint8_t*>(stored.data());
        params.byteCount = static_cast<int32_t>(stored.size());
        StreamReader reader(params, rec);
        for (size_t k = 0; k < runs.size(); ++k) {
            const Coded& c = runs[k];
            const int32_t run = c.colour == Colour::White ? DecodeWhiteRun(reader) : DecodeBlackRun(reader);
            ASSERT_EQ(run, c.run) << "run " << k;
            ASSERT_EQ(reader.bitState, c.end % 8) << "run " << k;
            ASSERT_EQ(static_cast<size_t>(reader.cursor - stored.data()), (c.end - 1) / 8 + 1) << "run " << k;
        }
    }
}

// The same tables through the decoders that work on the calling thread's
// record.
TEST_F(RunDecoder, ThreadRecordFormsReadTheSameRuns) {
    const std::vector<uint8_t> bytes = PackBits("11011" "0111" "11" "0000001111" "010" "00110101" "11");
    // white 64 + 2, black 2, black 64 + 1, white 0, black 2
    const int32_t expected[] = {66, 2, 65, 0, 2};

    FaxDecodeState saved = WorkingDecodeState(*record_);
    const int32_t savedBudget = record_->readBudget;
    FaxDecodeState& work = WorkingDecodeState(*record_);
    work = FaxDecodeState{};
    work.bitOrderTable = tables::IdentityTable;
    record_->readBudget = 0;
    FaxCodingParams params{};
    params.cursor = const_cast<uint8_t*>(bytes.data());
    params.byteCount = static_cast<int32_t>(bytes.size());

    EXPECT_EQ(DecodeWhiteRun(&params), expected[0]);
    EXPECT_EQ(DecodeBlackRun(&params), expected[1]);
    EXPECT_EQ(DecodeBlackRun(&params), expected[2]);
    EXPECT_EQ(DecodeWhiteRun(&params), expected[3]);
    EXPECT_EQ(DecodeBlackRun(&params), expected[4]);
    EXPECT_EQ(work.bitState, (5 + 4 + 2 + 10 + 3 + 8 + 2) % 8);
    EXPECT_EQ(DecodeWhiteRun(&params), FAX_ERR_RUN_DATA_END);

    WorkingDecodeState(*record_) = saved;
    record_->readBudget = savedBudget;
}

}  // namespace
}  // namespace rawfax::test
