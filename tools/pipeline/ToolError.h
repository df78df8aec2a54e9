// The one way the tool reports a failure: an exception carrying the exit status and a one-line
// message. main() prints the message and exits with the status; everything between only cleans
// up (temporary files remove themselves when their owner unwinds).
#ifndef PELVAR_TOOLS_TOOLERROR_H
#define PELVAR_TOOLS_TOOLERROR_H

#include <stdexcept>
#include <string>

namespace pelvar_tool {

constexpr int kExitUsage = 2;  // bad command line, bad option value, unusable schedule file
constexpr int kExitIo = 1;     // missing or unreadable input, unsupported format, unwritable output

class ToolError : public std::runtime_error {
public:
    ToolError(int exitStatus, const std::string& message)
        : std::runtime_error(message), status(exitStatus) {}
    int Status() const { return status; }

private:
    int status;
};

inline ToolError UsageError(const std::string& message) {
    return ToolError(kExitUsage, message);
}
inline ToolError IoError(const std::string& message) {
    return ToolError(kExitIo, message);
}

}  // namespace pelvar_tool

#endif
