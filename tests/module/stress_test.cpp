// Eight threads, each interleaving two streams row by row (two loads, or a
// load and a save of different files) for a few seconds. The codec calls
// carry each stream's position in its own state object through the thread's
// working area, so every result must equal the single-threaded one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "decode/byte_source.h"
#include "decode/lines_bytewise_1d.h"
#include "decode/lines_bytewise_2d.h"
#include "decode/load_common.h"
#include "encode/encode_stream.h"
#include "encode/rows_changes.h"
#include "encode/rows_scanning_1d.h"
#include "encode/rows_scanning_2d.h"
#include "host/kernel_control.h"
#include "rawfax/host_kernel.h"
#include "tests/support/fixtures.h"
#include "tests/support/load_harness.h"
#include "tests/support/tool_runner.h"

namespace rawfax::test {
namespace {

// One raw fax file with the size it is read at. The expected image is filled in by a plain load
// before any thread starts, and the threads only read it.
struct DecodeJob {
    std::string path;
    int32_t format;
    int32_t width;
    int32_t height;
    Image expected;
};

// One image to save in one format; expected holds the complete file a single-threaded save
// produced.
struct EncodeJob {
    Image image;
    int32_t format;
    std::vector<uint8_t> expected;
};

// One stream's own I/O: the parts of the thread record that belong to
// whichever stream the thread is serving, swapped in around each call.
struct StreamIo {
    std::vector<uint8_t> buffer;
    // The file and the counters start at values for a stream not yet opened; the stream classes
    // set the file before their first Enter.
    int32_t file = -1;
    int32_t readBudget = -1;
    int32_t bytesWritten = 0;

