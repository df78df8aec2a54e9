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

namespace pelvar_tool {

class AudioReader {
public:
    // Throws ToolError (I/O) for a missing, unreadable or unsupported file.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int Channels() const { return info.channels; }
    int RateHz() const { return info.samplerate; }
    int Format() const { return info.format; }
    // As the file's header tells it; reading to the end gives the true count.
    int64_t FramesHint() const { return info.frames; }

    // Reads up to `frames` frames into `samples` (resized to frames × channels); returns the
    // number read, 0 at the end. Throws ToolError (I/O) on a read error.
    size_t Read(std::vector<float>& samples, size_t frames);

private:
    std::string path;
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
