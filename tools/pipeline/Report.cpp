/*
 * Turns batch records into CSV or JSON text and puts that text on disk. WriteReport picks the
 * format from the path, lets Render build the whole report in memory, then writes and syncs it
 * through an AtomicFile that is committed last. Render formats each record into a row of
 * ready-made strings with the small helpers above it, then joins them by the rules of the chosen
 * format. The helpers hold no state, so a failure before the commit leaves nothing to undo but the
 * file.
 */
#include "Report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AtomicFile.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

// Used as both the CSV header and the JSON keys. The order must match the `fields` array in
// Render, which is paired with it by index.
const char* const kColumns[] = {"input",
                                "output",
                                "status",
                                "message",
                                "duration_seconds",
                                "rate_hz",
                                "channels",
                                "processing_seconds"};

const char* StatusName(int32_t status) {
    switch (status) {
        case PELVAR_FILES_RECORD_OK:
            return "ok";
        case PELVAR_FILES_RECORD_SKIPPED:
            return "skipped";
        default:
            return "failed";
    }
}

std::string Text(const char* text) {
    return text ? text : "";
}

// A field is quoted when it holds a separator, a quote or a line break; quotes are doubled.
std::string CsvField(const std::string& text) {
    // Plain text passes unchanged, while a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned so that UTF-8 bytes from 0x80 up are copied as they are; as negative chars
    // they would fall under the control character test below.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Seconds with millisecond precision; unknown (negative) is an empty CSV field or JSON null.
std::string Seconds(double seconds, bool isJson) {
    // Written as a negated comparison so that NaN also counts as unknown. Zero is known and gives
    // "0.000".
    if (!(seconds >= 0.0)) return isJson ? "null" : "";
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", seconds);
    return text;
}

std::string Count(int32_t value, bool isJson) {
    // Zero counts as unknown here, unlike in Seconds, since no real rate or channel count is 0.
    if (value <= 0) return isJson ? "null" : "";
    return std::to_string(value);
}

std::string Render(ReportKind kind, const pelvar_files_record* records, size_t count) {
    const bool isJson = kind == ReportKind::kJson;
    std::string out;
    if (!isJson) {
        for (size_t c = 0; c < sizeof(kColumns) / sizeof(kColumns[0]); ++c)
            out += (c ? "," : "") + std::string(kColumns[c]);
        out += "\n";
    } else {
        out += "[";
    }
    for (size_t i = 0; i < count; ++i) {
        const pelvar_files_record& record = records[i];
        // Each entry is already in its final form, quotes included, so numbers and null stay
        // unquoted in JSON. Status names go into CSV as they are, having nothing to quote.
        const std::string fields[] = {
            isJson ? JsonString(Text(record.input)) : CsvField(Text(record.input)),
            isJson ? JsonString(Text(record.output)) : CsvField(Text(record.output)),
            isJson ? JsonString(StatusName(record.status)) : StatusName(record.status),
            isJson ? JsonString(Text(record.message)) : CsvField(Text(record.message)),
            Seconds(record.duration_seconds, isJson),
            Count(record.rate_hz, isJson),
            Count(record.channels, isJson),
            Seconds(record.processing_seconds, isJson),
        };
        if (isJson) {
            out += i ? ",\n  {" : "\n  {";
            for (size_t c = 0; c < sizeof(fields) / sizeof(fields[0]); ++c)
                out += (c ? ", " : "") + JsonString(kColumns[c]) + ": " + fields[c];
            out += "}";
        } else {
            for (size_t c = 0; c < sizeof(fields) / sizeof(fields[0]); ++c)
                out += (c ? "," : "") + fields[c];
            out += "\n";
        }
    }
    // With no records the output is "[]" on one line.
    if (isJson) out += count ? "\n]\n" : "]\n";
    return out;
}

}  // namespace

ReportKind ReportKindOf(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    // A dot followed by a slash belongs to a directory: "runs.csv/report" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return ReportKind::kNone;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "csv") return ReportKind::kCsv;
    if (extension == "json") return ReportKind::kJson;
    return ReportKind::kNone;
}

void WriteReport(const std::string& path, const pelvar_files_record* records, size_t count) {
    const ReportKind kind = ReportKindOf(path);
    if (kind == ReportKind::kNone)
        throw UsageError("the report '" + path + "' must end in .csv or .json");
    // Rendered before the file is opened, so running out of memory here touches nothing on disk.
    const std::string text = Render(kind, records, count);
    AtomicFile file(path);
    const int fd = file.TakeDescriptor();
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text; the loop goes on from `done`, and an interrupted
        // call is simply repeated.
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // Saved first because close may change errno.
            const int error = errno;
            close(fd);
            throw IoError("cannot write '" + path + "': " + std::strerror(error));
        }
        done += static_cast<size_t>(wrote);
    }
    // Synced before the commit, so the report's contents reach the disk before it is put in place.
    const bool isSynced = fsync(fd) == 0;
    if (close(fd) != 0 || !isSynced)
        throw IoError("cannot write '" + path + "': " + std::strerror(errno));
    file.Commit();
}

}  // namespace pelvar_tool
