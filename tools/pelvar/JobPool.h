// Runs jobs 0..count-1 on a fixed number of threads, each thread taking the next job when it is
// done with one, so that long and short files share the cores evenly. Jobs not yet started when
// `stop` goes up are not started.
#ifndef PELVAR_TOOLS_JOBPOOL_H
#define PELVAR_TOOLS_JOBPOOL_H

#include <cstdint>
#include <functional>

namespace pelvar_tool {

// `job(index, worker)` with worker 0..threads-1; returns when every thread has finished.
void RunJobs(int count, int threads, const volatile int32_t* stop,
             const std::function<void(int index, int worker)>& job);

// The number of processors this process may run on (its affinity mask), at least 1.
int UsableCores();

}  // namespace pelvar_tool

#endif
