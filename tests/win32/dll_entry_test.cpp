// RAWFAX.dll loaded as the toolkit's kernel loads it: LoadLibrary, then
// every entry point by ordinal, beside the stand-in QRASTER.dll.
#include <windows.h>

#include <gtest/gtest.h>

#include "rawfax/rawfax.h"

namespace {

// Loads RAWFAX.dll once for the whole suite and checks its binary surface: exports, packed
// version, table resources, filter entry results and the kernel module it pulls in. The suite
// setup stores the handle in a static that the tests share and the suite teardown releases. SetUp
// fails each test before its body when the load failed, so the bodies use the handle unchecked.
// Typed calls go through At, which turns an ordinal into a function pointer of the signature the
// test names.
class RawfaxDll : public testing::Test {
protected:
    static void SetUpTestSuite() { module_ = LoadLibraryA("RAWFAX.dll"); }
    static void TearDownTestSuite() {
        if (module_ != nullptr) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "RAWFAX.dll does not load: " << GetLastError(); }

    template <typename Entry>
    static Entry At(int ordinal) {
        // The compiler cannot check Entry against the export, so signature and calling convention
        // must match the header by hand. A missing ordinal gives null, which callers test before
        // calling.
        return reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))));
    }

    static HMODULE module_;
};

HMODULE RawfaxDll::module_ = nullptr;

struct Export {
    int ordinal;
    const char* name;
};

// A new export needs a row here, and its ordinal must leave the unused list in the test below.
constexpr Export kExports[] = {
    {1, "DllMain"},        {100, "fltInfo"},      {101, "fltLoad"},        {102, "fltSave"},
    {200, "Q_LoadRawFax"}, {201, "Q_SaveRawFax"}, {202, "Q_LoadTiledFax"}, {300, "Q_CountRawFaxRows"}, {301, "Q_CountRawFaxRowsWithin"},
    {302, "Q_LoadRawFaxEx"}, {303, "Q_LoadTiledFaxEx"}, {304, "Q_SaveRawFaxEx"},
    {305, "Q_LoadRawFaxMapped"}, {306, "Q_LoadTiledFaxMapped"}, {307, "Q_RawFaxVersion"},
};

TEST_F(RawfaxDll, EveryEntryPointSitsAtItsOrdinalAndName) {
    for (const Export& e : kExports) {
        FARPROC byOrdinal = GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byOrdinal, nullptr) << e.name;
        // Comparing both lookups catches a name exported at the wrong ordinal, which a null check
        // would miss.
        EXPECT_EQ(byOrdinal, GetProcAddress(module_, e.name)) << e.name;
    }
    for (int unused : {2, 99, 103, 199, 203, 299, 308})
        EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(unused)), nullptr) << "ordinal " << unused;
}

TEST_F(RawfaxDll, VersionByOrdinalIsTheHeaders) {
    auto version = At<uint32_t(RAWFAX_CALL*)(void)>(307);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), static_cast<uint32_t>(RAWFAX_VERSION));
    // The version packs major from bit 16 up, minor in bits 8 to 15 and patch in bits 0 to 7, so
    // 1.2.3 would be 0x010203.
    EXPECT_EQ(version() >> 16, static_cast<uint32_t>(RAWFAX_VERSION_MAJOR));
    EXPECT_EQ((version() >> 8) & 0xFF, static_cast<uint32_t>(RAWFAX_VERSION_MINOR));
    EXPECT_EQ(version() & 0xFF, static_cast<uint32_t>(RAWFAX_VERSION_PATCH));
}

TEST_F(RawfaxDll, CarriesTheSixTablesAsResourcesOfType512) {
    // Resource ids start at 1; slot 0 is padding so that the id indexes the array directly.
    const DWORD expectedSize[7] = {0, 5120, 5120, 5120, 5120, 58880, 58880};
    for (int id = 1; id <= 6; ++id) {
        HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(512));
        ASSERT_NE(found, nullptr) << "resource " << id;
        EXPECT_EQ(SizeofResource(module_, found), expectedSize[id]) << "resource " << id;
    }
    EXPECT_EQ(FindResourceA(module_, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(512)), nullptr);
}

int32_t RAWFAX_CALL NeverCalledInfo(int32_t, RawFaxInfo*) {
    ADD_FAILURE() << "the info callback ran";
    return 1;
}

int32_t RAWFAX_CALL NeverCalledRows(HostBitmap*, uint8_t*, int32_t, intptr_t) {
    ADD_FAILURE() << "the row callback ran";
    return 1;
}

TEST_F(RawfaxDll, FilterEntriesAnswerByOrdinal) {
    auto fltInfo = At<int32_t(RAWFAX_CALL*)(void*)>(100);
    auto fltLoad = At<int32_t(RAWFAX_CALL*)(FilterLoadRequest*)>(101);
    auto fltSave = At<int32_t(RAWFAX_CALL*)(FilterSaveRequest*)>(102);
    ASSERT_TRUE(fltInfo && fltLoad && fltSave);
    EXPECT_EQ(fltInfo(nullptr), 0);

    HostBitmap bitmap{};
    bitmap.bitsPerPixel = 1;
    FilterLoadRequest load{};
    load.fileName = "no such file.g4";
    load.bitmap = &bitmap;
    load.rowCallback = NeverCalledRows;
    load.getRawFaxInfo = NeverCalledInfo;
    load.bufferSize = 4096;
    // The open error must come back before either callback runs, since both of them fail the test
    // when called.
    EXPECT_EQ(fltLoad(&load), FAX_ERR_OPEN_READ);

    FilterSaveRequest save{};
    save.fileName = "never written.g4";
    save.bitmap = &bitmap;
    save.bitsPerPixel = 4;
    EXPECT_EQ(fltSave(&save), FAX_ERR_BITS_PER_PIXEL);
    // The refused depth must also leave no file behind, so the check has to come before the output
    // is created.
    EXPECT_EQ(GetFileAttributesA(save.fileName), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RawfaxDll, ImportsItsKernelFromQraster) {
    // GetModuleHandleA loads nothing; it finds a module already in the process.
    HMODULE kernel = GetModuleHandleA("QRASTER.dll");
    ASSERT_NE(kernel, nullptr) << "RAWFAX.dll loaded without QRASTER.dll";
    // The stand-in serves the services at the toolkit kernel's ordinals.
    for (int ordinal : {183, 203, 204, 208, 217, 218, 219, 220, 221, 225})
        EXPECT_NE(GetProcAddress(kernel, MAKEINTRESOURCEA(ordinal)), nullptr) << "ordinal " << ordinal;
}

}  // namespace
