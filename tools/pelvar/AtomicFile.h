// A file that appears under its name only when complete: it is written to a temporary file in
// the same directory (so the final rename stays on one file system and is atomic) and renamed
// by Commit(). Until then the temporary file is removed when the object is destroyed, and also
// when the process is stopped by SIGINT, SIGTERM or SIGHUP. A write beyond the file-size limit
// fails like any other write (SIGXFSZ is ignored), so it too leaves nothing behind.
//
// Only regular files are replaced: a directory, device, FIFO or socket under the name is
// refused. A replaced file keeps its permission bits and, where the process may set them, its
// owner and group. A symbolic link is written through: its target is replaced, the link stays.
#ifndef PELVAR_TOOLS_ATOMICFILE_H
#define PELVAR_TOOLS_ATOMICFILE_H

#include <string>

namespace pelvar_tool {

class AtomicFile {
public:
    // Throws ToolError (I/O) when `path` names something other than a regular file, or its
    // directory cannot take a new file.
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
    std::string path;    // as the user gave it, for messages
    std::string target;  // what is replaced: `path`, or the file a symbolic link points to
    std::string tempPath;
    int fd = -1;
    int slot = -1;  // entry in the signal handler's list
    bool isCommitted = false;
};

}  // namespace pelvar_tool

#endif
