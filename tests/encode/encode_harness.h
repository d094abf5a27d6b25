// Drives the encoder as its callers do: the bit writer over a thread record
// set up by hand, the codec functions over one stream, and Q_SaveRawFax with
// host callbacks over an in-memory bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/coding_params.h"
#include "common/thread_state.h"
#include "encode/encode_state.h"
#include "rawfax/rawfax.h"
#include "tests/support/fixtures.h"

namespace rawfax::test {

// "0101..." for the bytes, first bit first.
std::string BitString(const std::vector<uint8_t>& bytes);

// The calling thread's record with a write buffer of `bufferSize` bytes, an
// open temporary output file and a fresh working state, as the save driver
// leaves them before a stream starts. Undone by the destructor.
class WriterSetup {
public:
    WriterSetup(int32_t bufferSize, int32_t bitOrder = 1, uint8_t modeFlags = 0);
    ~WriterSetup();
    WriterSetup(const WriterSetup&) = delete;
    WriterSetup& operator=(const WriterSetup&) = delete;

    FaxCodingParams params{};
    FaxThreadState& record() { return *record_; }
    FaxEncodeState& work() { return WorkingEncodeState(*record_); }
    // The bytes in the buffer that have not been written yet.
    std::vector<uint8_t> BufferedBytes() const;
    // The bytes written to the file so far.
    std::vector<uint8_t> FileBytes() const;
    // The bits put since the last write: the buffered bytes, then the bits of
    // the byte being built (bit order as assembled only for identity order).
    std::string PendingBits();

private:
    FaxThreadState* record_;
    std::vector<uint8_t> buffer_;
    TempFile file_;
    int32_t handle_;
};

// One stream through the codec functions: start, each row through the row
// coder of its scheme, finish.
struct StreamOutcome {
    int32_t result = 0;
    std::vector<uint8_t> bytes;  // the file
    int32_t bytesWritten = 0;    // the record's count
};
// Which row coders a stream goes through: the change-list ones (what the
// saver uses) or the scanning ones they are checked against.
enum class RowCoders { ChangeLists, Scanning };
StreamOutcome EncodeStream(const Image& image, int32_t format, int32_t bitOrder = 1,
                           int32_t bufferSize = 32768, RowCoders coders = RowCoders::ChangeLists);

// How a save through Q_SaveRawFax goes.
struct SaveHow {
    int32_t format = FORMAT_FAX_G3_1D;
    int32_t flags = 0;
    int32_t view = 0;
    // The host's palette has entry 0 black; the host then lends the rows
    // complemented, so that the saver's inversion gives back the image.
    bool blackIsZero = false;
    // Results of the start and row callbacks (1 when unset).
    std::function<int32_t()> onStart;
    std::function<int32_t(int32_t rowIndex)> onRow;
    // The end callback's result (1 when unset).
    std::function<int32_t()> onEnd;
    RowFilterCallback rowFilter = nullptr;
    intptr_t filterUserData = 0;
    bool passBytesWritten = true;
    // The width of the source bitmap when it differs from the image's.
    int32_t sourceWidth = -1;
    // Set: through Q_SaveRawFaxEx with this record (flags, rowFilter and
    // filterUserData unused) rather than Q_SaveRawFax.
    const RawFaxSaveOptions* options = nullptr;
};

struct SaveOutcome {
    int32_t result = 0;
    std::vector<uint8_t> bytes;   // the file after the save
    int32_t bytesWritten = -1;    // what the saver stored, -1 when nothing
    std::vector<std::string> events;  // "start", "row 3", "end", in order
    std::vector<intptr_t> rowHostValues;  // hostValue1 as each row callback saw it
    bool endSawLoan = false;      // the end callback got back what start lent
    // Kernel blocks alive before the save, in the start and the end callback,
    // and after the save.
    int64_t liveBefore = 0, liveAtStart = 0, liveAtEnd = 0, liveAfter = 0;
};

SaveOutcome SaveImage(const Image& image, const SaveHow& how = {});

// The save's output decoded by our own loader.
struct DecodedImage {
    int32_t result = 0;
    Image image;
};
DecodedImage DecodeOwn(const std::vector<uint8_t>& bytes, int32_t format, int32_t width,
                       int32_t height, int32_t flags = 0);

}  // namespace rawfax::test