    // Installs this stream's buffer, file and counters in the thread's record. Every start, row
    // and finish call must run between Enter and Leave, or it would work on whatever the other
    // stream left there.
    void Enter(FaxThreadState& record) {
        record.buffer = buffer.data();
        record.bufferSize = static_cast<int32_t>(buffer.size());
        record.file = file;
        record.readBudget = readBudget;
        record.bytesWritten = bytesWritten;
    }
    // Saves the two counters a codec call may have moved and takes the buffer out of the record.
    // The file and buffer size stay behind in the record, which is harmless only because the next
    // Enter overwrites both.
    void Leave(FaxThreadState& record) {
        readBudget = record.readBudget;
        bytesWritten = record.bytesWritten;
        record.buffer = nullptr;
    }
};

class DecodeStream {
public:
    // Opens the file and starts the decoder with this stream's I/O installed, since the start call
    // may already use the buffer. A failed start leaves ok_ false, so done() is true at once and
    // Matches() false.
    DecodeStream(const DecodeJob& job, FaxThreadState& record, size_t bufferSize)
        : job_(job), record_(record) {
        io_.buffer.resize(bufferSize);
        io_.file = KernelOpen(job.path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
        RawFaxInfo info{job.format, job.width, job.height, 1, 0, 0, 0, 0};
        params_ = LoadParamsFor(info);
        // Far larger than a packed row: 153 pixels give 161 bytes here, of which the first 20 are
        // handed on as pixels.
        row_.resize(static_cast<size_t>(job.width) + 8);
        io_.Enter(record_);
        ok_ = StartDecodeStream(&params_, &state_) == FAX_OK;
        io_.Leave(record_);
    }
    ~DecodeStream() {
        FreeDecodeStream(state_);
        KernelClose(io_.file);
    }
    bool done() const { return y_ >= job_.height || !ok_; }
    // Decodes one row and returns, so that the caller can serve the other stream before the next.
    // The position between calls lives in state_ and params_, and in the counters that Leave
    // saved.
    void Step() {
        const int32_t bpr = (job_.width + 7) / 8;
        if (!blank_) {
            io_.Enter(record_);
            const int32_t r = params_.scheme == SCHEME_GROUP3 ? DecodeRowsG3(&params_, row_.data(), bpr, state_)
                                                              : DecodeRowsG4(&params_, row_.data(), bpr, state_);
            io_.Leave(record_);
            // Running out of data is no failure. The row that reports it and all rows after it
            // become zeros, and the decoder is not called again, so the picture still reaches its
            // full height.
            if (r == FAX_ERR_DATA_END || r == FAX_ERR_EARLY_EOL) blank_ = true;
            else if (r != FAX_OK) ok_ = false;
        }
        if (blank_) std::memset(row_.data(), 0, static_cast<size_t>(bpr));
        // The row is appended even after an error; ok_ is false by then, so the extra row cannot
        // turn into a match.
        pixels_.insert(pixels_.end(), row_.begin(), row_.begin() + bpr);
        ++y_;
    }
    bool Matches() const { return ok_ && pixels_ == job_.expected.pixels; }

private:
    // A reference, so the job list must outlive the stream and must not be resized while threads
    // run.
    const DecodeJob& job_;
    FaxThreadState& record_;
    StreamIo io_;
    FaxCodingParams params_{};
    FaxDecodeState* state_ = nullptr;
    std::vector<uint8_t> row_;
    std::vector<uint8_t> pixels_;
    int32_t y_ = 0;
    bool blank_ = false;
    bool ok_ = false;
};

class EncodeStream {
public:
    // Sets up the parameters by hand, one bit per pixel with coded width equal to image width, and
    // starts the encoder. The output must not depend on bufferSize, because the reference file was
    // saved without choosing one.
    EncodeStream(const EncodeJob& job, FaxThreadState& record, const std::string& path, size_t bufferSize)
        : job_(job), record_(record), path_(path) {
        io_.buffer.resize(bufferSize);
        io_.file = KernelOpen(path.c_str(), 0x8302, 0x80);
        const FaxScheme s = SchemeForFormat(job.format);
        params_.scheme = s.scheme;
        params_.t4Options = s.t4Options;
        // Group 3 formats, one- and two-dimensional alike, take the aligned end-of-line flag; the
        // other scheme takes the Group 4 flag.
        params_.modeFlags = s.scheme == SCHEME_GROUP3 ? kModeAlignedEol : kModeGroup4;
        params_.width = params_.codedWidth = job.image.width;
        params_.rows = job.image.height;
        params_.bitsPerPixel = params_.storedBitsPerPixel = 1;
        params_.bitOrder = 1;
        params_.bufferCapacity = static_cast<int32_t>(bufferSize);
        // Points into io_.buffer, which therefore must not be resized from here on.
        params_.cursor = io_.buffer.data();
        params_.byteCount = 0;
        io_.Enter(record_);
        ok_ = StartEncodeStream(&params_, &state_) == FAX_OK;
        io_.Leave(record_);
    }
    ~EncodeStream() {
        KernelFree(state_);
        // Matches() normally closes the file first. It is still open here if the stream's partner
        // failed its own check, because the caller's || then skips this stream's Matches().
        if (io_.file >= 0) KernelClose(io_.file);
    }
    bool done() const { return finished_ || !ok_; }
    // Encodes one row per call and spends one further call on finishing, so an image of 40 rows
    // takes 41 steps. An image without rows finishes at the first step.
    void Step() {
        io_.Enter(record_);
        if (y_ < job_.image.height) {
            const int32_t bpr = job_.image.bytesPerRow();
            const uint8_t* row = job_.image.pixels.data() + static_cast<size_t>(y_) * bpr;
            const int32_t r = params_.scheme == SCHEME_GROUP3 ? EncodeRowsG3(&params_, row, bpr, state_)
                                                              : EncodeRowsG4(&params_, row, bpr, state_);
            ok_ = ok_ && r == FAX_OK;
            ++y_;
        } else {
            ok_ = ok_ && FinishEncodeStream(&params_, state_) == FAX_OK;
            finished_ = true;
        }
        io_.Leave(record_);
    }
    // Closes the file before reading it back, and marks it closed so that the destructor does not
    // close it again. The byte counter is compared as well, which shows that it survived the swaps
    // between the two streams.
    bool Matches() {
        KernelClose(io_.file);
        io_.file = -1;
        return ok_ && ReadFileBytes(path_) == job_.expected &&
               io_.bytesWritten == static_cast<int32_t>(job_.expected.size());
    }

private:
    const EncodeJob& job_;
    FaxThreadState& record_;
    std::string path_;
    StreamIo io_;
    FaxCodingParams params_{};
    FaxEncodeState* state_ = nullptr;
    int32_t y_ = 0;
    bool finished_ = false;
    bool ok_ = false;
};

// The single-threaded save of an image, through the public saver.
struct Lend {
    const Image* image;
    HostBitmap bitmap{};
    std::vector<uint8_t> row;
};

// Lends the saver the bitmap and a one-row buffer, both owned by the Lend object whose address
// travels through v2. The Lend must stay alive until the save returns.
int32_t LendStart(HostBitmap*, HostBitmap** source, int32_t, intptr_t*, uint8_t** rowBuffer, int32_t, intptr_t v2,
                  intptr_t, intptr_t*) {
    auto* l = reinterpret_cast<Lend*>(v2);
    *source = &l->bitmap;
    *rowBuffer = l->row.data();
    return 1;
}
// Copies row y from the packed image into the lent buffer; the image and the buffer use the same
// bytes per row.
int32_t LendRow(HostBitmap*, HostBitmap*, uint8_t* rowBuffer, int32_t y, int32_t, intptr_t, intptr_t v2, intptr_t) {
    auto* l = reinterpret_cast<Lend*>(v2);
    const int32_t bpr = l->image->bytesPerRow();
    std::memcpy(rowBuffer, l->image->pixels.data() + static_cast<size_t>(y) * bpr, static_cast<size_t>(bpr));
    return 1;
}
int32_t EndLend(HostBitmap*, HostBitmap**, intptr_t*, uint8_t**, intptr_t*) { return 1; }

// Produces the reference bytes for one job. Every job writes the same reference.fax, so the bytes
// are read back before the next job starts.
std::vector<uint8_t> SaveSingleThreaded(const Image& image, int32_t format, const TempDir& dir) {
    Lend lend{&image, HostBitmap{image.width, image.height, 1, image.bytesPerRow(), {}, {}, 0, 0, 0},
              std::vector<uint8_t>(static_cast<size_t>(image.bytesPerRow()))};
    // A 0 bit is white in a PBM, so palette entry 0 is white.
    lend.bitmap.colors[0] = {255, 255, 255, 0};
    FilterSaveRequest request{};
    request.saveStart = LendStart;
    request.saveRow = LendRow;
    request.saveEnd = EndLend;
    const std::string path = dir.File("reference.fax");
    const int32_t file = KernelOpen(path.c_str(), 0x8302, 0x80);
    EXPECT_EQ(Q_SaveRawFax(&request, file, &lend.bitmap, 1, format, 0, reinterpret_cast<intptr_t>(&lend), 0, nullptr,
                           0, nullptr, 0),
              FAX_OK);
    KernelClose(file);
    return ReadFileBytes(path);
}

// Text that atof cannot read counts as 0 seconds. The deadline has then passed before the first
// round, and the test fails on its round count instead of passing without work.
double StressSeconds() {
    const char* env = std::getenv("RAWFAX_STRESS_SECONDS");
    return env != nullptr ? std::atof(env) : 3.0;
}

TEST(Stress, EightThreadsInterleavingStreamsMatchTheSingleThreadedResults) {
    host::KernelControlReset();
    std::vector<DecodeJob> decodes = {
        {DataPath("gopher/bw-gopher.ccitt_group3"), FORMAT_FAX_G3_1D, 153, 55, {}},
        {DataPath("gopher/bw-gopher.ccitt_group4"), FORMAT_FAX_G4, 153, 55, {}},
        {DataPath("pdfrs/4.fax"), FORMAT_FAX_G4, 360, 190, {}},
        {DataPath("pdfrs/6.fax"), FORMAT_FAX_G4, 264, 101, {}},
        {DataPath("generated/strokes.pbmtog3.g3"), FORMAT_FAX_G3_1D, 1728, 40, {}},
        {DataPath("generated/checker.pbmtog3.g3"), FORMAT_FAX_G3_1D, 41, 12, {}},
    };
    for (DecodeJob& job : decodes) {
        RawLoad how;
        how.format = job.format;
        how.width = job.width;
        how.height = job.height;
        const LoadOutcome out = LoadRawFile(job.path, how);
        ASSERT_EQ(out.result, FAX_OK) << job.path;
        job.expected = out.image;
    }
    TempDir referenceDir;
    std::vector<EncodeJob> encodes;
    // Three images in three formats make nine jobs.
    for (const char* name : {"generated/strokes.pbm", "generated/noise13x30.pbm", "generated/checker.pbm"})
        for (int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4})
            encodes.push_back({ReadPbmFile(DataPath(name)), format, {}});
    for (EncodeJob& job : encodes) job.expected = SaveSingleThreaded(job.image, job.format, referenceDir);

