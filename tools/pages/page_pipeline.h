// Pages of one document through a pool of threads, handed back in order.
// The calling thread makes the jobs and takes the results; the workers only
// run `work`, each page on its own data, so the module's per-call working
// records never meet. At most threads + a small window of pages are in
// flight, whatever the document's length.
#pragma once

#ifdef __linux__
#include <sched.h>
#endif

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace rawfax::tool {

// One thread a core that the process may run on, the default of -j.
inline unsigned DefaultThreadCount() {
#ifdef __linux__
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

// Runs next(job) until it returns false, work(job, result, worker) for each
// job on up to `threads` threads (worker: which one, from 0), and take(result) for each in the order of the
// jobs, on the calling thread. Stops early when next or take return false.
// Returns false when take stopped it; a caller whose next failed keeps its
// own note of that. `work` must not throw; a bad_alloc
// it lets out is taken as `onNoMemory(result)`.
template <typename Job, typename Result, typename Next, typename Work, typename Take, typename NoMemory>
bool RunInOrder(unsigned threads, Next next, Work work, Take take, NoMemory onNoMemory) {
    auto guarded = [&](Job& job, Result& result, unsigned worker) {
        try {
            work(job, result, worker);
        } catch (const std::bad_alloc&) {
            onNoMemory(result);
        }
    };
    if (threads <= 1) {
        for (;;) {
            Job job;
            if (!next(job)) return true;
            Result result;
            guarded(job, result, 0);
            if (!take(result)) return false;
        }
    }
    struct Slot {
        Job job;
        Result result;
        bool started = false;
        bool done = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Slot>> slots;  // in job order; pointers stay put
    bool closing = false;
    const size_t window = threads + 2;

    auto worker = [&](unsigned index) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            Slot* mine = nullptr;
            changed.wait(lock, [&] {
                for (auto& s : slots)
                    if (!s->started) {
                        mine = s.get();
                        return true;
                    }
                return closing;
            });
            if (mine == nullptr) return;
            mine->started = true;
            lock.unlock();
            guarded(mine->job, mine->result, index);
            lock.lock();
            mine->done = true;
            changed.notify_all();
        }
    };
    // Workers start as jobs come, so that a one-page document costs one
    // thread, not one a core.
    std::vector<std::thread> pool;

    auto shutDown = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Pages not yet started are dropped; running ones finish first.
            for (auto it = slots.begin(); it != slots.end();)
                it = (*it)->started ? it + 1 : slots.erase(it);
            closing = true;
            changed.notify_all();
        }
        for (auto& t : pool) t.join();
    };
    bool completed = true;
    try {
        bool exhausted = false;
        for (;;) {
            // Top the window up; making a job may read input, so outside the lock.
            while (!exhausted) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (slots.size() >= window) break;
                }
                auto slot = std::make_unique<Slot>();
                if (!next(slot->job)) {
                    exhausted = true;
                    break;
                }
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    slots.push_back(std::move(slot));
                    changed.notify_all();
                }
                if (pool.size() < threads) pool.emplace_back(worker, static_cast<unsigned>(pool.size()));
            }
            std::unique_ptr<Slot> front;
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (slots.empty()) break;
                changed.wait(lock, [&] { return slots.front()->done; });
                front = std::move(slots.front());
                slots.pop_front();
            }
            if (!take(front->result)) {
                completed = false;
                break;
            }
        }
    } catch (...) {
        // The workers still use what the caller lent them: they end first.
        shutDown();
        throw;
    }
    shutDown();
    return completed;
}

}  // namespace rawfax::tool
