#include "ReplaceableFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ToolError.h"

namespace pelvar_tool {

namespace {

constexpr char kTemporarySuffix[] = ".XXXXXX";
constexpr long kFallbackNameMax = 255;  // when the file system does not say

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ReplaceTarget(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return path;  // a new file
    std::string target = path;
    if (S_ISLNK(status.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved)
            throw IoError("cannot write '" + path +
                          "': it is a symbolic link that leads nowhere (" + std::strerror(errno) +
                          ")");
        target = resolved;
        std::free(resolved);
        if (stat(target.c_str(), &status) != 0)
            throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode))
        throw IoError("cannot write '" + path + "': it is " + KindOf(status.st_mode) +
                      ", and only a regular file is replaced");
    return target;
}

std::string TemporaryPattern(const std::string& target) {
    const std::string directory = DirectoryOf(target);
    std::string base = BaseOf(target);
    if (base.empty()) throw IoError("cannot write '" + target + "': no file name");
    long nameMax = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = kFallbackNameMax;
    // "." + base + suffix must fit; a long name gives up its tail, which only the temporary
    // name loses.
    const size_t room = static_cast<size_t>(nameMax) - 1 - (sizeof(kTemporarySuffix) - 1);
    if (base.size() > room) base.resize(room);
    return directory + "." + base + kTemporarySuffix;
}

void InheritAttributes(int fd, const std::string& target) {
    struct stat status {};
    if (stat(target.c_str(), &status) != 0) {
        // mkstemp makes the file private; a new file gets the usual permissions.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        return;
    }
    // Owner first: changing it may clear the set-id bits, which the mode then restores. An
    // ordinary user may still give the file its group when a member of it.
    const bool isOwnerKept = fchown(fd, status.st_uid, status.st_gid) == 0 ||
                             fchown(fd, static_cast<uid_t>(-1), status.st_gid) == 0;
    static_cast<void>(isOwnerKept);  // otherwise the file is the process's own, as a new one
    fchmod(fd, status.st_mode & 07777);
}

}  // namespace pelvar_tool
