/*
 * Rewrites a page counter in place on standard error and erases it before other output. The
 * display state is shared by all threads under one lock, which ShowProgress and EndProgress take
 * before they call the helpers; the quiet flag is atomic and needs no lock. The first progress
 * call fixes the settings and starts the clock.
 */
#include "tools/common/progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace rawfax::tool {
namespace {

using Clock = std::chrono::steady_clock;

struct ProgressState {
    std::mutex lock;
    bool decided = false;
    bool enabled = false;
    bool forced = false;
    bool shown = false;  // a line is on the terminal now
    Clock::time_point start;
    Clock::time_point last;
};

std::atomic<bool> quiet{false};

ProgressState& State() {
    static ProgressState* state = new ProgressState();  // outlives every thread's last message
    return *state;
}

void Decide(ProgressState& s) {
    if (s.decided) return;
    s.decided = true;
    // The half-second delay counts from the first progress call, not from the start of the
    // process.
    s.start = Clock::now();
    const char* setting = std::getenv("RAWFAX_PROGRESS");
    if (setting != nullptr && std::strcmp(setting, "1") == 0) {
        s.enabled = s.forced = true;
    } else if (setting != nullptr && std::strcmp(setting, "0") == 0) {
        s.enabled = false;
    } else {
        s.enabled = ::isatty(STDERR_FILENO) == 1;
    }
}

void Clear(ProgressState& s) {
    if (!s.shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    s.shown = false;
}

}  // namespace

void SetQuiet(bool q) { quiet.store(q); }
bool Quiet() { return quiet.load(); }

void ShowProgress(uint32_t done, uint32_t total) {
    ProgressState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Decide(s);
    if (!s.enabled || Quiet() || total < 2) return;
    const Clock::time_point now = Clock::now();
    const bool last = done >= total;
    if (!s.forced) {
        if (now - s.start < std::chrono::milliseconds(500)) return;
        // The last page skips this limit, so the line ends on the full count, but not the wait
        // above: a last page 300 ms after the first call shows nothing.
        if (s.shown && !last && now - s.last < std::chrono::milliseconds(100)) return;
    }
    s.last = now;
    // shown stays false on this path, so Clear puts no escape codes into a log.
    if (s.forced && !::isatty(STDERR_FILENO)) {
        // Not a terminal: one line a page, nothing to rewrite.
        std::fprintf(stderr, "rawfax: page %u/%u\n", done, total);
        return;
    }
    std::fprintf(stderr, "\rrawfax: page %u/%u", done, total);
    std::fflush(stderr);
    s.shown = true;
}

void EndProgress() {
    ProgressState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Clear(s);
}

}  // namespace rawfax::tool
