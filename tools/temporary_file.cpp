#include "tools/temporary_file.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rawfax::tool {

namespace {

// The handler may run at any point of the program, so it only reads paths
// that are complete before they are published, and frees nothing: a slot is
// emptied before its path is freed.
// A slot for each temporary file alive at once: the page pipeline keeps one
// a worker thread, and an output file a page until the last is written.
constexpr int kSignalSlots = 4096;
std::atomic<char*> signalSlots[kSignalSlots];
static_assert(std::atomic<char*>::is_always_lock_free, "the signal handler needs lock-free slots");

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemoveTemporaryFilesAndDie(int sig) {
    for (std::atomic<char*>& slot : signalSlots) {
        const char* path = slot.load();
        if (path != nullptr) ::unlink(path);
    }
    // Ends the process as the signal would have, for the parent to see.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void InstallHandlers() {
    for (int sig : kCleanupSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFilesAndDie;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        ::sigaction(sig, &action, nullptr);
    }
}

// Once, whichever thread comes first.
void InstallSignalCleanup() {
    static const bool installed = (InstallHandlers(), true);
    (void)installed;
}

}  // namespace

void RemoveOnSignal(const std::string& path) {
    InstallSignalCleanup();
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    for (std::atomic<char*>& slot : signalSlots) {
        char* expected = nullptr;
        if (slot.compare_exchange_strong(expected, copy)) return;
    }
    // Past the slots, the file is still removed on a normal exit.
    delete[] copy;
}

void KeepOnSignal(const std::string& path) {
    for (std::atomic<char*>& slot : signalSlots) {
        char* held = slot.load();
        if (held != nullptr && path == held && slot.compare_exchange_strong(held, nullptr)) {
            delete[] held;
            return;
        }
    }
}

int CreateRemovedOnSignal(std::string& pattern) {
    InstallSignalCleanup();
    sigset_t cleanup, previous;
    sigemptyset(&cleanup);
    for (int sig : kCleanupSignals) sigaddset(&cleanup, sig);
    pthread_sigmask(SIG_BLOCK, &cleanup, &previous);
    const int fd = mkstemp(pattern.data());
    const int saved = errno;
    if (fd >= 0) RemoveOnSignal(pattern);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return fd;
}

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

TemporaryFile::~TemporaryFile() {
    if (path_.empty()) return;
    std::remove(path_.c_str());
    KeepOnSignal(path_);
}

bool TemporaryFile::Create(std::string& error) {
    std::string pattern = TemporaryFolder() + "/rawfax-XXXXXX";
    const int fd = CreateRemovedOnSignal(pattern);
    if (fd < 0) {
        error = TemporaryFolder() + ": cannot create a temporary file: " + std::strerror(errno);
        return false;
    }
    close(fd);
    path_ = pattern;
    return true;
}

}  // namespace rawfax::tool
