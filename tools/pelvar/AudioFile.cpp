/*
 * Reads and writes audio through libsndfile, converting between a file's sample type and floats in
 * 16-bit scale. A reader opens a path or a memory block, first works out through FindDeclaredData
 * how much declared audio lies past the end, then passes through Opened() for the checks both
 * constructors share; Read() then delivers blocks. ChooseOutputFormat() turns the output name and
 * the input's format into a libsndfile format word, from which the writer picks its float or
 * integer path. Errors in completing an output surface only through Close(), so call it before
 * relying on the file; the destructor drops the status.
 */
#include "AudioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "DeclaredLength.h"
#include "ToolError.h"

namespace pelvar_tool {

namespace {

// A double holds any 32-bit integer exactly, so the scaled value is rounded just once, in the cast
// to float.
constexpr double kIntegerTo16Bit = 1.0 / 65536.0;  // 32-bit integer scale to 16-bit scale
constexpr float kFloatTo16Bit = 32768.0f;          // float full scale to 16-bit scale

// Subtypes that libsndfile decodes to floats (or stores as floats): read and written as floats so
// that nothing is clipped on the way in and lossy encoders get float input.
bool IsFloatSubtype(int format) {
    // The subtype alone decides; container and endianness bits are masked off. The reader and
    // writer both choose their conversion path by this answer, and ChooseOutputFormat() uses it to
    // tell lossy codecs from plain float files.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
#if PELVAR_SNDFILE_HAS_MPEG
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
#endif
            return true;
        default:
            return false;
    }
}

// Integer precision of a subtype, for rounding on output; 0 for the others.
int IntegerBits(int format) {
    // Companded and ADPCM subtypes land in the default. The writer replaces their 0 by 16, and
    // ChooseOutputFormat() treats them as having no more than 16 bits to preserve.
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
            return 32;
        default:
            return 0;
    }
}

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Cuts the directory off first, so a dot in a folder name does not count: "/a.b/Song.FLAC" gives
// "flac" and "/a.b/song" gives "". A leading dot marks a hidden file, not an extension, so ".wav"
// gives "" as well.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "";
    return Lower(base.substr(dot + 1));
}

// Major format (and, for Opus, subtype) named by an extension; 0 when it names none.
int FormatFromExtension(const std::string& extension) {
    struct Entry {
        const char* extension;
        int format;
    };
    // Searched before the library's own list, so these spellings win over it. The opus and mp3
    // entries carry a subtype too, which ChooseOutputFormat() tries first.
    static const Entry kCommon[] = {
        {"wav", SF_FORMAT_WAV},
        {"wave", SF_FORMAT_WAV},
        {"aif", SF_FORMAT_AIFF},
        {"aiff", SF_FORMAT_AIFF},
        {"aifc", SF_FORMAT_AIFF},
        {"flac", SF_FORMAT_FLAC},
        {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG},
        {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
        {"au", SF_FORMAT_AU},
        {"snd", SF_FORMAT_AU},
        {"caf", SF_FORMAT_CAF},
        {"w64", SF_FORMAT_W64},
        {"rf64", SF_FORMAT_RF64},
#if PELVAR_SNDFILE_HAS_MPEG
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
#endif
    };
    if (extension.empty()) return 0;
    for (const Entry& entry : kCommon)
        if (extension == entry.extension) return entry.format;
    // The rest of what the library knows, by the extensions it lists itself.
    int count = 0;
    // Queries about the library itself take no open file, hence the null handle.
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO major{};
        // The format field carries the list index in and is overwritten with the major format on
        // return.
        major.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof(major)) != 0) continue;
        if (major.extension && extension == Lower(major.extension)) return major.format;
    }
    return 0;
}

// Asks libsndfile whether the combination is valid without opening anything. The rate and channel
// count must be filled in, since the check covers them along with the format.
bool FormatWorks(int format, int rateHz, int channels) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = rateHz;
    info.channels = channels;
    return sf_format_check(&info) == SF_TRUE;
}

