/*
 * Builds the surroundings the encoder needs and runs it at several depths. WriterSetup ties the
 * calling thread's record and a set of coding parameters to one buffer and a temporary file, and
 * EncodeStream uses it to take an image through start, rows and finish. SaveImage goes through the
 * public save functions instead, whose three callbacks find their Host through an integer that
 * carries its address. DecodeOwn sends encoded bytes back through the loader. WriterSetup borrows
 * the current thread's record, so a second one on the same thread would overwrite the fields of
 * the first.
 */
#include "tests/encode/encode_harness.h"

#include <gtest/gtest.h>

#include <cstring>

#include "encode/encode_stream.h"
#include "encode/rows_changes.h"
#include "encode/rows_scanning_1d.h"
#include "encode/rows_scanning_2d.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tables/bit_order.h"
#include "tests/support/load_harness.h"

namespace rawfax::test {

// Takes each byte from bit 7 down to bit 0, so 0x10 becomes 00010000.
std::string BitString(const std::vector<uint8_t>& bytes) {
    std::string bits;
    bits.reserve(bytes.size() * 8);
    for (uint8_t b : bytes)
        for (int i = 7; i >= 0; --i) bits.push_back(((b >> i) & 1) != 0 ? '1' : '0');
    return bits;
}

// The buffer starts out as 0xEE, so that a byte the writer never stored does not pass for a zero
// it should have written.
WriterSetup::WriterSetup(int32_t bufferSize, int32_t bitOrder, uint8_t modeFlags)
    : record_(CurrentThreadState()), buffer_(static_cast<size_t>(bufferSize), 0xEE) {
    EXPECT_NE(record_, nullptr);
    handle_ = KernelOpen(file_.path().c_str(), 0x8302, 0x80);
    EXPECT_GE(handle_, 0);
    record_->buffer = buffer_.data();
    record_->bufferSize = bufferSize;
    record_->file = handle_;
    record_->bytesWritten = 0;
    params.scheme = SCHEME_GROUP3;
    params.modeFlags = modeFlags;
    params.bitOrder = bitOrder;
    params.bufferCapacity = bufferSize;
    // The cursor must point into the same buffer that the record names: the record gives the start
    // for writing out, the cursor the place of the next byte.
    params.cursor = buffer_.data();
    params.byteCount = 0;
    // The working state lives inside the thread record and may hold values from an earlier use, so
    // it is cleared first. freeBits is then set to 8, since zero is not the mark of an empty byte.
    FaxEncodeState& w = work();
    std::memset(&w, 0, sizeof w);
    w.freeBits = 8;
    w.bitOrderTable = tables::BitOrderTableFor(bitOrder);
}

// The thread record outlives this object, so its pointer into buffer_ is cleared before the vector
// is freed.
WriterSetup::~WriterSetup() {
    KernelClose(handle_);
    record_->buffer = nullptr;
}

std::vector<uint8_t> WriterSetup::BufferedBytes() const {
    return std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + params.byteCount);
}

std::vector<uint8_t> WriterSetup::FileBytes() const { return ReadFileBytes(file_.path()); }

std::string WriterSetup::PendingBits() {
    // Pending bits sit at the top of bitBuffer, so the first 8 - freeBits characters are the valid
    // ones. A bitBuffer of 0x10 with 4 bits free gives 0001; with 8 free the part is empty.
    return BitString(BufferedBytes()) + BitString({work().bitBuffer}).substr(0, 8 - work().freeBits);
}

