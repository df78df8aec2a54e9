// The checks and names that make replacing a file safe: what may be replaced (regular files
// only, links followed), a temporary name beside it that the file system accepts, and the
// attributes a replacement inherits.
#ifndef PELVAR_TOOLS_REPLACEABLEFILE_H
#define PELVAR_TOOLS_REPLACEABLEFILE_H

#include <string>

namespace pelvar_tool {

// The file that writing `path` replaces: `path` itself, or the file its symbolic links lead
// to. Throws ToolError (I/O) when that is not a regular file (or does not exist yet), or the
// links lead nowhere.
std::string ReplaceTarget(const std::string& path);

// A mkstemp pattern for a temporary file beside `target`, hidden, named after it and within
// the directory's limit on name length.
std::string TemporaryPattern(const std::string& target);

// Gives the open file `fd` the permissions a new file gets (0666 less the umask), or those of
// `target` when it exists, and the owner and group of `target` as far as the process may.
void InheritAttributes(int fd, const std::string& target);

}  // namespace pelvar_tool

#endif
