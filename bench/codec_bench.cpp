// Decode and encode time per page against libtiff: ours through
// Q_LoadRawFax and Q_SaveRawFax, libtiff's through TIFFReadEncodedStrip and
// TIFFWriteEncodedStrip on the same coded data, for every page, scheme and
// bit order. The two run interleaved, round after round, the first of a
// round alternating; the table gives the medians and the median of the
// rounds' ratios, and the peak memory one run adds to the process.
//
// Every case is checked before it is timed: our decode and libtiff's give
// back the page exactly, our encoder writes the stream that was decoded,
// and libtiff's stream reads back as the page.
//
//   rawfax_bench [--rounds=N] [--filter=TEXT] [--no-memory] [--once=CASE --times=N] [--byte-wise]
//
// --byte-wise decodes ours with the fast path off, to measure what it gains.
// --once=CASE --coded (--page) writes the case's coded stream (its page, as
// PBM) to stdout, for timing another decoder on it (bench/ghostscript.sh).
// --once runs one case's operation of ours N times and nothing else, for a
// profiler; CASE is a row name of the table, e.g. encode/MMR/halftone/msb.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/codecs.h"
#include "bench/pages.h"
#include "decode/fast_decode_tables.h"
#include "rawfax/rawfax.h"
#include "tests/support/reframe.h"

namespace rawfax::bench {
namespace {

struct Case {
    std::string name;
    const Page* page;
    Scheme scheme;
    BitOrder order;
    bool encode;
    Framing framing;  // how a decode reads the page
    std::vector<uint8_t> coded;  // our coding of the page, reframed for the framings without EOLs
    std::vector<uint8_t> rleCoded;  // and as CCITT RLE, for libtiff
    std::function<bool()> ours;
    std::function<bool()> libtiff;
};

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Milliseconds per operation over `times` operations.
double TimeOf(const std::function<bool()>& operation, int times) {
    const double start = ThreadSeconds();
    for (int i = 0; i < times; ++i) operation();
    return (ThreadSeconds() - start) * 1000.0 / times;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long StatusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, length) == 0) value = std::strtol(line + length, nullptr, 10);
    std::fclose(f);
    return value;
}

// The resident memory one operation adds at its peak, in KiB, measured in a
// child process whose peak is reset first; -1 when it cannot be measured.
long PeakKb(const std::function<bool()>& operation) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(fds[0]);
        long added = -1;
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);  // resets the peak to the current size
            std::fclose(f);
            const long before = StatusKb("VmRSS:");
            operation();
            const long peak = StatusKb("VmHWM:");
            if (before >= 0 && peak >= 0) added = peak - before;
        }
        (void)!::write(fds[1], &added, sizeof added);
        ::_exit(0);
    }
    ::close(fds[1]);
    long added = -1;
    if (::read(fds[0], &added, sizeof added) != static_cast<ssize_t>(sizeof added)) added = -1;
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return added;
}

bool Prepare(Case& c, std::vector<std::unique_ptr<OurDecoder>>& ourDecoders,
             std::vector<std::unique_ptr<TiffDecoder>>& tiffDecoders,
             std::vector<std::unique_ptr<OurEncoder>>& ourEncoders,
             std::vector<std::unique_ptr<TiffEncoder>>& tiffEncoders) {
    const Page& page = *c.page;
    if (!c.encode) {
        auto ours = std::make_unique<OurDecoder>(c.coded, c.scheme.format, page.width, page.height, c.order.lsbFirst,
                                                 c.framing);
        // Without EOLs, libtiff's nearest is CCITT RLE, which has byte-aligned lines.
        const bool rle = c.framing == Framing::Rle || c.framing == Framing::NoEols;
        auto theirs = std::make_unique<TiffDecoder>(rle ? c.rleCoded : c.coded, c.scheme.format, page.width,
                                                    page.height, c.order.lsbFirst, rle);
        if (ours->Decode() != FAX_OK || ours->out() != page.bits) {
            std::fprintf(stderr, "%s: our decode differs from the page\n", c.name.c_str());
            return false;
        }
        if (c.framing != Framing::Raw && !ours->ReportClean()) {
            std::fprintf(stderr, "%s: the framed load's report is not of a clean page\n", c.name.c_str());
            return false;
        }
        if (!theirs->Decode() || theirs->out() != page.bits) {
            std::fprintf(stderr, "%s: libtiff's decode differs from the page\n", c.name.c_str());
            return false;
        }
        OurDecoder* o = ours.get();
        TiffDecoder* t = theirs.get();
        c.ours = [o] { return o->Decode() == FAX_OK; };
        c.libtiff = [t] { return t->Decode(); };
        ourDecoders.push_back(std::move(ours));
        tiffDecoders.push_back(std::move(theirs));
        return true;
    }
    auto ours = std::make_unique<OurEncoder>(page, c.scheme.format, c.order.lsbFirst);
    auto theirs = std::make_unique<TiffEncoder>(page, c.scheme.format, c.order.lsbFirst);
    std::vector<uint8_t> again;
    if (ours->Encode(&again) != FAX_OK || again != c.coded) {
        std::fprintf(stderr, "%s: our encoder is not repeatable\n", c.name.c_str());
        return false;
    }
    if (!theirs->Encode() || !theirs->ReadsBack()) {
        std::fprintf(stderr, "%s: libtiff's stream does not read back as the page\n", c.name.c_str());
        return false;
    }
    OurEncoder* o = ours.get();
    TiffEncoder* t = theirs.get();
    c.ours = [o] { return o->Encode() == FAX_OK; };
    c.libtiff = [t] { return t->Encode(); };
    ourEncoders.push_back(std::move(ours));
    tiffEncoders.push_back(std::move(theirs));
    return true;
}

}  // namespace
}  // namespace rawfax::bench