StreamOutcome EncodeStream(const Image& image, int32_t format, int32_t bitOrder,
                           int32_t bufferSize, RowCoders coders) {
    StreamOutcome outcome;
    const FaxScheme s = SchemeForFormat(format);
    WriterSetup setup(bufferSize, bitOrder,
                      s.scheme == SCHEME_GROUP3 ? kModeAlignedEol : kModeGroup4);
    FaxCodingParams& params = setup.params;
    // Replaces the Group 3 default from the WriterSetup constructor; this must happen before the
    // start, which sets up its state from these parameters.
    params.scheme = s.scheme;
    params.t4Options = s.t4Options;
    params.width = image.width;
    params.codedWidth = image.width;
    params.rows = image.height;
    FaxEncodeState* state = nullptr;
    outcome.result = StartEncodeStream(&params, &state);
    if (outcome.result != FAX_OK) return outcome;
    // Stops at the first row that fails, and the finish below is then skipped, so outcome.result
    // keeps the code of that first failure.
    for (int32_t y = 0; y < image.height && outcome.result == FAX_OK; ++y) {
        const uint8_t* row = image.pixels.data() + static_cast<size_t>(y) * image.bytesPerRow();
        const bool scanning = coders == RowCoders::Scanning;
        outcome.result = s.scheme == SCHEME_GROUP3
                             ? (scanning ? EncodeRowsG3Scanning : EncodeRowsG3)(&params, row, image.bytesPerRow(), state)
                             : (scanning ? EncodeRowsG4Scanning : EncodeRowsG4)(&params, row, image.bytesPerRow(), state);
    }
    if (outcome.result == FAX_OK) outcome.result = FinishEncodeStream(&params, state);
    // The state belongs to the caller once the start has succeeded, so it is freed here whether or
    // not the rows and the finish went well.
    KernelFree(state);
    outcome.bytesWritten = setup.record().bytesWritten;
    outcome.bytes = setup.FileBytes();
    return outcome;
}

namespace {

// The host side of a save: the source bitmap, the row buffer and a record of
// what the callbacks were asked.
struct Host {
    // The three pointers are borrowed from the SaveImage call that builds the Host, so it is valid
    // only while that call runs.
    const Image* image;
    const SaveHow* how;
    SaveOutcome* outcome;
    HostBitmap source{};
    std::vector<uint8_t> rowBuffer;
};

// A marker that the start callback hands out; the row callbacks record what they receive and the
// end callback compares it, which shows whether the saver carries it through unchanged.
constexpr intptr_t kHostValue1FromStart = 4242;

int32_t StartSave(HostBitmap*, HostBitmap** sourceBitmap, int32_t one, intptr_t* hostValue1,
                  uint8_t** rowBuffer, int32_t alsoOne, intptr_t hostValue2, intptr_t,
                  intptr_t* hostHandle) {
    // hostValue2 is the address of the Host. It is also stored in *hostHandle below, because the
    // end callback gets no hostValue2 and has only the handle to find the Host by.
    auto* host = reinterpret_cast<Host*>(hostValue2);
    host->outcome->events.push_back("start");
    host->outcome->liveAtStart = LiveBlocksBesideThreadRecords();
    EXPECT_EQ(one, 1);
    EXPECT_EQ(alsoOne, 1);
    *sourceBitmap = &host->source;
    *rowBuffer = host->rowBuffer.data();
    *hostHandle = hostValue2;
    *hostValue1 = kHostValue1FromStart;
    // The loan is complete before onStart runs, so a test that makes the start fail still has
    // valid pointers behind it.
    return host->how->onStart ? host->how->onStart() : 1;
}

int32_t FetchRow(HostBitmap*, HostBitmap* sourceBitmap, uint8_t* rowBuffer, int32_t rowIndex,
                 int32_t one, intptr_t hostValue1, intptr_t hostValue2, intptr_t) {
    auto* host = reinterpret_cast<Host*>(hostValue2);
    // Recorded before onRow decides, so a refused row also appears in the events.
    host->outcome->events.push_back("row " + std::to_string(rowIndex));
    host->outcome->rowHostValues.push_back(hostValue1);
    EXPECT_EQ(sourceBitmap, &host->source);
    EXPECT_EQ(rowBuffer, host->rowBuffer.data());
    EXPECT_EQ(one, 1);
    const int32_t verdict = host->how->onRow ? host->how->onRow(rowIndex) : 1;
    // Any verdict but 1 goes straight back to the saver and leaves the row buffer as it was.
    if (verdict != 1) return verdict;
    const Image& image = *host->image;
    // Guards the copy below: a row outside the image fails the test and returns 0 instead of
    // reading past the pixels.
    if (rowIndex < 0 || rowIndex >= image.height) {
        ADD_FAILURE() << "row " << rowIndex << " asked of " << image.height;
        return 0;
    }
    const size_t bpr = static_cast<size_t>(image.bytesPerRow());
    std::memcpy(rowBuffer, image.pixels.data() + rowIndex * bpr, bpr);
    if (host->how->blackIsZero)
        for (size_t i = 0; i < bpr; ++i) rowBuffer[i] = static_cast<uint8_t>(~rowBuffer[i]);
    return 1;
}

int32_t EndSave(HostBitmap*, HostBitmap** sourceBitmap, intptr_t* hostValue1, uint8_t** rowBuffer,
                intptr_t* hostHandle) {
    auto* host = reinterpret_cast<Host*>(*hostHandle);
    host->outcome->events.push_back("end");
    host->outcome->liveAtEnd = LiveBlocksBesideThreadRecords();
    // Stored rather than expected here, so that each test can decide what the end callback should
    // have received.
    host->outcome->endSawLoan = *sourceBitmap == &host->source &&
                                *rowBuffer == host->rowBuffer.data() &&
                                *hostValue1 == kHostValue1FromStart;
    return host->how->onEnd ? host->how->onEnd() : 1;
}

}  // namespace