    // Taken after the reference loads and saves, so the final comparison covers only what the
    // threads allocate.
    const int64_t liveBefore = host::KernelControlLiveBlocks();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(StressSeconds());
    std::atomic<int64_t> rounds{0}, mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            FaxThreadState* record = CurrentThreadState();
            ASSERT_NE(record, nullptr);
            // A folder per thread keeps the eight out.fax files apart.
            TempDir dir;
            for (uint32_t i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
                // Since i * 8 is even, pick has the parity of t: even threads always pair two
                // loads, odd threads a load with a save. For t = 3 and i = 2, pick is 19: decode
                // job 1 with a buffer of 1024 + 37 * 8 = 1320 bytes, and encode job 1 with 1024 +
                // 29 * 6 = 1198.
                const uint32_t pick = i * 8 + static_cast<uint32_t>(t);
                const DecodeJob& a = decodes[pick % decodes.size()];
                // Odd buffer sizes put refills in the middle of codes.
                DecodeStream first(a, *record, 1024 + 37 * (pick % 11));
                if (pick % 2 == 0) {
                    const DecodeJob& b = decodes[(pick + 1) % decodes.size()];
                    DecodeStream second(b, *record, 1024 + 53 * (pick % 7));
                    // Strict alternation until the shorter stream is done; the longer one then
                    // runs on alone.
                    while (!first.done() || !second.done()) {
                        if (!first.done()) first.Step();
                        if (!second.done()) second.Step();
                    }
                    if (!first.Matches() || !second.Matches()) ++mismatches;
                } else {
                    const EncodeJob& c = encodes[pick % encodes.size()];
                    EncodeStream second(c, *record, dir.File("out.fax"), 1024 + 29 * (pick % 13));
                    while (!first.done() || !second.done()) {
                        if (!first.done()) first.Step();
                        if (!second.done()) second.Step();
                    }
                    if (!first.Matches() || !second.Matches()) ++mismatches;
                }
                ++rounds;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    // Guards against an empty run, in which no mismatch would mean nothing.
    EXPECT_GT(rounds.load(), 8);
    // The threads' records went with them.
    EXPECT_EQ(host::KernelControlLiveBlocks(), liveBefore);
}

}  // namespace
}  // namespace rawfax::test
