#include "tools/pages/raw_description.h"

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <utility>
#include <vector>

#include "rawfax/rawfax.h"
#include "tools/common/names.h"

namespace rawfax::tool {

bool MoreDataAfter(const InputFile& in, uint64_t from, bool lsbFirst, uint64_t& count) {
    count = 0;
    bool more = false;
    int32_t zeros = 0;
    bool seenOne = false, afterEol = false;
    const auto look = [&](uint8_t byte) {
        for (int b = 0; b < 8 && !more; ++b) {
            const bool one = ((lsbFirst ? byte >> b : byte >> (7 - b)) & 1) != 0;
            if (!one) {
                ++zeros;
                afterEol = false;
                continue;
            }
            // The first 1 may end an EOL begun before; a tag bit follows an EOL.
            if (seenOne && zeros < 11 && !(zeros == 0 && afterEol)) more = true;
            afterEol = zeros >= 11 || !seenOne;
            seenOne = true;
            zeros = 0;
        }
    };
    if (in.inMemory()) {
        const std::vector<uint8_t>& b = in.bytes();
        for (uint64_t i = from; i < b.size() && !more; ++i) look(b[i]);
        count = from < b.size() ? b.size() - from : 0;
        return more;
    }
    std::FILE* f = std::fopen(in.path().c_str(), "rb");
    if (f == nullptr) return false;
    if (fseeko(f, static_cast<off_t>(from), SEEK_SET) == 0) {
        unsigned char buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            count += got;
            for (size_t i = 0; i < got && !more; ++i) look(buffer[i]);
        }
    }
    std::fclose(f);
    return more;
}

