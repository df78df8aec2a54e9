// A file that appears under its name only when complete: it is written to a temporary file in
// the same directory (so the final rename stays on one file system and is atomic) and renamed
// by Commit(). Until then the temporary file is removed when the object is destroyed, and also
// when the process is stopped by SIGINT, SIGTERM or SIGHUP.
#ifndef PELVAR_TOOLS_ATOMICFILE_H
#define PELVAR_TOOLS_ATOMICFILE_H

#include <string>

namespace pelvar_tool {

class AtomicFile {
public:
    // Throws ToolError (I/O) when the directory cannot take a new file or `path` is a directory.
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Hands the open descriptor of the temporary file to the caller, who closes it.
    int TakeDescriptor();
    const std::string& Path() const { return path; }
    // Renames the temporary file to the final name. Throws ToolError (I/O) on failure.
    void Commit();

private:
    std::string path;
    std::string tempPath;
    int fd = -1;
    int slot = -1;  // entry in the signal handler's list
    bool isCommitted = false;
};

}  // namespace pelvar_tool

#endif