// With a null handle this gives the reason the last open failed, so call it straight after that
// failure. "System error : No such file or directory." becomes "No such file or directory", ready
// to be put inside a longer message.
std::string SndfileMessage(SNDFILE* file) {
    std::string message = sf_strerror(file);
    // The operating system's reason speaks for itself.
    const std::string systemPrefix = "System error : ";
    if (message.compare(0, systemPrefix.size(), systemPrefix) == 0)
        message.erase(0, systemPrefix.size());
    while (!message.empty() &&
           (message.back() == '.' || message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

}  // namespace

// Masks off subtype and endianness first, so a complete format word can be passed.
std::string MajorFormatName(int format) {
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof(major)) == 0 && major.name)
        return major.name;
    return "unknown format";
}

// Extensions of well-known audio formats that libsndfile cannot write: writing the input's
// format under such a name would only mislead.
bool IsUnwritableAudioExtension(const std::string& extension) {
    static const char* const kUnwritable[] = {
        "aac",
        "m4a",
        "mp4",
        "wma",
        "ape",
        "wv",
        "mka",
        "webm",
        "mp2",
        "ac3",
#if !PELVAR_SNDFILE_HAS_MPEG
        "mp3",
#endif
    };
    for (const char* known : kUnwritable)
        if (extension == known) return true;
    return false;
}

// Builds a list of formats in order of preference and returns the first one libsndfile accepts.
// For example, a float WAV written to "x.flac" tries FLAC with float, which is refused, and then
// FLAC with 24-bit PCM, which is taken. A 24-bit FLAC written to "x.wav" keeps 24 bits at the
// first try.
int ChooseOutputFormat(const std::string& outputPath, int inputFormat, int rateHz, int channels) {
    const std::string extension = Extension(outputPath);
    if (IsUnwritableAudioExtension(extension))
        throw IoError("cannot write '" + outputPath + "': no ." + extension +
                      " writer in libsndfile");
    const int named = FormatFromExtension(extension);
    // An extension nobody knows, or none, keeps the input's container.
    const int major = named ? (named & SF_FORMAT_TYPEMASK) : (inputFormat & SF_FORMAT_TYPEMASK);
    const int inputSubtype = inputFormat & SF_FORMAT_SUBMASK;

    // Lossy codecs stay with their own containers; into another one they go as 16 bits.
    const bool isLossy = inputSubtype == SF_FORMAT_VORBIS || inputSubtype == SF_FORMAT_OPUS ||
                         (IsFloatSubtype(inputFormat) && inputSubtype != SF_FORMAT_FLOAT &&
                          inputSubtype != SF_FORMAT_DOUBLE);
    std::vector<int> candidates;
    // A codec the extension itself names, such as Opus for ".opus", goes ahead of whatever the
    // input used.
    if (named & SF_FORMAT_SUBMASK) candidates.push_back(major | (named & SF_FORMAT_SUBMASK));
    if (major == (inputFormat & SF_FORMAT_TYPEMASK)) {
        candidates.push_back(inputFormat);  // same container: keep everything, endianness too
    } else if (!isLossy) {
        candidates.push_back(major | inputSubtype);
    }
    // Nearest alternatives: keep the resolution the input had, as far as the format allows.
    const int bits = IntegerBits(inputFormat);
    // Float input prefers float, then integers. Lossy input is kept out: its decoded floats carry
    // no extra resolution worth storing, so it falls through to 16 bits below.
    if (IsFloatSubtype(inputFormat) && !isLossy) {
        for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32})
            candidates.push_back(major | subtype);
    } else if (bits > 16) {
        for (int subtype : {SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT})
            candidates.push_back(major | subtype);
    }
    // The last resort for any input, 16 bits first. Vorbis and Opus stand at the end, so they are
    // reached when the container takes none of the others: a 16-bit WAV written to "x.ogg" ends up
    // as Vorbis.
    for (int subtype :
         {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT, SF_FORMAT_VORBIS, SF_FORMAT_OPUS})
        candidates.push_back(major | subtype);
