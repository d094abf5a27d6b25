// Decode and encode throughput per scheme and page: ours through
// Q_LoadRawFax and Q_SaveRawFax, libtiff's through TIFFReadEncodedStrip and
// TIFFWriteEncodedStrip on the same coded data. Each iteration is one page;
// the counters give pages and pixels per second.
//
// Every stream is checked once before it is timed: our decode and libtiff's
// must both give back the page exactly.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/codecs.h"
#include "bench/pages.h"
#include "rawfax/rawfax.h"

namespace rawfax::bench {
namespace {

void SetRates(benchmark::State& state, const Page& page) {
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * page.pixels(),
                                                    benchmark::Counter::kIsRate);
}

struct Case {
    const Page* page;
    Scheme scheme;
    std::vector<uint8_t> coded;  // our coding of the page
};

void OursDecode(benchmark::State& state, const Case* c) {
    OurDecoder decoder(c->coded, c->scheme.format, c->page->width, c->page->height);
    if (decoder.Decode() != FAX_OK || decoder.out() != c->page->bits) {
        state.SkipWithError("our decode differs from the page");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decoder.Decode());
    state.counters["coded bytes"] = static_cast<double>(c->coded.size());
    SetRates(state, *c->page);
}

void LibtiffDecode(benchmark::State& state, const Case* c) {
    TiffDecoder decoder(c->coded, c->scheme.format, c->page->width, c->page->height);
    if (!decoder.Decode() || decoder.out() != c->page->bits) {
        state.SkipWithError("libtiff's decode differs from the page");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(decoder.Decode());
    state.counters["coded bytes"] = static_cast<double>(c->coded.size());
    SetRates(state, *c->page);
}

void OursEncode(benchmark::State& state, const Case* c) {
    OurEncoder encoder(*c->page, c->scheme.format);
    for (auto _ : state) benchmark::DoNotOptimize(encoder.Encode());
    SetRates(state, *c->page);
}

void LibtiffEncode(benchmark::State& state, const Case* c) {
    TiffEncoder encoder(*c->page, c->scheme.format);
    if (!encoder.Encode()) {
        state.SkipWithError("libtiff cannot encode the page");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(encoder.Encode());
    SetRates(state, *c->page);
}

}  // namespace
}  // namespace rawfax::bench

int main(int argc, char** argv) {
    using namespace rawfax::bench;
    std::vector<std::unique_ptr<Page>> pages;
    pages.push_back(std::make_unique<Page>(TextPage()));
    if (pages.back()->pixels() == 0) {
        std::fprintf(stderr, "cannot read the text page from %s\n", RAWFAX_BENCH_DATA_DIR);
        return 1;
    }
    pages.push_back(std::make_unique<Page>(HalftonePage(1728, 2156)));

    std::vector<std::unique_ptr<Case>> cases;
    for (const auto& page : pages)
        for (const Scheme& scheme : Schemes()) {
            auto c = std::make_unique<Case>(Case{page.get(), scheme, {}});
            if (OurEncoder(*page, scheme.format).Encode(&c->coded) != FAX_OK) {
                std::fprintf(stderr, "cannot encode %s as %s\n", page->name.c_str(), scheme.name);
                return 1;
            }
            cases.push_back(std::move(c));
        }

    for (const auto& c : cases) {
        const std::string tail = std::string("/") + c->scheme.name + "/" + c->page->name;
        benchmark::RegisterBenchmark(("decode" + tail + "/rawfax").c_str(), OursDecode, c.get());
        benchmark::RegisterBenchmark(("decode" + tail + "/libtiff").c_str(), LibtiffDecode, c.get());
    }
    for (const auto& c : cases) {
        const std::string tail = std::string("/") + c->scheme.name + "/" + c->page->name;
        benchmark::RegisterBenchmark(("encode" + tail + "/rawfax").c_str(), OursEncode, c.get());
        benchmark::RegisterBenchmark(("encode" + tail + "/libtiff").c_str(), LibtiffEncode, c.get());
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
