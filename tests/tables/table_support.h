// What the table tests share: the calling thread's tables held for a test,
// a walk through a table pair a byte at a time, and bit strings kept as
// integers so that exhaustive checks stay fast.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/thread_state.h"
#include "decode/decode_tables.h"
#include "rawfax/rawfax.h"

namespace rawfax::test {

// One action/next pair, row * 256 + byte.
struct TablePair {
    const uint8_t* action = nullptr;
    const uint8_t* next = nullptr;
    int rows = 0;
    uint8_t Action(int row, int byte) const { return action[row * 256 + byte]; }
    uint8_t Next(int row, int byte) const { return next[row * 256 + byte]; }
};

// Holds a reference on the calling thread's tables while a test runs.
class HeldTables : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(AcquireDecodeTables(), FAX_OK);
        held_ = true;
        record_ = CurrentThreadState();
        ASSERT_NE(record_, nullptr);
        ASSERT_NE(record_->RunActionTable, nullptr);
    }
    void TearDown() override {
        if (held_) ReleaseDecodeTables();
    }
    TablePair Mode() const { return {record_->ModeActionTable, record_->ModeStateTable, 20}; }
    TablePair Uncompressed() const {
        return {record_->UncompActionTable, record_->UncompStateTable, 20};
    }
    TablePair Run() const { return {record_->RunActionTable, record_->RunStateTable, 230}; }

    FaxThreadState* record_ = nullptr;

private:
    bool held_ = false;
};

// Where a walk through a table pair ended.
struct WalkEnd {
    uint8_t action = 0;  // 0: the bytes ran out while a code was pending
    uint8_t next = 0;
    int bytesUsed = 0;   // the bytes looked at, the last one included
    bool strayRow = false;
};

// Starts at `row` with bytes[0] as the current byte and follows pending
// entries into the following bytes, as the decoders do.
inline WalkEnd Walk(const TablePair& t, int row, const uint8_t* bytes, int count) {
    WalkEnd end;
    for (int i = 0; i < count; ++i) {
        end.action = t.Action(row, bytes[i]);
        end.next = t.Next(row, bytes[i]);
        end.bytesUsed = i + 1;
        if (end.action != 0) return end;
        row = end.next;
        if (row >= t.rows) {
            end.strayRow = true;
            return end;
        }
    }
    return end;
}

// A bit string of at most 31 bits, first bit most significant.
struct Bits {
    uint32_t value = 0;
    int length = 0;
    void Append(int bit) {
        value = (value << 1) | static_cast<uint32_t>(bit & 1);
        ++length;
    }
    bool AllZeros() const { return value == 0; }
    bool operator==(const Bits& o) const { return value == o.value && length == o.length; }
    bool operator!=(const Bits& o) const { return !(*this == o); }
    std::string Text() const {
        std::string s;
        for (int i = length - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
        return s;
    }
};

inline Bits BitsOf(const char* text) {
    Bits b;
    for (const char* c = text; *c != '\0'; ++c) b.Append(*c == '1');
    return b;
}

// Bit k of a byte, k = 0 being the most significant.
inline int BitAt(uint8_t byte, int k) { return (byte >> (7 - k)) & 1; }

// Bit `pos` of a byte sequence, counting from the first byte's top bit.
inline int StreamBit(const std::vector<uint8_t>& bytes, size_t pos) {
    return BitAt(bytes[pos / 8], static_cast<int>(pos % 8));
}

// A code word and the value a table stores for it.
struct CodeWord {
    const char* bits;
    int action;
};

// Codes keyed by length and value; -1 where there is none. Also knows the
// proper prefixes of its codes.
class CodeIndex {
public:
    static constexpr int kMaxLength = 13;

    CodeIndex() : action_((kMaxLength + 1) << kMaxLength, -1), prefix_(action_.size(), false) {}

    void Add(const Bits& code, int action) {
        EXPECT_LE(code.length, kMaxLength);
        EXPECT_EQ(ActionOf(code), -1) << "code listed twice: " << code.Text();
        action_[Key(code)] = action;
        for (int n = 1; n < code.length; ++n) prefix_[Key({code.value >> (code.length - n), n})] = true;
    }
    int ActionOf(const Bits& b) const { return b.length <= kMaxLength ? action_[Key(b)] : -1; }
    bool IsPrefix(const Bits& b) const { return b.length <= kMaxLength && prefix_[Key(b)]; }

private:
    static size_t Key(const Bits& b) {
        return (static_cast<size_t>(b.length) << kMaxLength) | (b.value & ((1u << kMaxLength) - 1));
    }
    std::vector<int> action_;
    std::vector<bool> prefix_;
};

inline std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & 0xFF);
    return bytes;
}

}  // namespace rawfax::test
