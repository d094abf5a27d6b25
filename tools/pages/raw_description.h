// What a raw stream's data says of its description: the width its lines
// code (with EOLs), the width under which it decodes (without them), and,
// for --format auto, the scheme and bit order too. A guess is taken only
// when the data leaves no doubt; otherwise the tool refuses, naming what
// it found.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/input_file.h"
#include "tools/pages/page_codec.h"

namespace rawfax::tool {

// The widths tried for a stream without EOLs: T.4's (A5 and A6 to A3 at
// the fax resolutions and their doubles), and the one given, if any.
constexpr int32_t kFaxWidths[] = {864, 1216, 1728, 2048, 2432, 2592, 3456, 4096, 4864};

// Whether the input holds, from byte `from` on, anything but fill and more
// EOLs (the end of one begun in the byte before included); `count` gets the
// bytes there are.
bool MoreDataAfter(const InputFile& in, uint64_t from, bool lsbFirst, uint64_t& count);

// Completes `stream` from the data where the user left it open:
// - width (stream.widthGiven false): with EOLs, the width most lines code,
//   by the sum of their runs; without, the one width of kFaxWidths under
//   which the whole stream decodes cleanly, its end code at the end of the
//   data (or the data ending after whole rows);
// - scheme and bit order too (stream.detect): every description, each with
//   its width as above, and only one may fit.
// False with `error` set (a refusal naming what was tried and what fitted);
// `said` gets what was found, for the user, or stays empty when there is
// nothing worth saying (a width given, or 1728 found by the lines' runs).
bool CompleteDescription(const InputFile& in, RawStream& stream, std::string& said, std::string& error);

// The pages of one raw stream (its description complete), one after
// another: each decoded from where the one before ended, after its end
// code. What follows an end code is another page only when it decodes
// cleanly to an end code of its own; more end codes and fill are no page.
class RawPages {
public:
    RawPages(const InputFile& in, const RawStream& stream, uint64_t maxPixels = kDefaultMaxPixels,
             bool concealRepeat = false)
        : in_(in), stream_(stream), offset_(stream.offset), maxPixels_(maxPixels), concealRepeat_(concealRepeat) {}

    // The next page into `page` and `verdict`, where it began in `start`.
    // False at the end of the stream (with `note` set when what follows the
    // last end code is said and left out) or after a failure of the first
    // page (`error` set).
    bool Next(Page& page, PageVerdict& verdict, int32_t& start, RawPageEnd& end, std::string& note,
              std::string& error);
    int32_t pages() const { return pages_; }

private:
    const InputFile& in_;
    RawStream stream_;
    int32_t offset_;
    uint64_t maxPixels_;  // the most a page may have (--max-pixels)
    bool concealRepeat_;  // --conceal repeat: lost rows repeat the last clean one
    int32_t pages_ = 0;
    bool done_ = false;
};

}  // namespace rawfax::tool
