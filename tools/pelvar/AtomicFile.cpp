#include "AtomicFile.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "ReplaceableFile.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

// Temporary files the signal handler removes: fixed storage, since a handler may not allocate.
constexpr int kMaxPending = 4;
constexpr size_t kMaxPath = 4096;
char pendingPaths[kMaxPending][kMaxPath];
volatile sig_atomic_t pendingUsed[kMaxPending];

extern "C" void RemovePendingAndExit(int signalNumber) {
    for (int i = 0; i < kMaxPending; ++i)
        if (pendingUsed[i]) unlink(pendingPaths[i]);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void InstallHandlersOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = RemovePendingAndExit;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
    // Past the file-size limit the write then fails with EFBIG and is reported and cleaned up
    // like any failed write, instead of the signal ending the process with the file left over.
    signal(SIGXFSZ, SIG_IGN);
}

int RegisterPending(const std::string& tempPath) {
    if (tempPath.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        if (pendingUsed[i]) continue;
        std::memcpy(pendingPaths[i], tempPath.c_str(), tempPath.size() + 1);
        pendingUsed[i] = 1;
        return i;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& finalPath)
    : path(finalPath), target(ReplaceTarget(finalPath)) {
    std::string pattern = TemporaryPattern(target);
    InstallHandlersOnce();
    fd = mkstemp(&pattern[0]);
    if (fd < 0) throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    tempPath = pattern;
    slot = RegisterPending(tempPath);
    InheritAttributes(fd, target);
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
