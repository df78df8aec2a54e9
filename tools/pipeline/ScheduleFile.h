// Strength schedule files: plain text, one segment per line ("begin end length level"), '#'
// comments, blank lines ignored. See HelpText() for the user's view of the format.
#ifndef PELVAR_TOOLS_SCHEDULEFILE_H
#define PELVAR_TOOLS_SCHEDULEFILE_H

#include <string>
#include <vector>

#include "pelvar/pelvar.h"

namespace pelvar_tool {

// Parses schedule text; `name` only labels the messages. Throws ToolError (usage) naming the
// line for a malformed line, a level outside 0..1, end not after begin, a length that is not
// positive, or a text without any segment.
std::vector<ScheduleSegment> ParseSchedule(const std::string& text, const std::string& name);

// Reads and parses a schedule file. An unreadable file is a usage error too: the file is part of
// what the user asked for on the command line.
std::vector<ScheduleSegment> ReadScheduleFile(const std::string& path);

}  // namespace pelvar_tool

#endif
