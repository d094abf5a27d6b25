#include "tools/common/temporary_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace rawfax::tool {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The folders a signal removes. The handler may run at any point of the
// program, on any thread, so the list only grows, each entry complete
// before it is published, and nothing in it is ever freed: an entry's path
// is cleared when its folder is gone.
struct Folder {
    std::atomic<const char*> path{nullptr};
    Folder* next = nullptr;
};
std::atomic<Folder*> folders{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "the signal handler needs lock-free entries");
// A folder being made and not yet listed, and whether a signal has come: a
// signal waits for the one, and the other stops any folder being made after
// it, so that no folder is made that the handler does not remove.
std::atomic<int> making{0};
std::atomic<bool> dying{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler needs lock-free flags");

// Removes a folder and the files in it (the tool's folders hold no others),
// with system calls alone, as a signal handler may. A worker may still be
// making a file there: the removal is tried again until the folder is gone,
// after which nothing can be made in it.
void RemoveFolder(const char* path) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        alignas(8) char buffer[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode, offset, record length, type, name
                unsigned short length;
                std::memcpy(&length, buffer + at + 16, sizeof length);
                const char* name = buffer + at + 19;
                if (!(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))))
                    ::unlinkat(dir, name, 0);
                at += length;
            }
        }
        ::close(dir);
        if (::rmdir(path) == 0 || errno != ENOTEMPTY) return;
    }
}

extern "C" void RemoveFoldersAndDie(int sig) {
    dying.store(true);
    // The thread making a folder holds the signals off, so it is another
    // one, and lists the folder in a moment: it takes no lock while it does,
    // so waiting for it cannot deadlock. A load that stalls that thread for
    // long must not leave its folder behind; the bound only guards against a
    // thread that never comes back.
    struct timespec start {};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (making.load() != 0) {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec > 10) break;
    }
    for (Folder* f = folders.load(); f != nullptr; f = f->next) {
        const char* path = f->path.load();
        if (path != nullptr) RemoveFolder(path);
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
        action.sa_handler = RemoveFoldersAndDie;
        sigemptyset(&action.sa_mask);
        for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
        ::sigaction(sig, &action, nullptr);
    }
}

// The folders made so far, by the directory they are in ("" for the job's
// own), removed at a normal exit.
struct Folders {
    std::mutex mutex;
    std::map<std::string, Folder*> made;
    ~Folders() {
        for (auto& entry : made) {
            // Removed while still listed, so that a signal coming now removes
            // it too rather than finding it unlisted and leaving it; unlisted
            // before it is freed, so that a later signal finds nothing to read.
            const char* listed = entry.second->path.load();
            if (listed != nullptr) RemoveFolder(listed);
            delete[] entry.second->path.exchange(nullptr);
        }
    }
};

Folders& MadeFolders() {
    static Folders f;
    return f;
}

sigset_t CleanupSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    return set;
}

// The private folder in `directory` ("": the job's, in the temporary
// folder), made and published with the signals held, so that no signal
// finds it made and not yet listed.
bool FolderIn(const std::string& directory, std::string& path) {
    static const bool installed = (InstallHandlers(), true);
    (void)installed;
    Folders& all = MadeFolders();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto found = all.made.find(directory);
    if (found != all.made.end()) {
        path = found->second->path.load();
        return true;
    }
    std::string pattern = directory.empty() ? TemporaryFolder() + "/rawfax-XXXXXX" : directory + "/.rawfax-XXXXXX";
    // Allocated before the folder is made: between making it and listing it
    // nothing may take a lock, since a signal handler waits for that span.
    char* copy = new char[pattern.size() + 1];
    auto* f = new Folder;
    const sigset_t cleanup = CleanupSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &cleanup, &previous);
    making.fetch_add(1);
    const bool made = !dying.load() && ::mkdtemp(pattern.data()) != nullptr;
    const int saved = dying.load() ? EINTR : errno;
    if (made) {
        std::memcpy(copy, pattern.c_str(), pattern.size() + 1);
        f->path.store(copy);
        f->next = folders.load();
        while (!folders.compare_exchange_weak(f->next, f)) {
        }
    }
    making.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (made) {
        all.made[directory] = f;
    } else {
        delete f;
        delete[] copy;
    }
    errno = saved;
    path = made ? pattern : (directory.empty() ? TemporaryFolder() : directory);
    return made;
}

}  // namespace

int CreateTemporary(const std::string& besideDirectory, const std::string& stem, std::string& pattern) {
    std::string folder;
    if (!FolderIn(besideDirectory, folder)) {
        pattern = folder;
        return -1;
    }
    pattern = folder + "/" + stem + "XXXXXX";
    return ::mkstemp(pattern.data());
}

std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

bool TemporaryFile::Create(std::string& error) {
    std::string pattern;
    const int fd = CreateTemporary("", "spool-", pattern);
    if (fd < 0) {
        error = TemporaryFolder() + ": cannot create a temporary file: " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    path_ = pattern;
    return true;
}

HoldSignals::HoldSignals() {
    const sigset_t cleanup = CleanupSet();
    pthread_sigmask(SIG_BLOCK, &cleanup, &previous_);
}

HoldSignals::~HoldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace rawfax::tool
