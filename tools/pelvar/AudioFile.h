// Audio files through libsndfile. Samples cross this interface as floats in 16-bit scale (a
// 16-bit sample s is the float s, full scale is 32768), interleaved by frame, whatever the
// file's own sample format: integer files are read and written through 32-bit integers, so
// 16- and 24-bit samples pass exactly, and float files are scaled by 32768.
#ifndef PELVAR_TOOLS_AUDIOFILE_H
#define PELVAR_TOOLS_AUDIOFILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FloatInput.h"

namespace pelvar_tool {

struct MemoryAccess;

class AudioReader {
public:
    // Throws ToolError (I/O) for a missing, unreadable or unsupported file.
    explicit AudioReader(const std::string& path);
    // Reads a file held in memory (which must outlive the reader); `name` labels the messages.
    AudioReader(const uint8_t* bytes, size_t size, const std::string& name);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int Channels() const { return info.channels; }
    int RateHz() const { return info.samplerate; }
    int Format() const { return info.format; }
    // As the file's header tells it; reading to the end gives the true count.
    int64_t FramesHint() const { return info.frames; }
    // True when FramesHint() is a count the header states exactly (WAV, W64, RF64, AIFF, CAF,
    // AU, FLAC with its total), so that decoding fewer frames means the file is cut short;
    // false where libsndfile estimates it (MP3, Ogg) or the header leaves it open.
    bool HasExactLength() const;
    // Bytes of audio data the header declares beyond the end of the file: > 0 for a truncated
    // container. 0 when complete, and when the header does not say or the input is not a
    // regular file.
    int64_t MissingDataBytes() const { return missingDataBytes; }
    const std::string& Name() const { return path; }

    // Reads up to `frames` frames into `samples` (resized to frames × channels); returns the
    // number read, 0 at the end. Float samples that are not numbers become 0, those beyond full
    // scale are clipped (see FloatInput.h). Throws ToolError (I/O) on a read error.
    size_t Read(std::vector<float>& samples, size_t frames);
    // What Read() has repaired so far.
    const SampleRepairs& Repairs() const { return repairs; }

private:
    friend struct MemoryAccess;
    void Opened();

    std::string path;
    SampleRepairs repairs;
    int64_t missingDataBytes = 0;
    // The in-memory file of the second constructor, and where libsndfile is in it.
    const uint8_t* memoryBytes = nullptr;
    int64_t memorySize = 0;
    int64_t memoryAt = 0;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    bool isFloat = false;
    std::vector<int32_t> integers;
};

class AudioWriter {
public:
    // Writes to the open descriptor `fd` (which it takes over); `name` labels the messages.
    AudioWriter(int fd, const std::string& name, int format, int rateHz, int channels);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Writes `frames` interleaved frames; values beyond full scale are clipped.
    void Write(const float* samples, size_t frames);
    // Completes the file (headers, encoder flush). Throws ToolError (I/O) on failure.
    void Close();

private:
    std::string name;
    int channels;
    SNDFILE* file = nullptr;
    bool isFloat = false;
    int integerBits = 32;
    std::vector<int32_t> integers;
    std::vector<float> floats;
};

// The output's format: major format from OUT's extension, else the input's; sample format the
// input's where the major format takes it, else the nearest one it takes. Throws ToolError (I/O)
// when no sample format of the chosen major format fits the rate and channel count.
int ChooseOutputFormat(const std::string& outputPath, int inputFormat, int rateHz, int channels);

// Short name of a major format ("WAV", "FLAC"...), for messages.
std::string MajorFormatName(int format);

}  // namespace pelvar_tool

#endif