namespace {

// Wide enough for any fax line, and for two-dimensional lines still.
constexpr int32_t kMeasureWidth = 30000;
// Pages looked at in one stream before it counts as whole.
constexpr int32_t kMaxProbedPages = 1000;

// The framing a probe loads with: the stream's own, to its end, the first
// invalid code ending it.
RawFaxOptions ProbeFraming(const RawStream& s) {
    RawStream whole = s;
    whole.height = -1;
    RawFaxOptions framing = RawFraming(whole);
    framing.flags &= ~static_cast<uint32_t>(RAWFAXOPT_GO_ON);
    return framing;
}

// How a description fits the data.
struct Fit {
    RawStream stream;
    bool clean = false;        // every page decodes cleanly, the last one to the end of the data
    int32_t rows = 0;          // rows of the pages that decoded cleanly
    int32_t pages = 0;
    int32_t cleanBefore = 0;   // rows before the first damage
    double cleanShare = 0;     // rows clean of the first page's
    bool fromRuns = false;     // the width is the one the lines' runs add up to
};

Fit Try(const InputFile& in, const RawStream& s) {
    Fit fit;
    fit.stream = s;
    int64_t offset = s.offset;
    for (;;) {
        RawStream at = s;
        at.offset = static_cast<int32_t>(offset);
        RawFaxLoadReport r{};
        if (!ProbeRawStream(in, at, ProbeFraming(at), r)) return fit;
        if (fit.pages == 0) {
            fit.cleanBefore = r.firstDamagedRow < 0 ? r.rowsDelivered : r.firstDamagedRow;
            fit.cleanShare = r.rowsDelivered > 0 ? static_cast<double>(r.rowsClean) / r.rowsDelivered : 0;
        }
        if (r.firstDamagedRow >= 0 || r.rowsDelivered == 0) return fit;
        fit.rows += r.rowsDelivered;
        ++fit.pages;
        uint64_t left = 0;
        const uint64_t next = static_cast<uint64_t>(offset) + r.codedBytesUsed;
        // The end code at the end of the data, or the data ending after whole rows.
        if (r.endCodeFound == 0 || !MoreDataAfter(in, next, s.lsbFirst, left)) {
            fit.clean = true;
            return fit;
        }
        if (fit.pages == kMaxProbedPages || next >= static_cast<uint64_t>(INT32_MAX)) return fit;
        offset = static_cast<int64_t>(next);
    }
}

// The width that most one-dimensional lines code, by their runs up to their
// EOLs; 0 when no line ends at an EOL, and `rows` 0 when no row decodes.
int32_t LinesWidth(const InputFile& in, const RawStream& s, int32_t& rows, int32_t* least = nullptr,
                   int32_t* most = nullptr) {
    rows = 0;
    RawStream wide = s;
    wide.width = kMeasureWidth;
    wide.height = -1;
    RawFaxOptions framing = RawFraming(wide);
    framing.flags |= RAWFAXOPT_END_OF_LINE;
    // Every line is measured, whatever breaks on the way.
    framing.damagedRowsBeforeError = INT32_MAX;
    RawFaxLoadReport r{};
    if (!ProbeRawStream(in, wide, framing, r)) return 0;
    rows = r.rowsDelivered;
    if (least != nullptr) *least = r.lineWidthMin;
    if (most != nullptr) *most = r.lineWidthMax;
    return r.lineWidth;
}

std::string OrderName(bool lsbFirst) {
    return lsbFirst ? "first pixel in the least significant bit" : "first pixel in the most significant bit";
}

std::string SchemeWords(const RawStream& s) {
    const bool eols = !s.framed || (s.framing.flags & RAWFAXOPT_END_OF_LINE) != 0;
    std::string words = SchemeName(s.format);
    if (s.format != FORMAT_FAX_G4) words += eols ? " with EOLs" : " without EOLs";
    return words;
}

std::string Describe(const Fit& f, bool withOrder) {
    std::string text = SchemeWords(f.stream) + ", " + std::to_string(f.stream.width) + " pixels wide";
    if (f.fromRuns) text += " (the lines' runs)";
    if (withOrder) text += ", " + OrderName(f.stream.lsbFirst);
    return text;
}

std::string List(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

}  // namespace

bool CompleteDescription(const InputFile& in, RawStream& stream, std::string& said, std::string& error) {
    said.clear();
    if (stream.widthGiven && !stream.detect) return true;
    error = CheckRawOffset(in, stream.offset);
    if (!error.empty()) return false;

    // The descriptions to try: the one given, or every one (with and
    // without EOLs for MH, with them for MR), in both bit orders unless one
    // is given.
    std::vector<RawStream> schemes;
    if (!stream.detect) {
        schemes.push_back(stream);
    } else {
        for (const int32_t format : {FORMAT_FAX_G3_1D, FORMAT_FAX_G3_2D, FORMAT_FAX_G4})
            for (const bool eols : {true, false}) {
                if (format == FORMAT_FAX_G4 && eols) continue;
                if (format == FORMAT_FAX_G3_2D && !eols) continue;
                RawStream s = stream;
                s.format = format;
                s.framed = true;
                s.framing = RawFaxOptions{sizeof(RawFaxOptions), eols ? uint32_t{RAWFAXOPT_END_OF_LINE} : 0u, 0, 0};
                for (const bool lsb : {false, true}) {
                    if (stream.orderGiven && lsb != stream.lsbFirst) continue;
                    s.lsbFirst = lsb;
                    schemes.push_back(s);
                }
            }
    }

    std::vector<Fit> clean, damaged;
    Fit best;  // the most rows before damage, for the refusal
    std::vector<int32_t> triedWidths, measuredWidths;
    for (const RawStream& scheme : schemes) {
        const bool eols = !scheme.framed ? scheme.format != FORMAT_FAX_G4
                                         : (scheme.framing.flags & RAWFAXOPT_END_OF_LINE) != 0;
        // Lines without EOLs may still carry them: MH that fits with its
        // EOLs is not tried again without.
        if (!eols && scheme.format == FORMAT_FAX_G3_1D &&
            std::any_of(clean.begin(), clean.end(), [&](const Fit& f) {
                return f.stream.format == FORMAT_FAX_G3_1D && f.stream.lsbFirst == scheme.lsbFirst;
            }))
            continue;
        std::vector<int32_t> widths;
        bool fromRuns = false;
        if (scheme.widthGiven) {
            widths.push_back(scheme.width);
        } else if (eols) {
            int32_t rows = 0, least = 0, most = 0;
            const int32_t w = LinesWidth(in, scheme, rows, &least, &most);
            if (w > 0) widths.push_back(w);
            if (w > 0 && std::find(measuredWidths.begin(), measuredWidths.end(), w) == measuredWidths.end())
                measuredWidths.push_back(w);
            fromRuns = true;
            // Described as a Group 3 stream with EOLs, the lines say the width.
            if (!stream.detect) {
                // Nothing decodes at all: the decode says so.
                if (rows == 0) return true;
                if (w == 0) {
                    error = std::string("no line of the ") + SchemeName(scheme.format) +
                            " stream ends at an EOL, so its width cannot be taken from its runs; give --width";
                    return false;
                }
                stream.width = w;
                if (least != most)
                    said = std::to_string(w) + " pixels wide, the width most of its lines' runs add up to (they add up "
                           "to " + std::to_string(least) + " to " + std::to_string(most) + ")";
                else if (w != 1728)
                    said = std::to_string(w) + " pixels wide, the width its lines' runs add up to";
                return true;
            }
        } else {
            widths.assign(std::begin(kFaxWidths), std::end(kFaxWidths));
        }
        for (const int32_t width : widths) {
            if (!CheckDecodableWidth(scheme.format, static_cast<uint64_t>(width)).empty()) continue;
            if (!fromRuns && std::find(triedWidths.begin(), triedWidths.end(), width) == triedWidths.end())
                triedWidths.push_back(width);
            RawStream s = scheme;
            s.width = width;
            Fit fit = Try(in, s);
            fit.fromRuns = fromRuns;
            if (fit.clean) clean.push_back(fit);
            // With EOLs the width is the data's: a stream mostly clean is this
            // one with damage, which the decode names.
            else if (eols && fit.cleanShare >= 0.9) damaged.push_back(fit);
            if (fit.cleanBefore > best.cleanBefore) best = fit;
        }
    }

    const std::vector<Fit>& fits = !clean.empty() ? clean : damaged;
    const bool withOrder = stream.detect && !stream.orderGiven;
    if (fits.size() == 1) {
        const Fit& f = fits.front();
        const bool widthOnly = !stream.detect;
        stream = f.stream;
        stream.widthGiven = true;
        stream.detect = false;
        if (widthOnly) {
            if (stream.width != 1728)
                said = std::to_string(stream.width) + " pixels wide, the one width of " +
                       std::to_string(triedWidths.size()) + " tried under which the whole stream decodes cleanly";
        } else {
            said = "taken as " + Describe(f, withOrder) + ": " +
                   (f.clean ? std::to_string(f.rows) + " rows" + (f.pages > 1 ? " in " + std::to_string(f.pages) + " pages" : "") +
                                  " decode cleanly"
                            : "most of its rows decode cleanly");
        }
        return true;
    }
    std::vector<std::string> tried, measured;
    for (const int32_t w : triedWidths) tried.push_back(std::to_string(w));
    for (const int32_t w : measuredWidths) measured.push_back(std::to_string(w));
    const std::string what = stream.detect ? "description" : "width";
    if (fits.empty()) {
        std::string widths = stream.widthGiven ? "width " + std::to_string(stream.width) : "widths " + List(tried);
        if (!stream.widthGiven && stream.detect)
            widths += measured.empty() ? ", and for lines with EOLs the width they code (none ends at one)"
                                       : ", and for lines with EOLs the width they code (" + List(measured) + ")";
        error = "no " + what + " tried decodes the whole stream cleanly (" +
                (stream.detect ? std::string("MH, MR and MMR, ") + (stream.orderGiven ? "" : "both bit orders, ")
                               : std::string()) +
                widths + ")";
        if (best.cleanBefore > 1)
            error += "; the most rows before damage: " + std::to_string(best.cleanBefore) + " as " +
                     Describe(best, withOrder);
        error += stream.detect ? "; give --format and --width" : "; give --width";
        return false;
    }
    // The fits, each description once with its widths.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const Fit& f : fits) {
        std::string name = SchemeWords(f.stream);
        if (withOrder) name += " (" + OrderName(f.stream.lsbFirst) + ")";

        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == name; });
        if (g == groups.end()) g = groups.insert(groups.end(), {name, {}});
        g->second.push_back(std::to_string(f.stream.width));
    }
    std::string text;
    for (size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        text += (i == 0 ? "" : i + 1 == groups.size() ? " and " : ", ");
        if (stream.detect) text += "as " + g.first + " ";
        text += (g.second.size() == 1 ? "at width " : "at widths ") + List(g.second);
    }
    error = "the whole stream decodes cleanly " + text + ", so the data cannot say which it is; give " +
            (stream.detect ? "--format and --width" : "--width");
    return false;
}

