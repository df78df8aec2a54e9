#include "AtomicFile.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "JobControl.h"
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

// The process's file-creation mask, read once when the library is loaded: reading it means
// setting it, and doing that while other threads create files (a batch's jobs) would give their
// files and folders the wrong permissions, or leave the process with the wrong mask.
mode_t ReadCreationMask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}
const mode_t processCreationMask = ReadCreationMask();

}  // namespace

AtomicFile::AtomicFile(const std::string& finalPath) : path(finalPath) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw IoError("cannot write '" + path + "': it is a directory");
    const size_t slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) throw IoError("cannot write '" + path + "': no file name");
    std::string pattern = directory + "." + base + ".XXXXXX";
    fd = mkstemp(&pattern[0]);
    if (fd < 0) throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    tempPath = pattern;
    // mkstemp makes the file private; the finished file gets the usual permissions.
    fchmod(fd, 0666 & ~processCreationMask);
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
    if (rename(tempPath.c_str(), path.c_str()) != 0)
        throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    isCommitted = true;
    Unregister(slot);
}

}  // namespace pelvar_tool
