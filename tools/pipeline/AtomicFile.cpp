#include "AtomicFile.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "JobControl.h"
#include "ReplaceableFile.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

// Temporary files the signal handler removes: fixed storage, since a handler may not allocate.
constexpr int kMaxPending = 4;
constexpr size_t kMaxPath = 4096;
// A slot is claimed (kClaimed) before its path is written and read by the handler only once
// kPending: jobs on several threads register at once, and a signal may come in between.
constexpr int kFree = 0;
constexpr int kClaimed = 1;
constexpr int kPending = 2;
char pendingPaths[kMaxPending][kMaxPath];
std::atomic<int> pendingUsed[kMaxPending];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

extern "C" void RemovePendingAndExit(int signalNumber) {
    for (int i = 0; i < kMaxPending; ++i)
        if (pendingUsed[i].load() == kPending) unlink(pendingPaths[i]);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void InstallHandlers() {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndExit;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

// Once per process, also when jobs on several threads start together.
void InstallHandlersOnce() {
    static const bool isInstalled = (InstallHandlers(), true);
    static_cast<void>(isInstalled);
}

// Past the file-size limit a write then fails with EFBIG and is reported and cleaned up like
// any failed write, instead of the signal ending the process with the file left over. Also for
// jobs whose host keeps its signals: no host wants that signal to end it mid-file.
void IgnoreFileSizeSignalOnce() {
    static const bool isIgnored = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    static_cast<void>(isIgnored);
}

int RegisterPending(const std::string& tempPath) {
    if (tempPath.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        int expected = kFree;
        if (!pendingUsed[i].compare_exchange_strong(expected, kClaimed)) continue;
        std::memcpy(pendingPaths[i], tempPath.c_str(), tempPath.size() + 1);
        pendingUsed[i].store(kPending);
        return i;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) pendingUsed[slot].store(kFree);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& finalPath)
    : path(finalPath), target(ReplaceTarget(finalPath)) {
    std::string pattern = TemporaryPattern(target);
    fd = mkstemp(&pattern[0]);
    if (fd < 0) throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    tempPath = pattern;
    InheritAttributes(fd, target);
    IgnoreFileSizeSignalOnce();
    // A host that stops its jobs itself keeps its signals, and the jobs' files go by unwinding.
    const bool isCleanedOnSignal = !IsStoppedByHost();
    if (isCleanedOnSignal) InstallHandlersOnce();
    if (isCleanedOnSignal) slot = RegisterPending(tempPath);
}

AtomicFile::~AtomicFile() {
    if (!isCommitted) unlink(tempPath.c_str());
    Unregister(slot);
    if (fd >= 0) close(fd);
}

int AtomicFile::TakeDescriptor() {
    const int taken = fd;
    fd = -1;
    return taken;
}

void AtomicFile::Commit() {
    // Checked again at the last moment: something else may have been put there meanwhile.
    ReplaceTarget(target);
    if (rename(tempPath.c_str(), target.c_str()) != 0)
        throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    isCommitted = true;
    Unregister(slot);
}

}  // namespace pelvar_tool