#if PELVAR_SNDFILE_HAS_MPEG
    // Covers an MPEG container that came without a usable subtype, since the list above has no
    // MPEG entry.
    if (major == SF_FORMAT_MPEG) candidates.push_back(major | SF_FORMAT_MPEG_LAYER_III);
#endif
    // Order is the whole policy here. Repeated candidates do no harm, as the first match ends the
    // search.
    for (int format : candidates)
        if (FormatWorks(format, rateHz, channels)) return format;
    throw IoError("cannot write " + MajorFormatName(major) + " with " + std::to_string(channels) +
                  " channel(s) at " + std::to_string(rateHz) + " Hz to '" + outputPath + "'");
}

// libsndfile's access to the in-memory file of an AudioReader.
struct MemoryAccess {
    // The user pointer in these callbacks is the AudioReader that was passed to sf_open_virtual().
    static sf_count_t Length(void* user) { return Of(user).memorySize; }
    // A target outside 0..memorySize is refused and leaves the position as it was; the end itself
    // is a valid position. This keeps memoryAt within the block, which Read() relies on.
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        AudioReader& reader = Of(user);
        const int64_t base = whence == SEEK_CUR   ? reader.memoryAt
                             : whence == SEEK_END ? reader.memorySize
                                                  : 0;
        const int64_t to = base + offset;
        if (to < 0 || to > reader.memorySize) return -1;
        reader.memoryAt = to;
        return to;
    }
    static sf_count_t Read(void* buffer, sf_count_t count, void* user) {
        AudioReader& reader = Of(user);
        // Cuts the request to what is left: at position 96 of 100 bytes, a request for 16 copies
        // 4. At the end it returns 0, which libsndfile takes as end of file.
        const sf_count_t got = std::max<sf_count_t>(
            0, std::min<sf_count_t>(count, reader.memorySize - reader.memoryAt));
        if (got > 0)
            std::memcpy(buffer, reader.memoryBytes + reader.memoryAt, static_cast<size_t>(got));
        reader.memoryAt += got;
        return got;
    }
    // Readers are opened with SFM_READ; this only fills the slot in the callback table.
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t Tell(void* user) { return Of(user).memoryAt; }
    static AudioReader& Of(void* user) { return *static_cast<AudioReader*>(user); }
};

AudioReader::AudioReader(const std::string& filePath) : path(filePath) {
    // Checking the path before libsndfile sees it gives messages with the system's own reason, and
    // a plain one for directories.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        throw IoError("cannot open '" + path + "': " + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) throw IoError("cannot read '" + path + "': it is a directory");
    if (access(path.c_str(), R_OK) != 0)
        throw IoError("cannot open '" + path + "': " + std::strerror(errno));
    // The length check needs random access and a known size, so pipes and devices skip it and keep
    // missingDataBytes at 0. It uses a descriptor of its own, closed before sf_open() opens the
    // path afresh. If this open fails, the reader carries on and leaves the verdict to sf_open().
    if (S_ISREG(status.st_mode)) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ByteReader read = [fd](int64_t offset, void* buffer, size_t size) {
                // pread takes an explicit offset, so probes can come in any order. An error is
                // reported as 0 bytes, the same as reading past the end.
                const ssize_t got = pread(fd, buffer, size, offset);
                return got > 0 ? static_cast<size_t>(got) : size_t{0};
            };
            // With audio starting at byte 44, 1000 bytes declared and a file of 644 bytes, 44 +
            // 1000 - 644 = 400 bytes are missing. A file with data to spare would come out
            // negative and is held at 0.
            DataExtent extent;
            if (FindDeclaredData(read, status.st_size, &extent))
                missingDataBytes = std::max<int64_t>(
                    0, extent.start + extent.declaredBytes - static_cast<int64_t>(status.st_size));
            close(fd);
        }
    }
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw IoError("cannot read '" + path + "': not a supported audio file (" +
                      SndfileMessage(nullptr) + ")");
    Opened();
}

