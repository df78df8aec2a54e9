/*
 * Turns a mixed list of files and folders into pairs of input and output paths, or throws without
 * returning a plan. PlanBatch() first gathers every input, with SearchFolder() walking the
 * folders, and remembers each one's path relative to the folder it came from, which is then
 * rebuilt under the output folder. Paths are compared in the form Canonical() gives them, so that
 * two spellings of one place count as the same. Which extensions count as audio is found by
 * probing ChooseOutputFormat(), and the answers are kept for the whole process behind a mutex.
 */
#include "BatchPlan.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "AudioFile.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace fs = std::filesystem;

namespace {

// Listed in a refusal at most; the rest are counted.
constexpr size_t kMaxListed = 20;

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for most negative values,
    // which a plain char holds for non-ASCII bytes where it is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string ExtensionOf(const fs::path& path) {
    // extension() keeps the dot: "Take.WAV" gives ".WAV" and so "wav", while "take." gives a lone
    // dot and "take" nothing, both returned as empty.
    const std::string extension = path.extension().string();
    return extension.size() > 1 ? Lower(extension.substr(1)) : "";
}

// The output format chooser falls back to the input's container when the extension names no
// format, so asking it with two different fallbacks tells whether the extension named one; it
// refuses the extensions of formats libsndfile cannot write. Raw sample data names a format
// but cannot be read without being told its layout, so a folder's .raw files are not audio.
bool NamesFormat(const std::string& extension) {
    static std::mutex lock;
    static std::map<std::string, bool> known;
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = known.find(extension);
    if (found != known.end()) return found->second;
    bool isFormat = false;
    if (!extension.empty() && extension != "raw") {
        try {
            const std::string name = "x." + extension;
            // Only the container of the fallback differs: "x.flac" gives FLAC both times and
            // matches, while "x.txt" comes back as WAV and then as AIFF and does not.
            const int viaWav = ChooseOutputFormat(name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2);
            const int viaAiff =
                ChooseOutputFormat(name, SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 48000, 2);
            isFormat = (viaWav & SF_FORMAT_TYPEMASK) == (viaAiff & SF_FORMAT_TYPEMASK);
        } catch (const ToolError&) {
            isFormat = false;
        }
    }
    known.emplace(extension, isFormat);
    return isFormat;
}

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    // weakly_canonical resolves links in the part of the path that exists and accepts a missing
    // rest, which outputs not yet written need.
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path).lexically_normal() : canonical;
}

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size() && i < kMaxListed; ++i) text += "\n  " + lines[i];
    // With 23 lines, 20 are shown and the text ends with "... and 3 more".
    if (lines.size() > kMaxListed)
        text += "\n  ... and " + std::to_string(lines.size() - kMaxListed) + " more";
    return text;
}

struct Found {
    fs::path input;
    fs::path relative;
};

void SearchFolder(const fs::path& folder, const fs::path& outputCanonical,
                  std::vector<Found>& found, int& ignored) {
    std::vector<Found> here;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    if (error) throw IoError("cannot read folder '" + folder.string() + "': " + error.message());
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            throw IoError("cannot read folder '" + folder.string() + "': " + error.message());
        const fs::directory_entry& entry = *it;
        // Kept apart from the listing error: an entry whose status cannot be read tests as neither
        // folder nor regular file, and is skipped without counting as ignored.
        std::error_code statusError;
        if (entry.is_directory(statusError)) {
            // The batch's own output folder (or one of its files' folders) is not input.
            if (Canonical(entry.path()) == outputCanonical) it.disable_recursion_pending();
            continue;
        }
        if (!entry.is_regular_file(statusError)) continue;
        if (!HasAudioExtension(entry.path().filename().string())) {
            ++ignored;
            continue;
        }
        here.push_back({entry.path(), entry.path().lexically_relative(folder)});
    }
    // Sorted per folder, since directory order is unspecified; `found` itself keeps the order in
    // which the inputs were given.
    std::sort(here.begin(), here.end(),
              [](const Found& a, const Found& b) { return a.relative < b.relative; });
    found.insert(found.end(), here.begin(), here.end());
}

}  // namespace

bool HasAudioExtension(const std::string& name) {
    return NamesFormat(ExtensionOf(fs::path(name)));
}

BatchPlan PlanBatch(const std::vector<std::string>& inputs, const std::string& outputDir,
                    const std::string& format) {
    if (outputDir.empty()) throw UsageError("the output folder needs a name");
    std::string extension = Lower(format);
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    // Tests the option as given, so that "." is refused: it becomes an empty extension, which
    // further down means keeping each input's own.
    if (!format.empty() && !NamesFormat(extension))
        throw UsageError("--format: libsndfile has no writer for '" + format + "'");
    const fs::path outputRoot(outputDir);
    const fs::path outputCanonical = Canonical(outputRoot);

    BatchPlan plan;
    std::vector<Found> found;
    for (const std::string& input : inputs) {
        std::error_code error;
        const fs::path path(input);
        if (fs::is_directory(path, error)) {
            SearchFolder(path, outputCanonical, found, plan.ignored);
        } else {
            // A file, or something that is not there: its job reports why it cannot be read.
            found.push_back({path, path.filename()});
        }
    }

    // Complete before any output is checked, because an output may land on an input that comes
    // later in the list.
    std::set<fs::path> inputsCanonical;
    for (const Found& file : found) inputsCanonical.insert(Canonical(file.input));
    std::map<fs::path, std::pair<std::string, std::vector<std::string>>> byOutput;
    std::vector<std::string> overwrites;
    for (const Found& file : found) {
        fs::path relative = file.relative;
        if (!extension.empty()) relative.replace_extension(extension);
        const fs::path output = (outputRoot / relative).lexically_normal();
        const fs::path outputKey = Canonical(output);
        if (inputsCanonical.count(outputKey))
            overwrites.push_back(file.input.string() + " -> " + output.string());
        // One file named twice also ends up here with two sources, as do a.wav and a.aiff when the
        // format is flac: both map to a.flac.
        auto& same = byOutput[outputKey];
        same.first = output.string();
        same.second.push_back(file.input.string());
        plan.files.push_back({file.input.string(), output.string()});
    }
    std::vector<std::string> collisions;
    for (const auto& [key, same] : byOutput) {
        const auto& [output, sources] = same;
        if (sources.size() < 2) continue;
        std::string line = output + " <-";
        for (const std::string& source : sources) line += " " + source;
        collisions.push_back(line);
    }
    if (!collisions.empty())
        throw UsageError("inputs with the same output (rename one, or give a different -o):" +
                         Listed(collisions));
    if (!overwrites.empty())
        throw UsageError("outputs that would replace inputs:" + Listed(overwrites));
    return plan;
}

}  // namespace pelvar_tool
