// What a container's header says about the size of its audio data, read independently of
// libsndfile: libsndfile quietly shortens a data chunk that runs past the end of the file, so a
// truncated WAV, W64, RF64, AIFF, CAF or AU file would otherwise read as a complete, shorter
// one. Formats whose header leaves the size open (a streamed WAV with size 0 or 0xFFFFFFFF, a
// CAF data chunk of size -1, an AU size of 0xFFFFFFFF) and formats without such a header give
// no answer.
#ifndef PELVAR_TOOLS_DECLAREDLENGTH_H
#define PELVAR_TOOLS_DECLAREDLENGTH_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pelvar_tool {

// Reads up to `size` bytes at `offset` into `buffer`; returns how many it read.
using ByteReader = std::function<size_t(int64_t offset, void* buffer, size_t size)>;

struct DataExtent {
    int64_t start = 0;          // file offset of the audio data
    int64_t declaredBytes = 0;  // as the header states it
};

// Finds the audio data's extent in a file of `fileBytes` bytes; false when the header does not
// state one.
bool FindDeclaredData(const ByteReader& read, int64_t fileBytes, DataExtent* extent);

}  // namespace pelvar_tool

#endif
