#include "DeclaredLength.h"

#include <cstring>

namespace pelvar_tool {

namespace {

constexpr int kMaxChunks = 4096;  // a header walk ends here even on a hostile file
constexpr uint32_t kOpenSize32 = 0xFFFFFFFFu;

class Header {
public:
    Header(const ByteReader& reader, int64_t size) : read(reader), fileBytes(size) {}

    bool Bytes(int64_t offset, void* out, size_t count) const {
        return offset >= 0 && offset + static_cast<int64_t>(count) <= fileBytes &&
               read(offset, out, count) == count;
    }
    bool Is(int64_t offset, const char* tag) const {
        char bytes[4];
        return Bytes(offset, bytes, 4) && std::memcmp(bytes, tag, 4) == 0;
    }
    // Unsigned integers of `width` bytes, little- or big-endian; false past the end.
    bool Unsigned(int64_t offset, int width, bool isBigEndian, uint64_t* value) const {
        uint8_t bytes[8];
        if (!Bytes(offset, bytes, static_cast<size_t>(width))) return false;
        *value = 0;
        for (int i = 0; i < width; ++i) {
            const int at = isBigEndian ? i : width - 1 - i;
            *value = (*value << 8) | bytes[at];
        }
        return true;
    }
    int64_t FileBytes() const { return fileBytes; }

private:
    const ByteReader& read;
    int64_t fileBytes;
};

bool Found(int64_t start, uint64_t bytes, DataExtent* extent) {
    if (bytes == 0 || bytes > (uint64_t{1} << 62)) return false;
    extent->start = start;
    extent->declaredBytes = static_cast<int64_t>(bytes);
    return true;
}

// WAV (RIFF, RIFX), RF64 and BW64: 8-byte chunk headers, sizes padded to even; RF64 keeps the
// 64-bit data size in its ds64 chunk.
bool FindRiffData(const Header& header, DataExtent* extent) {
    const bool isBigEndian = header.Is(0, "RIFX");
    const bool isRf64 = header.Is(0, "RF64") || header.Is(0, "BW64");
    if (!(header.Is(0, "RIFF") || isBigEndian || isRf64) || !header.Is(8, "WAVE")) return false;
    uint64_t ds64DataBytes = 0;
    int64_t offset = 12;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint64_t size = 0;
        if (!header.Unsigned(offset + 4, 4, isBigEndian, &size)) return false;
        if (isRf64 && header.Is(offset, "ds64") &&
            !header.Unsigned(offset + 16, 8, false, &ds64DataBytes))
            return false;
        if (header.Is(offset, "data")) {
            if (isRf64 && size == kOpenSize32) size = ds64DataBytes;
            if (!isRf64 && size == kOpenSize32) return false;  // streamed: size left open
            return Found(offset + 8, size, extent);
        }
        offset += 8 + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
    }
    return false;
}

// Sony Wave64: 16-byte GUID tags whose first four bytes spell the chunk's name, 64-bit sizes
// that include the 24-byte chunk header, chunks aligned to 8 bytes.
bool FindW64Data(const Header& header, DataExtent* extent) {
    if (!header.Is(0, "riff") || !header.Is(24, "wave")) return false;
    int64_t offset = 40;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint64_t size = 0;
        if (!header.Unsigned(offset + 16, 8, false, &size) || size < 24 ||
            size > (uint64_t{1} << 62))
            return false;
        if (header.Is(offset, "data")) return Found(offset + 24, size - 24, extent);
        offset += static_cast<int64_t>((size + 7) & ~uint64_t{7});
    }
    return false;
}

// AIFF and AIFF-C: big-endian 8-byte chunk headers, padded to even; the sound data chunk SSND.
bool FindAiffData(const Header& header, DataExtent* extent) {
    if (!header.Is(0, "FORM") || !(header.Is(8, "AIFF") || header.Is(8, "AIFC"))) return false;
    int64_t offset = 12;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint64_t size = 0;
        if (!header.Unsigned(offset + 4, 4, true, &size)) return false;
        if (header.Is(offset, "SSND")) return Found(offset + 8, size, extent);
        offset += 8 + static_cast<int64_t>(size) + static_cast<int64_t>(size & 1);
    }
    return false;
}

// Core Audio Format: 12-byte chunk headers with signed 64-bit sizes; a data chunk of size -1
// runs to the end of the file.
bool FindCafData(const Header& header, DataExtent* extent) {
    if (!header.Is(0, "caff")) return false;
    int64_t offset = 8;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint64_t size = 0;
        if (!header.Unsigned(offset + 4, 8, true, &size)) return false;
        if (header.Is(offset, "data")) {
            if (size == ~uint64_t{0}) return false;
            return Found(offset + 12, size, extent);
        }
        if (size > (uint64_t{1} << 62)) return false;
        offset += 12 + static_cast<int64_t>(size);
    }
    return false;
}

// Sun/NeXT AU: a data offset and size in the header, big-endian (".snd") or little (".dns").
bool FindAuData(const Header& header, DataExtent* extent) {
    const bool isBigEndian = header.Is(0, ".snd");
    if (!isBigEndian && !header.Is(0, "dns.")) return false;
    uint64_t start = 0;
    uint64_t size = 0;
    if (!header.Unsigned(4, 4, isBigEndian, &start) || !header.Unsigned(8, 4, isBigEndian, &size))
        return false;
    if (size == kOpenSize32) return false;
    return Found(static_cast<int64_t>(start), size, extent);
}

}  // namespace

bool FindDeclaredData(const ByteReader& read, int64_t fileBytes, DataExtent* extent) {
    const Header header(read, fileBytes);
    return FindRiffData(header, extent) || FindW64Data(header, extent) ||
           FindAiffData(header, extent) || FindCafData(header, extent) ||
           FindAuData(header, extent);
}

}  // namespace pelvar_tool