AudioReader::AudioReader(const uint8_t* bytes, size_t size, const std::string& name)
    : path(name), memoryBytes(bytes), memorySize(static_cast<int64_t>(size)) {
    // Gives FindDeclaredData the same view of memory that pread gives of a file: short at the end,
    // and 0 for an offset past it.
    const ByteReader read = [this](int64_t offset, void* buffer, size_t count) {
        const size_t got = static_cast<size_t>(std::max<int64_t>(
            0, std::min<int64_t>(static_cast<int64_t>(count), memorySize - offset)));
        if (got > 0) std::memcpy(buffer, memoryBytes + offset, got);
        return got;
    };
    DataExtent extent;
    if (FindDeclaredData(read, memorySize, &extent))
        missingDataBytes = std::max<int64_t>(0, extent.start + extent.declaredBytes - memorySize);
    // One table serves all readers because it holds only functions; the position and the block
    // belong to the reader passed as user data.
    static SF_VIRTUAL_IO access = {MemoryAccess::Length, MemoryAccess::Seek, MemoryAccess::Read,
                                   MemoryAccess::Write, MemoryAccess::Tell};
    // libsndfile keeps this pointer until the file is closed, so the reader must stay at its
    // address. Deleting copying also rules out moves.
    file = sf_open_virtual(&access, SFM_READ, &info, this);
    if (!file)
        throw IoError("cannot read '" + path + "': not a supported audio file (" +
                      SndfileMessage(nullptr) + ")");
    Opened();
}

void AudioReader::Opened() {
    // The constructor has not finished when this throws, so the destructor will not run and the
    // handle must be closed here. Past this check the channel count and rate are at least 1, so
    // callers may divide by them.
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        file = nullptr;
        throw IoError("cannot read '" + path + "': no channels or no sample rate");
    }
    isFloat = IsFloatSubtype(info.format);
    // Float files keep their own scale (1.0 full scale) when read as floats.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
}

bool AudioReader::HasExactLength() const {
    // A count of zero or less, or of 2^40 frames and more, is taken as a length the header does
    // not really state.
    if (info.frames <= 0 || info.frames >= (int64_t{1} << 40)) return false;
    switch (info.format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_CAF:
        case SF_FORMAT_AU:
        case SF_FORMAT_FLAC:
            return true;
        default:
            return false;
    }
}

AudioReader::~AudioReader() {
    if (file) sf_close(file);
}

// Sizes the buffers for the full request, converts what arrived, then shrinks `samples` to it. A
// short block is therefore normal, and 0 marks the end.
size_t AudioReader::Read(std::vector<float>& samples, size_t frames) {
    const size_t channels = static_cast<size_t>(info.channels);
    samples.resize(frames * channels);
    sf_count_t got = 0;
    if (isFloat) {
        got = sf_readf_float(file, samples.data(), static_cast<sf_count_t>(frames));
        // Only samples actually delivered are scaled and repaired, so leftovers in the buffer
        // never enter the repair counts.
        const size_t count = got > 0 ? static_cast<size_t>(got) * channels : 0;
        for (size_t i = 0; i < count; ++i) samples[i] *= kFloatTo16Bit;
        // Runs after the scaling, so it sees values where full scale is 32768, not 1.0.
        RepairFloatSamples(samples.data(), count, repairs);
    } else {
        integers.resize(frames * channels);
        // libsndfile left-justifies integers in 32 bits: a 16-bit sample 100 arrives as 6553600
        // and is scaled back to 100. A 24-bit sample 100 arrives as 25600 and becomes 0.390625,
        // which a float still holds exactly.
        got = sf_readf_int(file, integers.data(), static_cast<sf_count_t>(frames));
        for (size_t i = 0; i < static_cast<size_t>(got) * channels; ++i)
            samples[i] = static_cast<float>(integers[i] * kIntegerTo16Bit);
    }
    // Zero frames mean the end only when no error is set. Without the second test a decoder that
    // gave up midway would look like a file that simply ended.
    if (got < 0 || (got == 0 && sf_error(file) != SF_ERR_NO_ERROR))
        throw IoError("cannot read '" + path + "': " + SndfileMessage(file));
    samples.resize(static_cast<size_t>(got) * channels);
    return static_cast<size_t>(got);
}

