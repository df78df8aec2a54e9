/*
 * Decides whether two paths name the same file by device and inode instead of spelling, so
 * "a.wav", "./a.wav" and a link to it all match. A file that does not exist yet is identified by
 * its directory and its name in it.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

#include "ToolError.h"

namespace pelvar_tool {

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity identity;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        identity.isKnown = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        return identity;
    }
    const size_t slash = path.find_last_of('/');
    // The slash is kept so that a new "/a.wav" looks up "/" and not an empty path; a bare "a.wav"
    // looks up ".".
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    identity.newName = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!identity.newName.empty() && stat(directory.c_str(), &status) == 0) {
        identity.isKnown = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    }
    return identity;
}

bool IsSameFile(const FileIdentity& a, const FileIdentity& b) {
    // Unknown identities never match. An existing file has an empty newName, which keeps a
    // directory distinct from a new file inside it.
    return a.isKnown && b.isKnown && a.device == b.device && a.inode == b.inode &&
           a.newName == b.newName;
}

void RequireDistinctFiles(const std::vector<FileRole>& files) {
    std::vector<FileIdentity> identities;
    for (const FileRole& file : files) identities.push_back(IdentityOf(file.path));
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (!files[i].path.empty() && !files[j].path.empty() &&
                IsSameFile(identities[i], identities[j]))
                throw IoError(std::string("the ") + files[i].role + " '" + files[i].path +
                              "' and the " + files[j].role + " '" + files[j].path +
                              "' are the same file: nothing was written");
}

}  // namespace pelvar_tool
