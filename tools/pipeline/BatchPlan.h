// Which input file goes to which output file in a batch; see pelvar_files_plan_create() in
// include/pelvar/pelvar_files.h for the rules. Planning reads folder listings only, never a
// file's contents, and refuses a batch that would overwrite its own inputs or write one output
// twice before anything runs.
#ifndef PELVAR_TOOLS_BATCHPLAN_H
#define PELVAR_TOOLS_BATCHPLAN_H

#include <string>
#include <vector>

namespace pelvar_tool {

struct PlannedFile {
    std::string inputPath;
    std::string outputPath;
};

struct BatchPlan {
    std::vector<PlannedFile> files;
    int ignored = 0;  // files in input folders that are not audio files
};

// Throws ToolError (usage) listing the inputs whose outputs collide, outputs that are inputs,
// or naming a format without a writer.
BatchPlan PlanBatch(const std::vector<std::string>& inputs, const std::string& outputDir,
                    const std::string& format);

// Whether a file name's extension (any case) names a format libsndfile reads and writes.
bool HasAudioExtension(const std::string& name);

}  // namespace pelvar_tool

#endif