int main(int argc, char** argv) {
    using namespace rawfax::bench;
    int rounds = 7;
    int times = 10;
    std::string filter;
    std::string once;
    std::string pbmDirectory;
    bool memory = true;
    bool coded = false;    // with --once: write the case's coded stream to stdout instead
    bool pageOut = false;  // with --once: write the case's page to stdout as PBM instead
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg.rfind("--filter=", 0) == 0) filter = arg.substr(9);
        else if (arg.rfind("--once=", 0) == 0) once = arg.substr(7);
        else if (arg.rfind("--times=", 0) == 0) times = std::max(1, std::atoi(arg.c_str() + 8));
        else if (arg == "--no-memory") memory = false;
        else if (arg == "--byte-wise") rawfax::SetFastDecodingOff(true);
        else if (arg == "--coded") coded = true;
        else if (arg == "--page") pageOut = true;
        else if (arg.rfind("--pbm-dir=", 0) == 0) pbmDirectory = arg.substr(10);
        else {
            std::fprintf(stderr,
                         "usage: %s [--rounds=N] [--filter=TEXT] [--no-memory] [--once=CASE --times=N] "
                         "[--pbm-dir=DIR] [--byte-wise] [--once=CASE --coded|--page]\n",
                         argv[0]);
            return 2;
        }
    }

    std::vector<std::unique_ptr<Page>> pages;
    pages.push_back(std::make_unique<Page>(TextPage()));
    if (pages.back()->pixels() == 0) {
        std::fprintf(stderr, "cannot read the text page from %s\n", RAWFAX_BENCH_DATA_DIR);
        return 1;
    }
    // For --once, only the page it codes.
    const auto wanted = [&once](const char* name) {
        return once.empty() || once.find(std::string("/") + name + "/") != std::string::npos;
    };
    if (wanted("text300")) pages.push_back(std::make_unique<Page>(Text300Page(*pages[0])));
    if (wanted("sparse")) pages.push_back(std::make_unique<Page>(SparsePage(*pages[0])));
    if (wanted("halftone")) pages.push_back(std::make_unique<Page>(HalftonePage(1728, 2156)));
    if (wanted("noise")) pages.push_back(std::make_unique<Page>(NoisePage(1728, 2156)));
    // The eight CCITT test documents, as PBM files ccitt1.pbm to ccitt8.pbm.
    for (int i = 1; i <= 8 && !pbmDirectory.empty(); ++i) {
        const std::string name = "ccitt" + std::to_string(i);
        if (!wanted(name.c_str())) continue;
        auto page = std::make_unique<Page>(PbmPage(pbmDirectory + "/" + name + ".pbm", name));
        if (page->pixels() == 0) {
            std::fprintf(stderr, "cannot read %s/%s.pbm\n", pbmDirectory.c_str(), name.c_str());
            return 1;
        }
        pages.push_back(std::move(page));
    }

    std::vector<Case> cases;
    // decode: Q_LoadRawFax; decode-ex: Q_LoadRawFaxEx in the scheme's usual
    // framing; decode-rle: MH as CCITT RLE, against libtiff's; decode-noeol:
    // MH without EOLs or alignment, against libtiff's CCITT RLE of the page.
    const std::pair<const char*, Framing> kinds[] = {{"decode", Framing::Raw},
                                                     {"decode-ex", Framing::Usual},
                                                     {"decode-rle", Framing::Rle},
                                                     {"decode-noeol", Framing::NoEols},
                                                     {"encode", Framing::Raw}};
    for (const auto& [kind, framing] : kinds)
        for (const auto& page : pages)
            for (const Scheme& scheme : Schemes())
                for (const BitOrder& order : BitOrders()) {
                    Case c;
                    const bool encode = std::strcmp(kind, "encode") == 0;
                    const bool withoutEols = framing == Framing::Rle || framing == Framing::NoEols;
                    if (withoutEols && scheme.format != FORMAT_FAX_G3_1D) continue;
                    c.name = std::string(kind) + "/" + scheme.name + "/" + page->name + "/" + order.name;
                    if (!once.empty() ? c.name != once : c.name.find(filter) == std::string::npos) continue;
                    c.page = page.get();
                    c.scheme = scheme;
                    c.order = order;
                    c.encode = encode;
                    c.framing = framing;
                    if (OurEncoder(*page, scheme.format, order.lsbFirst).Encode(&c.coded) != FAX_OK) {
                        std::fprintf(stderr, "cannot encode %s\n", c.name.c_str());
                        return 1;
                    }
                    if (withoutEols) {
                        const auto code = [&](int alignBytes) {
                            return rawfax::test::CodeWithoutEols(page->bits.data(), page->width, page->height,
                                                                 static_cast<size_t>(page->bytesPerRow()),
                                                                 {order.lsbFirst, 0, true, alignBytes});
                        };
                        c.rleCoded = code(1);
                        c.coded = framing == Framing::Rle ? c.rleCoded : code(0);
                    }
                    cases.push_back(std::move(c));
                }
    if (cases.empty()) {
        std::fprintf(stderr, "no case matches\n");
        return 2;
    }

    std::vector<std::unique_ptr<OurDecoder>> ourDecoders;
    std::vector<std::unique_ptr<TiffDecoder>> tiffDecoders;
    std::vector<std::unique_ptr<OurEncoder>> ourEncoders;
    std::vector<std::unique_ptr<TiffEncoder>> tiffEncoders;
    for (Case& c : cases)
        if (!Prepare(c, ourDecoders, tiffDecoders, ourEncoders, tiffEncoders)) return 1;

    if (!once.empty() && (coded || pageOut)) {
        const Case& c = cases[0];
        if (pageOut) std::printf("P4\n%d %d\n", c.page->width, c.page->height);
        const std::vector<uint8_t>& bytes = pageOut ? c.page->bits : c.coded;
        return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
    }
    if (!once.empty()) {
        for (int i = 0; i < times; ++i)
            if (!cases[0].ours()) return 1;
        return 0;
    }

    std::printf("%-28s %10s %10s %8s %10s %10s %10s\n", "case", "ours ms", "libtiff ms", "ratio", "coded KiB",
                "ours KiB", "libtiff KiB");
    for (Case& c : cases) {
        // Enough operations per run for a run of about 20 ms of ours.
        const double single = TimeOf(c.ours, 1);
        const int perRun = std::max(1, std::min(200, static_cast<int>(20.0 / std::max(single, 0.01))));
        std::vector<double> ours, libtiff, ratios;
        for (int r = 0; r < rounds; ++r) {
            double o, t;
            if (r % 2 == 0) {
                o = TimeOf(c.ours, perRun);
                t = TimeOf(c.libtiff, perRun);
            } else {
                t = TimeOf(c.libtiff, perRun);
                o = TimeOf(c.ours, perRun);
            }
            ours.push_back(o);
            libtiff.push_back(t);
            ratios.push_back(o / t);
        }
        const long oursKb = memory ? PeakKb(c.ours) : -1;
        const long libtiffKb = memory ? PeakKb(c.libtiff) : -1;
        std::printf("%-28s %10.3f %10.3f %8.3f %10.1f %10ld %10ld\n", c.name.c_str(), Median(ours), Median(libtiff),
                    Median(ratios), static_cast<double>(c.coded.size()) / 1024.0, oursKb, libtiffKb);
        std::fflush(stdout);
    }
    return 0;
}
