// The records' layout on the 32-bit build, where hosts written for the
// toolkit find every field at a fixed byte. Wider builds only keep the order.
#include <cstddef>

#include "common/thread_state.h"
#include "rawfax/rawfax.h"

namespace rawfax {
namespace {

// False where pointers are wider, which turns each check made through At into a pass; the checks
// written without At hold on both widths.
constexpr bool kIs32Bit = sizeof(void*) == 4;

// The first argument is evaluated on wider builds too, so a renamed or removed field stops the
// compile there even though its offset is not compared.
template <size_t Actual, size_t Expected>
constexpr bool At() {
    return !kIs32Bit || Actual == Expected;
}

static_assert(sizeof(RawFaxInfo) == 32, "RawFaxInfo is 32 bytes on every build");
static_assert(offsetof(RawFaxInfo, dataOffset) == 24 && offsetof(RawFaxInfo, flags) == 28);

static_assert(sizeof(FaxBitmapInfoHeader) == 40 && sizeof(FaxRgbQuad) == 4);
static_assert(At<sizeof(HostBitmap), 76>());
// The header begins at 16 and takes 40 bytes, which puts colors at 56; two 4-byte palette entries
// then end at 64, where view begins.
static_assert(At<offsetof(HostBitmap, infoHeader), 16>() && At<offsetof(HostBitmap, colors), 56>() &&
              At<offsetof(HostBitmap, view), 64>() && At<offsetof(HostBitmap, yResolution), 72>());

static_assert(At<sizeof(FaxTileLayout), 16>());
static_assert(At<offsetof(FaxTileLayout, tileOffsets), 8>() &&
              At<offsetof(FaxTileLayout, tileByteCounts), 12>());

static_assert(At<offsetof(FilterLoadRequest, bitmap), 4>() &&
              At<offsetof(FilterLoadRequest, rowCallback), 8>() &&
              At<offsetof(FilterLoadRequest, userData), 12>() &&
              At<offsetof(FilterLoadRequest, hostFields), 16>());
// From hostFields at 16 to this callback are 508 bytes, so a change in the length of what lies
// between moves both getRawFaxInfo and bufferSize.
static_assert(At<offsetof(FilterLoadRequest, getRawFaxInfo), 524>(), "getRawFaxInfo at byte 524");
static_assert(At<offsetof(FilterLoadRequest, bufferSize), 528>(), "bufferSize at byte 528");
static_assert(At<sizeof(FilterLoadRequest), 532>());

static_assert(At<offsetof(FilterSaveRequest, bitsPerPixel), 8>() &&
              At<offsetof(FilterSaveRequest, format), 12>() &&
              At<offsetof(FilterSaveRequest, hostValue1), 16>() &&
              At<offsetof(FilterSaveRequest, hostValue3), 24>() &&
              At<offsetof(FilterSaveRequest, hostFields), 28>());
// The callbacks sit 4 bytes apart, at 540, 544 and 548. Swapping two of them would leave the
// record at 552 bytes, so only these offset checks would notice.
static_assert(At<offsetof(FilterSaveRequest, saveStart), 540>(), "saveStart at byte 540");
static_assert(At<offsetof(FilterSaveRequest, saveEnd), 544>(), "saveEnd at byte 544");
static_assert(At<offsetof(FilterSaveRequest, saveRow), 548>(), "saveRow at byte 548");
static_assert(At<sizeof(FilterSaveRequest), 552>());

// The additions' records, which callers built against any version pass in:
// each begins with its 4-byte size, and no field moves between versions.
static_assert(sizeof(RawFaxOptions) == 16 && offsetof(RawFaxOptions, flags) == 4 &&
              offsetof(RawFaxOptions, k) == 8 && offsetof(RawFaxOptions, damagedRowsBeforeError) == 12);
static_assert(sizeof(RawFaxSaveOptions) == 12 && offsetof(RawFaxSaveOptions, flags) == 4 &&
              offsetof(RawFaxSaveOptions, k) == 8);
static_assert(sizeof(RawFaxLoadReport) == 108 && offsetof(RawFaxLoadReport, lastDamagedRow) == 32 &&
              offsetof(RawFaxLoadReport, lineWidthMax) == 104);
// The two leading fields put rows at byte 8 on both widths; only the total is left to the 32-bit
// check.
static_assert(offsetof(RawFaxRowMap, length) == 4 && offsetof(RawFaxRowMap, rows) == 8 &&
              At<sizeof(RawFaxRowMap), 12>());
static_assert(sizeof(RawFaxOptions::size) == 4 && sizeof(RawFaxSaveOptions::size) == 4 &&
              sizeof(RawFaxLoadReport::size) == 4 && sizeof(RawFaxRowMap::size) == 4);

static_assert(At<sizeof(FaxThreadState), 112>(), "FaxThreadState is 112 bytes");
// Bytes 20 to 43 and 44 to 67 are two runs of 24 bytes, each with room for six 4-byte entries,
// matching the six decoding tables.
static_assert(At<offsetof(FaxThreadState, file), 12>() &&
              At<offsetof(FaxThreadState, UncompActionTable), 20>() &&
              At<offsetof(FaxThreadState, UncompActionHandle), 44>() &&
              At<offsetof(FaxThreadState, tableRefCount), 68>() &&
              At<offsetof(FaxThreadState, codecArea), 72>());

}  // namespace
}  // namespace rawfax
