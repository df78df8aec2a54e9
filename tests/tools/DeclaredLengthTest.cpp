// The header reader that finds a container's audio data, against files libsndfile writes: the
// data it finds must end exactly where the file does (the writer pads nothing after it here),
// and a size the header leaves open must give no answer.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/pelvar/DeclaredLength.h"

namespace {

using pelvar_tool::DataExtent;
using pelvar_tool::FindDeclaredData;

// libsndfile writing into memory.
struct MemoryFile {
    std::vector<char> bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? file.at : whence == SEEK_END ? Length(user) : 0;
    file.at = base + offset;
    return file.at;
}
sf_count_t Read(void* buffer, sf_count_t count, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    const sf_count_t got = std::max<sf_count_t>(0, std::min(count, Length(user) - file.at));
    std::memcpy(buffer, file.bytes.data() + file.at, static_cast<size_t>(got));
    file.at += got;
    return got;
}
sf_count_t Write(const void* buffer, sf_count_t count, void* user) {
    MemoryFile& file = *static_cast<MemoryFile*>(user);
    if (file.at + count > Length(user)) file.bytes.resize(static_cast<size_t>(file.at + count));
    std::memcpy(file.bytes.data() + file.at, buffer, static_cast<size_t>(count));
    file.at += count;
    return count;
}
sf_count_t Tell(void* user) {
    return static_cast<MemoryFile*>(user)->at;
}

std::vector<char> Written(int format, int frames) {
    SF_VIRTUAL_IO io = {Length, Seek, Read, Write, Tell};
    MemoryFile file;
    SF_INFO info{};
    info.format = format;
    info.samplerate = 48000;
    info.channels = 2;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
    if (!sound) return {};
    const std::vector<short> samples(2 * static_cast<size_t>(frames), 1000);
    sf_writef_short(sound, samples.data(), frames);
    sf_close(sound);
    return file.bytes;
}

bool Find(const std::vector<char>& bytes, DataExtent* extent) {
    const auto read = [&](int64_t offset, void* buffer, size_t size) {
        const size_t got = static_cast<size_t>(
            std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(size),
                                                   static_cast<int64_t>(bytes.size()) - offset)));
        std::memcpy(buffer, bytes.data() + offset, got);
        return got;
    };
    return FindDeclaredData(read, static_cast<int64_t>(bytes.size()), extent);
}

TEST(DeclaredLength, FindsTheDataOfEveryContainerThatStatesIt) {
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c :
         {Case{"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
          Case{"WAV big-endian", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG},
          Case{"WAVEX", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
          Case{"W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
          Case{"RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
          Case{"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
          Case{"AIFF-C", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
          Case{"CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
          Case{"AU", SF_FORMAT_AU | SF_FORMAT_PCM_16},
          Case{"AU little-endian", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE}}) {
        SCOPED_TRACE(c.name);
        // An odd size, so that RIFF's padding shows; long enough that half the file is past
        // every header (CAF pads its header to 4 KB).
        const int frames = 4001;
        const std::vector<char> bytes = Written(c.format, frames);
        DataExtent extent;
        ASSERT_TRUE(Find(bytes, &extent));
        EXPECT_GE(extent.declaredBytes, int64_t{frames} * 4);
        EXPECT_LE(extent.start + extent.declaredBytes, static_cast<int64_t>(bytes.size()));
        // Cut short, the data runs past the end.
        const std::vector<char> half(bytes.begin(), bytes.begin() + bytes.size() / 2);
        ASSERT_TRUE(Find(half, &extent));
        EXPECT_GT(extent.start + extent.declaredBytes, static_cast<int64_t>(half.size()));
    }
}

TEST(DeclaredLength, GivesNoAnswerWhereTheSizeIsOpenOrTheBytesAreNoHeader) {
    std::vector<char> wav = Written(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 100);
    const size_t data = std::string(wav.begin(), wav.end()).find("data");
    std::memset(&wav[data + 4], 0xFF, 4);  // streamed: size left open
    std::vector<char> caf = Written(SF_FORMAT_CAF | SF_FORMAT_PCM_16, 100);
    const size_t cafData = std::string(caf.begin(), caf.end()).find("data");
    std::memset(&caf[cafData + 4], 0xFF, 8);  // -1: up to the end of the file
    const std::vector<char> noise(300, 'R');
    const std::vector<char> loop = {
        'R', 'I', 'F', 'F', 0,   0,   0, 0, 'W', 'A',
        'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0,   0};  // chunks of size 0, no data
    DataExtent extent;
    EXPECT_FALSE(Find(wav, &extent));
    EXPECT_FALSE(Find(caf, &extent));
    EXPECT_FALSE(Find(noise, &extent));
    EXPECT_FALSE(Find(loop, &extent));
    EXPECT_FALSE(Find({}, &extent));
}

}  // namespace
