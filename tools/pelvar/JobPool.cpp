/*
 * Hands out job numbers to threads through one shared atomic counter, the calling thread being
 * worker 0, and counts the usable processors.
 */
#include "JobPool.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace pelvar_tool {

void RunJobs(int count, int threads, const volatile int32_t* stop,
             const std::function<void(int index, int worker)>& job) {
    std::atomic<int> next{0};
    auto work = [&](int worker) {
        for (;;) {
            if (stop && *stop) return;
            const int index = next.fetch_add(1);
            if (index >= count) return;
            job(index, worker);
        }
    };
    // No more workers than jobs: 8 threads for 3 jobs give 3. With no jobs the caller alone looks
    // and returns.
    const int workers = std::max(1, std::min(threads, count));
    std::vector<std::thread> pool;
    for (int w = 1; w < workers; ++w) pool.emplace_back(work, w);
    work(0);
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& thread : pool) thread.join();
}

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace pelvar_tool