AudioWriter::AudioWriter(int fd, const std::string& fileName, int format, int rateHz,
                         int channelCount)
    : name(fileName), channels(channelCount) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = rateHz;
    info.channels = channels;
    // The final SF_TRUE gives the descriptor to libsndfile, so sf_close() closes it too.
    file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        close(fd);
        throw IoError("cannot write '" + name + "': " + SndfileMessage(nullptr));
    }
    isFloat = IsFloatSubtype(format);
    integerBits = IntegerBits(format);
    if (integerBits == 0) integerBits = 16;  // companded and ADPCM subtypes hold about 16 bits
    // Makes 1.0 full scale, matching the division by 32768 in Write().
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS ||
        (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        double quality = 0.9;  // the encoder's scale: 0 smallest file, 1 best quality
        sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof(quality));
    }
}

// Reached with an open file when Close() was not called, for instance while an exception unwinds.
// The close result is ignored here because a destructor has no way to report it.
AudioWriter::~AudioWriter() {
    if (file) sf_close(file);
}

void AudioWriter::Write(const float* samples, size_t frames) {
    if (frames == 0) return;
    const size_t count = frames * static_cast<size_t>(channels);
    sf_count_t written = 0;
    if (isFloat) {
        floats.resize(count);
        for (size_t i = 0; i < count; ++i) floats[i] = samples[i] / kFloatTo16Bit;
        written = sf_writef_float(file, floats.data(), static_cast<sf_count_t>(frames));
    } else {
        // Round to the file's own precision here; libsndfile would truncate the low bits.
        integers.resize(count);
        // For 16 bits the step is 65536, for 24 bits 256 and for 32 bits 1.
        const double step = std::ldexp(1.0, 32 - integerBits);  // one LSB, 32-bit scale
        const double top = 2147483648.0 - step;
        for (size_t i = 0; i < count; ++i) {
            // Brings the sample to 32-bit scale, rounds it to a whole number of steps and scales
            // back: at 16 bits, 100.6 becomes 101 steps, or 6619136. The low bits are then zero,
            // so nothing is left to truncate.
            double value = std::nearbyint(samples[i] * 65536.0 / step) * step;
            // The limit lies one step below 2^31 because rounding can reach 2^31 itself, which
            // int32_t cannot hold. At 16 bits, 32767.8 rounds to 32768 steps and is brought back
            // to 32767. Clamping must come before the cast.
            value = std::min(std::max(value, -2147483648.0), top);
            integers[i] = static_cast<int32_t>(value);
        }
        written = sf_writef_int(file, integers.data(), static_cast<sf_count_t>(frames));
    }
    // A short count, as from a full disk, is a failure; there is no retry.
    if (written != static_cast<sf_count_t>(frames))
        throw IoError("cannot write '" + name + "': " + SndfileMessage(file));
}

void AudioWriter::Close() {
    // Makes a second call harmless.
    if (!file) return;
    sf_write_sync(file);
    const int status = sf_close(file);
    // Cleared before the status is looked at, so that the destructor does not close the handle
    // again if this throws. The message comes from the error number because the handle no longer
    // exists.
    file = nullptr;
    if (status != 0) throw IoError("cannot write '" + name + "': " + sf_error_number(status));
}

}  // namespace pelvar_tool
