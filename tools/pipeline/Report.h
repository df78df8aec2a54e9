// The report of a batch: one row per input, as CSV or JSON by the file's extension, written
// atomically so that a reader never sees half a report.
#ifndef PELVAR_TOOLS_REPORT_H
#define PELVAR_TOOLS_REPORT_H

#include <string>

#include "pelvar/pelvar_files.h"

namespace pelvar_tool {

enum class ReportKind { kNone, kCsv, kJson };

// By the extension, any case; kNone for any other name.
ReportKind ReportKindOf(const std::string& path);

// Throws ToolError: usage for a name that is neither .csv nor .json, I/O when it cannot write.
void WriteReport(const std::string& path, const pelvar_files_record* records, size_t count);

}  // namespace pelvar_tool

#endif