SaveOutcome SaveImage(const Image& image, const SaveHow& how) {
    SaveOutcome outcome;
    Host host{&image, &how, &outcome, {}, {}};
    // Only a negative sourceWidth means the image's own width; 0 is passed on as a real width.
    host.source.width = how.sourceWidth >= 0 ? how.sourceWidth : image.width;
    host.source.height = image.height;
    host.source.bitsPerPixel = 1;
    host.source.bytesPerRow = image.bytesPerRow();
    const FaxRgbQuad white{255, 255, 255, 0};
    const FaxRgbQuad black{0, 0, 0, 0};
    // Normally entry 0 is white, so a 1 bit is black as in Image. With blackIsZero the entries
    // swap, and FetchRow complements the rows to match.
    host.source.colors[0] = how.blackIsZero ? black : white;
    host.source.colors[1] = how.blackIsZero ? white : black;
    // Room for the row and a guard beyond it.
    host.rowBuffer.assign(static_cast<size_t>(image.bytesPerRow()) + 16, 0);

    // The saver gets a copy as its own bitmap, with the view set, while the start callback lends
    // host.source. The copy must come after the fields above are filled in.
    HostBitmap bitmap = host.source;
    bitmap.view = how.view;
    FilterSaveRequest request{};
    request.saveStart = StartSave;
    request.saveRow = FetchRow;
    request.saveEnd = EndSave;

    TempFile file;
    const int32_t handle = KernelOpen(file.path().c_str(), 0x8302, 0x80);
    EXPECT_GE(handle, 0);
    int32_t written = -1;
    // Taken once the file is open, so that liveAfter differs from it only by what the save itself
    // leaves behind.
    outcome.liveBefore = LiveBlocksBesideThreadRecords();
    int32_t* const count = how.passBytesWritten ? &written : nullptr;
    outcome.result = how.options != nullptr
                         ? Q_SaveRawFaxEx(&request, handle, &bitmap, how.format, 7,
                                          reinterpret_cast<intptr_t>(&host), 9, how.options, count)
                         : Q_SaveRawFax(&request, handle, &bitmap, 1, how.format, 7,
                                        reinterpret_cast<intptr_t>(&host), 9, count, how.flags,
                                        how.rowFilter, how.filterUserData);
    outcome.liveAfter = LiveBlocksBesideThreadRecords();
    KernelClose(handle);
    outcome.bytesWritten = written;
    outcome.bytes = ReadFileBytes(file.path());
    return outcome;
}

DecodedImage DecodeOwn(const std::vector<uint8_t>& bytes, int32_t format, int32_t width,
                       int32_t height, int32_t flags) {
    RawLoad how;
    how.format = format;
    how.width = width;
    how.height = height;
    // The view flag is added to whatever the caller passes, so a caller gives only the flags that
    // vary, such as the bit order.
    how.flags = flags | RAWFAX_VIEW0;
    LoadOutcome loaded = LoadRaw(bytes, how);
    return DecodedImage{loaded.result, loaded.image};
}

}  // namespace rawfax::test
