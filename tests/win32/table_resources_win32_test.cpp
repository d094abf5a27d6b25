// The decoding tables as real Windows resources of the program that links
// the module: type 512, ids 1 to 6, their sizes, and the record pointing at
// the very bytes the system hands out.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/tables/table_support.h"

namespace rawfax::test {
namespace {

class Win32TableResources : public HeldTables {};

TEST_F(Win32TableResources, SixResourcesOfType512WithTheStatedSizes) {
    const DWORD expectedSize[7] = {0, 5120, 5120, 5120, 5120, 58880, 58880};
    const uint8_t* const fields[7] = {nullptr,
                                      record_->ModeActionTable,
                                      record_->ModeStateTable,
                                      record_->UncompActionTable,
                                      record_->UncompStateTable,
                                      record_->RunActionTable,
                                      record_->RunStateTable};
    HMODULE self = GetModuleHandleA(nullptr);
    for (int id = 1; id <= 6; ++id) {
        HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(512));
        ASSERT_NE(found, nullptr) << "resource " << id;
        EXPECT_EQ(SizeofResource(self, found), expectedSize[id]) << "resource " << id;
        HGLOBAL loaded = LoadResource(self, found);
        ASSERT_NE(loaded, nullptr) << "resource " << id;
        EXPECT_EQ(LockResource(loaded), fields[id]) << "resource " << id;
    }
    EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(512)), nullptr);
    EXPECT_EQ(FindResourceA(self, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(10)), nullptr);
}

}  // namespace
}  // namespace rawfax::test
