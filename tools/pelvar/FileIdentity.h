// Which file a path names, so that two spellings of one file (a symbolic link, a hard link,
// "./x" beside "x") are recognised as the same before anything is written. An existing file is
// known by its device and inode, links followed; a file yet to be made by the directory it will
// be made in and its name there.
#ifndef PELVAR_TOOLS_FILEIDENTITY_H
#define PELVAR_TOOLS_FILEIDENTITY_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace pelvar_tool {

struct FileIdentity {
    bool isKnown = false;  // false when neither the file nor its directory could be looked up
    dev_t device = 0;
    ino_t inode = 0;
    std::string newName;  // empty for an existing file; its name in the directory otherwise
};

FileIdentity IdentityOf(const std::string& path);
bool IsSameFile(const FileIdentity& a, const FileIdentity& b);

// A file the command reads or writes, and what it is to the user ("input", "output"...).
struct FileRole {
    const char* role;
    std::string path;
};

// Throws ToolError (I/O) when two of `files` name the same file. Paths left empty are skipped.
void RequireDistinctFiles(const std::vector<FileRole>& files);

}  // namespace pelvar_tool

#endif
