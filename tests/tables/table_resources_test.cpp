// The six decoding tables as the module serves them: their sizes, which
// record field holds which, and the entries the decoders' behaviour hangs on.
#include <gtest/gtest.h>

#include <set>

#include "platform/platform.h"
#include "platform/resource_directory.h"
#include "tests/tables/table_support.h"

namespace rawfax::test {
namespace {

using platform::kFaxTableResourceType;

// Follows the tables from the module's resource directory to the pointers in the thread record,
// then samples and bounds what they contain. The first tests work on the directory and on the
// find, load, lock and free sequence, where each step takes the result of the one before. The
// later ones read entries through the fixture's table pairs: a list of hand-picked lookups, and a
// sweep that limits which actions and rows the two smaller pairs may hold. Resource ids run from 1
// to 6, and arrays indexed by id leave slot 0 unused.
class TableResources : public HeldTables {};

TEST_F(TableResources, SixResourcesOfType512WithTheStatedSizes) {
    // A table has one byte for each row and byte value: 20 * 256 = 5120 for the mode and
    // uncompressed tables, 230 * 256 = 58880 for the run tables.
    const uint32_t expectedSize[7] = {0, 5120, 5120, 5120, 5120, 58880, 58880};
    std::set<int> seen;
    for (int i = 0; i < platform::kModuleResourceCount; ++i) {
        const platform::ResourceEntry& entry = platform::kModuleResources[i];
        // Fatal range checks, because the id indexes expectedSize below.
        ASSERT_GE(entry.id, 1);
        ASSERT_LE(entry.id, 6);
        EXPECT_TRUE(seen.insert(entry.id).second) << "resource " << entry.id << " twice";
        EXPECT_EQ(entry.type, kFaxTableResourceType);
        EXPECT_EQ(entry.size, expectedSize[entry.id]) << "resource " << entry.id;
    }
    // With ids limited to 1 to 6 and duplicates reported, six distinct ids mean that none is
    // absent.
    EXPECT_EQ(seen.size(), 6u);
}

TEST_F(TableResources, RecordPointsAtTheModulesOwnCopyOfEachResource) {
    // Indexed by resource id, actions before next values within each pair. Swapping two fields of
    // equal size would pass the size test but fail here.
    const uint8_t* const fields[7] = {nullptr,
                                      record_->ModeActionTable,
                                      record_->ModeStateTable,
                                      record_->UncompActionTable,
                                      record_->UncompStateTable,
                                      record_->RunActionTable,
                                      record_->RunStateTable};
    const platform::ModuleHandle module = platform::PlatformThisModule();
    for (int id = 1; id <= 6; ++id) {
        platform::ResourceHandle found = platform::PlatformFindResource(module, id, kFaxTableResourceType);
        ASSERT_NE(found, nullptr) << "resource " << id;
        platform::ResourceHandle loaded = platform::PlatformLoadResource(module, found);
        ASSERT_NE(loaded, nullptr) << "resource " << id;
        // Compares addresses, not contents: the record must point into the resource itself, so a
        // copy with the same bytes would fail.
        EXPECT_EQ(platform::PlatformLockResource(loaded), fields[id]) << "resource " << id;
        platform::PlatformFreeResource(loaded);
    }
}

TEST_F(TableResources, LookupFailsForAnotherTypeIdOrModule) {
    const platform::ModuleHandle module = platform::PlatformThisModule();
    // Ids 0 and 7 lie just outside the valid range. The two lookups after them use id 5, which
    // exists, so only the type or the module can make them fail.
    EXPECT_EQ(platform::PlatformFindResource(module, 0, kFaxTableResourceType), nullptr);
    EXPECT_EQ(platform::PlatformFindResource(module, 7, kFaxTableResourceType), nullptr);
    EXPECT_EQ(platform::PlatformFindResource(module, 5, 10), nullptr);
    // Its address serves as a handle that cannot be the module's own.
    const int elsewhere = 0;
    EXPECT_EQ(platform::PlatformFindResource(&elsewhere, 5, kFaxTableResourceType), nullptr);
    // Null passes through the later steps as null, so a failed lookup stays visible at the end of
    // the chain.
    EXPECT_EQ(platform::PlatformLoadResource(module, nullptr), nullptr);
    EXPECT_EQ(platform::PlatformLockResource(nullptr), nullptr);
}

// Names a pair inside constexpr data. A TablePair could not stand there, since its pointers are
// known only while a test holds the tables.
enum class PairId { Mode, Uncompressed, Run };

// One expected lookup, or a range of them. Both byte bounds are inclusive, for codes that end
// before the byte does: in mode row 0, any byte from 0x80 to 0xFF starts with a 1, and the other
// seven bits do not change the result. With action 0, next is a row; otherwise it is a bit
// position, plus 8 for an invalid black run string, as in 10 = 8 + 2.
struct TellingEntry {
    PairId pair;
    int row;
    int firstByte;
    int lastByte;
    int action;
    int next;
    const char* what;
};

// The entries that say most about each table pair.
constexpr TellingEntry kTellingEntries[] = {
    // Run codes (resources 5 and 6).
    {PairId::Run, 0, 0x35, 0x35, 2, 0, "00110101: white run 0"},
    {PairId::Run, 0, 0xD8, 0xD8, 66, 5, "11011: white make-up 64"},
    {PairId::Run, 3, 0xF0, 0xF0, 5, 7, "1000 from bit 3: white run 3"},
    {PairId::Run, 8, 0xC0, 0xC0, 108, 2, "11: black run 2"},
    {PairId::Run, 0, 0x00, 0x00, 0, 16, "white 8 zeros pending"},
    {PairId::Run, 8, 0x00, 0x00, 0, 109, "black 8 zeros pending"},
    {PairId::Run, 16, 0x01, 0x01, 210, 0, "15 zeros and a 1: EOL"},
    {PairId::Run, 16, 0x10, 0x10, 210, 4, "11 zeros and a 1: EOL"},
    {PairId::Run, 16, 0x80, 0x80, 1, 0, "8 zeros and a 1: invalid"},
    {PairId::Run, 16, 0x20, 0x20, 1, 2, "10 zeros and a 1: invalid"},
    {PairId::Run, 109, 0x20, 0x20, 1, 10, "black 10 zeros and a 1: invalid"},
    {PairId::Run, 137, 0x00, 0x00, 0, 137, "white fill stays in its row"},
    {PairId::Run, 137, 0x80, 0x80, 210, 1, "fill ends in an EOL"},
    // Mode codes (resources 1 and 2).
    {PairId::Mode, 0, 0x80, 0xFF, 6, 1, "1: V0"},
    {PairId::Mode, 0, 0x03, 0x03, 0, 8, "00000011 pending"},
    {PairId::Mode, 0, 0x02, 0x02, 11, 0, "00000010: other extension"},
    {PairId::Mode, 0, 0x00, 0x01, 12, 7, "seven zeros"},
    {PairId::Mode, 7, 0x01, 0x01, 6, 0, "1 at bit 7: V0"},
    {PairId::Mode, 7, 0x00, 0x00, 0, 18, "0 at bit 7 pending"},
    {PairId::Mode, 18, 0x07, 0x07, 0, 19, "000000111 pending"},
    {PairId::Mode, 19, 0x80, 0xFF, 10, 1, "0000001111: uncompressed mode"},
    {PairId::Mode, 19, 0x00, 0x7F, 11, 1, "0000001110: other extension"},
    // Uncompressed-mode codes (resources 3 and 4).
    {PairId::Uncompressed, 0, 0x80, 0xFF, 2, 1, "1: one black pixel"},
    {PairId::Uncompressed, 0, 0x40, 0x40, 3, 2, "01: one white, one black"},
    {PairId::Uncompressed, 0, 0x02, 0x02, 8, 7, "0000001: exit after no white"},
    {PairId::Uncompressed, 0, 0x01, 0x01, 9, 0, "00000001: exit after one white"},
    {PairId::Uncompressed, 0, 0x00, 0x00, 0, 8, "00000000 pending"},
    {PairId::Uncompressed, 8, 0x00, 0x00, 14, 3, "eleven zeros"},
    {PairId::Uncompressed, 8, 0x20, 0x20, 12, 3, "00000000001: exit after four white"},
    {PairId::Uncompressed, 8, 0x80, 0x80, 10, 1, "000000001: exit after two white"},
    {PairId::Uncompressed, 15, 0x00, 0x00, 0, 17, "000000000 pending"},
};

TEST_F(TableResources, TellingEntries) {
    for (const TellingEntry& e : kTellingEntries) {
        const TablePair t = e.pair == PairId::Run ? Run() : e.pair == PairId::Mode ? Mode() : Uncompressed();
        for (int byte = e.firstByte; byte <= e.lastByte; ++byte) {
            // std::hex comes after the row, so the row prints in decimal and only the byte in hex.
            SCOPED_TRACE(testing::Message() << e.what << ": row " << e.row << ", byte 0x" << std::hex << byte);
            EXPECT_EQ(t.Action(e.row, byte), e.action);
            EXPECT_EQ(t.Next(e.row, byte), e.next);
        }
    }
}

// What the mode and uncompressed-mode tables may hold.
struct CodeTableShape {
    const char* name;
    int pendingFirst;  // the rows of pending prefixes
    int pendingLast;
    // An upper limit only: an action listed here but absent from the tables goes unnoticed.
    std::set<int> actions;  // every nonzero action that may be stored
};

// Sweeps the start rows 0 to 7 and the pending rows as one closed set: a pending entry must stay
// within the prefix rows, and a finished one must name a bit from 0 to 7. Rows after pendingLast
// are not read; for the uncompressed pair these are 18 and 19 of its 20.
void ExpectShape(const TablePair& t, const CodeTableShape& shape) {
    SCOPED_TRACE(shape.name);
    for (int row = 0; row <= shape.pendingLast; ++row) {
        for (int byte = 0; byte < 256; ++byte) {
            const int a = t.Action(row, byte), n = t.Next(row, byte);
            SCOPED_TRACE(testing::Message() << "row " << row << ", byte " << byte);
            if (a == 0) {
                EXPECT_GE(n, shape.pendingFirst);
                EXPECT_LE(n, shape.pendingLast);
            } else {
                EXPECT_EQ(shape.actions.count(a), 1u) << "action " << a;
                EXPECT_LT(n, 8);
            }
        }
    }
}

TEST_F(TableResources, ModeTablesHoldOnlyModeActionsAndPrefixRows) {
    ExpectShape(Mode(), {"mode", 8, 19, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
}

TEST_F(TableResources, UncompressedTablesNeverStoreCodes1Or13) {
    // The set skips 1 and 13, so either of them in a swept row fails the count.
    ExpectShape(Uncompressed(), {"uncompressed", 8, 17, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}});
}

}  // namespace
}  // namespace rawfax::test