bool RawPages::Next(Page& page, PageVerdict& verdict, int32_t& start, RawPageEnd& end, std::string& note,
                    std::string& error) {
    note.clear();
    if (done_) return false;
    page = Page{};
    verdict = PageVerdict{};
    end = RawPageEnd{};
    start = offset_;
    const bool decoded = DecodeRawPage(in_, stream_, offset_, maxPixels_, page, verdict, end, error, concealRepeat_);
    if (!decoded && pages_ == 0) {
        done_ = true;
        return false;
    }
    error.clear();
    // After an end code, only what decodes cleanly to an end code of its own
    // is another page; more end codes and fill go without saying, anything
    // else is said and left out.
    if (pages_ > 0 && (!decoded || !verdict.damage.empty() || !end.endCode)) {
        done_ = true;
        if (!end.noPage) {
            uint64_t left = 0;
            MoreDataAfter(in_, static_cast<uint64_t>(offset_), stream_.lsbFirst, left);
            note = "the " + std::to_string(left) + " bytes after the end code of page " + std::to_string(pages_) +
                   " do not decode cleanly as another page; they are left out";
        }
        return false;
    }
    // A first page mostly damaged: if the stream reads whole and clean in
    // the other bit order, the warning says so.
    if (pages_ == 0 && !stream_.detect && !verdict.damage.empty() && page.bitmap.height > 0) {
        const int32_t rows = page.bitmap.height;
        RawStream other = stream_;
        other.lsbFirst = !stream_.lsbFirst;
        std::string said, ignored;
        if (CompleteDescription(in_, other, said, ignored)) {
            const Fit fit = Try(in_, other);
            if (fit.clean && fit.rows > 0 && fit.cleanBefore > rows / 2)
                verdict.damage += std::string("; with the first pixel in the ") + (other.lsbFirst ? "least" : "most") +
                                  " significant bit, the whole stream decodes cleanly (" + std::to_string(fit.rows) +
                                  " rows, " + std::to_string(other.width) + " pixels wide)";
        }
    }
    ++pages_;
    uint64_t left = 0;
    const uint64_t next = static_cast<uint64_t>(offset_) + end.bytesUsed;
    if (end.endCode && MoreDataAfter(in_, next, stream_.lsbFirst, left) && next < static_cast<uint64_t>(INT32_MAX))
        offset_ = static_cast<int32_t>(next);
    else
        done_ = true;
    return true;
}

}  // namespace rawfax::tool
