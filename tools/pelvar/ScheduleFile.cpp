/*
 * Turns the text of a schedule into a checked list of segments, or throws UsageError naming the
 * source and, for a bad line, its number. ReadScheduleFile loads the file under a size limit and
 * hands the text to ParseSchedule, which takes one segment per line. The two number parsers report
 * failure by returning false, so that the caller can word the message for the field at hand.
 */
#include "ScheduleFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "ToolError.h"

namespace pelvar_tool {

namespace {

// A schedule is copied into the engine; a few million segments would already be absurd.
constexpr size_t kMaxSegments = 1000000;
// The file is read whole before it is parsed: a limit keeps a wrong name (/dev/zero, a big
// audio file) from taking all memory. Room for kMaxSegments short lines.
constexpr size_t kMaxScheduleBytes = size_t{32} << 20;

// strtoll sets errno on overflow but never clears it, hence the reset. Empty text needs its own
// test, since it leaves end on the terminator and would pass as 0; "12.5" stops at the point and
// fails. The bounds are -1073741824 and 1073741823, so two accepted values sum to at most
// 2147483646.
bool ParseWholeSeconds(const std::string& text, int32_t* value) {
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0) return false;
    if (parsed < std::numeric_limits<int32_t>::min() / 2 ||
        parsed > std::numeric_limits<int32_t>::max() / 2)
        return false;  // begin + end is formed in 32 bits by the engine
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseLevel(const std::string& text, float* value) {
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // strtod also accepts "nan" and "inf". NaN has to be stopped here, because the caller's range
    // test compares with < and >, which are both false for it.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
    *value = static_cast<float>(parsed);
    return true;
}

}  // namespace

std::vector<ScheduleSegment> ParseSchedule(const std::string& text, const std::string& name) {
    std::vector<ScheduleSegment> segments;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        const std::string where = "schedule '" + name + "' line " + std::to_string(lineNumber);
        const size_t hash = line.find('#');
        // Cutting at the '#' before splitting allows a comment after the fields as well as on a
        // line of its own.
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word) fields.push_back(word);
        if (fields.empty()) continue;
        if (fields.size() != 4)
            throw UsageError(where + ": expected four fields 'begin end length level', found " +
                             std::to_string(fields.size()));
        ScheduleSegment segment{};
        if (!ParseWholeSeconds(fields[0], &segment.begin))
            throw UsageError(where + ": begin must be whole seconds, not '" + fields[0] + "'");
        if (!ParseWholeSeconds(fields[1], &segment.end))
            throw UsageError(where + ": end must be whole seconds, not '" + fields[1] + "'");
        if (!ParseWholeSeconds(fields[2], &segment.length) || segment.length <= 0)
            throw UsageError(where + ": length must be a positive number of whole seconds, not '" +
                             fields[2] + "'");
        if (!ParseLevel(fields[3], &segment.level) || segment.level < 0.0f || segment.level > 1.0f)
            throw UsageError(where + ": level must be a number from 0 to 1, not '" + fields[3] +
                             "'");
        // The test below compares begin + end, twice the centre, so no half second is lost: after
        // "0 10", "2 8" also sums to 10 and is refused, while "2 9" gives 11 and passes although
        // the two overlap.
        if (segment.end <= segment.begin) throw UsageError(where + ": end must come after begin");
        // The engine interpolates between consecutive centres and divides by their distance.
        if (!segments.empty() &&
            static_cast<int64_t>(segment.begin) + segment.end <=
                static_cast<int64_t>(segments.back().begin) + segments.back().end)
            throw UsageError(where + ": segments must be in time order (this centre is not " +
                             "after the previous one)");
        if (segments.size() >= kMaxSegments)
            throw UsageError(where + ": more than " + std::to_string(kMaxSegments) + " segments");
        segments.push_back(segment);
    }
    if (segments.empty()) throw UsageError("schedule '" + name + "' holds no segment");
    return segments;
}

std::vector<ScheduleSegment> ReadScheduleFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw UsageError("cannot read schedule '" + path + "': " + std::strerror(errno));
    // One byte above the limit, so that an oversized file shows in the count without being read to
    // its end. A shorter file ends the read with eofbit and failbit, which is normal here; hence
    // the test of bad() alone.
    std::string text(kMaxScheduleBytes + 1, '\0');
    file.read(&text[0], static_cast<std::streamsize>(text.size()));
    if (file.bad()) throw UsageError("cannot read schedule '" + path + "'");
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxScheduleBytes)
        throw UsageError("schedule '" + path + "' is larger than " +
                         std::to_string(kMaxScheduleBytes >> 20) + " MiB: not a schedule file?");
    return ParseSchedule(text, path);
}

}  // namespace pelvar_tool
