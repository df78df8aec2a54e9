/*
 * Runs a WorkerThread's routine on a native thread and waits for it. Start stores the routine and
 * argument in the object, then passes the object itself to the new thread, where the
 * WorkerThreadEntry adapter reads them back. The running flag is set only after the system accepts
 * the thread, so a failed Start leaves Join nothing to wait for.
 */
#include "platform/Threads.h"

#include <atomic>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace pelvar {

namespace {

std::atomic<int32_t> injectedStartFailures{0};

// Consumes one injected failure if any is pending.
bool TakeInjectedFailure() {
    int32_t pending = injectedStartFailures.load();
    // A failed exchange reloads pending, so the loop tests the current count again; with one
    // failure left, two racing starts cannot both take it.
    while (pending > 0) {
        if (injectedStartFailures.compare_exchange_weak(pending, pending - 1)) return true;
    }
    return false;
}

}  // namespace

// The system's thread entry signatures differ from Routine; these adapters run the stored
// routine on the new thread.
struct WorkerThreadEntry {
#if defined(_WIN32)
    static DWORD WINAPI Run(LPVOID self) {
        const WorkerThread* worker = static_cast<const WorkerThread*>(self);
        worker->routine(worker->argument);
        return 0;
    }
#else
    static void* Run(void* self) {
        const WorkerThread* worker = static_cast<const WorkerThread*>(self);
        worker->routine(worker->argument);
        return nullptr;
    }
#endif
};

bool WorkerThread::Start(Routine newRoutine, void* newArgument) {
    if (running || newRoutine == nullptr) return false;
    if (TakeInjectedFailure()) return false;
    // Both fields must be set before the thread is created, because it may read them at once.
    routine = newRoutine;
    argument = newArgument;
#if defined(_WIN32)
    HANDLE created = CreateThread(nullptr, 0, &WorkerThreadEntry::Run, this, 0, nullptr);
    if (created == nullptr) return false;
    handle = created;
#else
    if (pthread_create(&thread, nullptr, &WorkerThreadEntry::Run, this) != 0) return false;
#endif
    running = true;
    return true;
}

void WorkerThread::Join() {
    if (!running) return;
#if defined(_WIN32)
    WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle));
    handle = nullptr;
#else
    pthread_join(thread, nullptr);
#endif
    running = false;
}

void FailNextThreadStartsForTesting(int32_t count) {
    // Replaces any count still pending instead of adding to it; zero cancels the rest.
    injectedStartFailures.store(count);
}

}  // namespace pelvar
