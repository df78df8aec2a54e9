/*
 * Turns WAVE files into per-channel float samples and back, holding the whole file in memory
 * either way. Reading walks the chunk list first, noting the format fields and where the sample
 * bytes lie, and decodes only once both are known to be usable, so a failed read leaves the
 * caller's audio untouched. Writing builds the complete header and samples in a string, then
 * stores it in one go. Multi-byte values are assembled byte by byte as little-endian, whatever the
 * host's order.
 */
#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pelvar_plugin_test {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t Le32(const uint8_t* p) {
    // The top byte is widened before shifting because a value of 128 or more would otherwise reach
    // the sign bit of int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

}  // namespace

bool ReadWav(const std::string& path, WavAudio* audio, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is not a WAVE file";
        return false;
    }
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = bytes.data() + at;
        const size_t size = Le32(chunk + 4);
        // A data chunk that claims more bytes than the file holds is cut to what is there. The
        // loop condition keeps the subtraction from wrapping.
        const size_t available = std::min(size, bytes.size() - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && available >= 16) {
            format = Le16(chunk + 8);
            channels = Le16(chunk + 10);
            rate = Le32(chunk + 12);
            bits = Le16(chunk + 22);
            // In an extensible header the real format code is the first two bytes of the
            // sub-format field, 24 bytes into the chunk body, hence the 26-byte minimum.
            if (format == kFormatExtensible && available >= 26) format = Le16(chunk + 32);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = available;
        }
        // Chunks start on even offsets: a 5-byte chunk at 12 puts the next at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    const bool isPcm = format == kFormatPcm && (bits == 16 || bits == 24 || bits == 32);
    const bool isFloat = format == kFormatFloat && bits == 32;
    if (!data || channels == 0 || (!isPcm && !isFloat)) {
        *error = path + ": unsupported WAVE format";
        return false;
    }
    const size_t width = bits / 8;
    // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 2 frames.
    const size_t frames = dataSize / (width * channels);
    audio->rateHz = static_cast<int32_t>(rate);
    audio->channels = channels;
    audio->samples.assign(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t* p = data + (i * channels + c) * width;
            float value;
            if (isFloat) {
                uint32_t raw = Le32(p);
                std::memcpy(&value, &raw, 4);
            } else {
                int64_t raw = 0;
                for (size_t b = 0; b < width; ++b) raw |= static_cast<int64_t>(p[b]) << (8 * b);
                const int64_t sign = int64_t{1} << (8 * width - 1);
                // Sign-extends from the sample's own width: 24-bit 0xFFFFFF becomes 0x7FFFFF after
                // the xor, then -1 after the subtraction.
                raw = (raw ^ sign) - sign;
                value = static_cast<float>(static_cast<double>(raw) / static_cast<double>(sign));
            }
            audio->samples[c][i] = value;
        }
    }
    return true;
}

bool WriteWav16(const std::string& path, const WavAudio& audio) {
    // The first channel sets the length, so every other channel must hold at least as many
    // samples.
    const size_t frames = audio.samples.empty() ? 0 : audio.samples[0].size();
    const uint32_t dataSize = static_cast<uint32_t>(frames * audio.channels * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    Put32(out, 36 + dataSize);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, kFormatPcm);
    Put16(out, static_cast<uint16_t>(audio.channels));
    Put32(out, static_cast<uint32_t>(audio.rateHz));
    Put32(out, static_cast<uint32_t>(audio.rateHz * audio.channels * 2));
    Put16(out, static_cast<uint16_t>(audio.channels * 2));
    Put16(out, 16);
    out += "data";
    Put32(out, dataSize);
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < audio.channels; ++c) {
            const double scaled = std::lrint(audio.samples[c][i] * 32768.0);
            // 1.0 scales to 32768, one past the int16 range, and is stored as 32767, while -1.0
            // fits exactly.
            const long pcm = static_cast<long>(std::max(-32768.0, std::min(32767.0, scaled)));
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(pcm)));
        }
    }
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace pelvar_plugin_test
