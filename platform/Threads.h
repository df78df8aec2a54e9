// The smallest thread layer the library needs: start a worker running a plain function with one
// argument, then wait for it and release it. Only the FFT's long transforms use it; nothing on
// the audio path starts threads. POSIX threads everywhere except Windows, which gets native
// threads with default attributes.
#ifndef PELVAR_PLATFORM_THREADS_H
#define PELVAR_PLATFORM_THREADS_H

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace pelvar {

// One worker thread. Start() and Join() are called by the same owner thread; the object must
// outlive the worker (it holds the routine and its argument until the worker has read them).
// Destroying a started worker joins it first, so no thread is ever left behind.
class WorkerThread {
public:
    using Routine = void (*)(void*);

    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs routine(argument) on a new thread. False when the system refuses the thread (or
    // this worker is already running); nothing was started then.
    bool Start(Routine routine, void* argument);

    // Waits without a time limit for the worker to finish and releases it. No effect when
    // nothing is running.
    void Join();

    bool IsRunning() const { return running; }

private:
    friend struct WorkerThreadEntry;

    Routine routine = nullptr;
    void* argument = nullptr;
    bool running = false;
#if defined(_WIN32)
    void* handle = nullptr;
#else
    pthread_t thread{};
#endif
};

// Test hook: the next `count` calls of WorkerThread::Start fail as if the system had refused
// the thread, so the callers' fallback paths can be exercised. Internal (not exported from the
// shared library); nothing outside the tests calls it.
void FailNextThreadStartsForTesting(int32_t count);

}  // namespace pelvar

#endif
