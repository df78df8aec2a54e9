// Streaming: intake into frames and input rings, the hop, ring growth and the output release.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/FrameIntake.h"
#include "engine/NoiseReducer.h"
#include "engine/PcmOutput.h"
#include "engine/Schedule.h"
#include "fft/Fft.h"
#include "platform/FloatControl.h"

namespace pelvar {

namespace {

constexpr int32_t kForward = 1;
// hopCount stops here, so that hopCount * 512 always fits in 64 bits.
constexpr int64_t kMaxHopCount = INT64_MAX / kHopLength;

// Copies `count` samples of a ring, starting at `from` and continuing at 0 past its end.
void CopyOutOfRing(const float* ring, int32_t capacity, int32_t from, int32_t count,
                   float* destination) {
    const int32_t first = count < capacity - from ? count : capacity - from;
    std::memcpy(destination, ring + from, sizeof(float) * static_cast<std::size_t>(first));
    std::memcpy(destination + first, ring, sizeof(float) * static_cast<std::size_t>(count - first));
}

void CopyIntoRing(const float* source, int32_t count, float* ring, int32_t capacity, int32_t at) {
    const int32_t first = count < capacity - at ? count : capacity - at;
    std::memcpy(ring + at, source, sizeof(float) * static_cast<std::size_t>(first));
    std::memcpy(ring, source + first, sizeof(float) * static_cast<std::size_t>(count - first));
}

}  // namespace

int32_t NoiseReducer::QueuedOutput() const {
    int32_t available = outWrite - outRead;
    if (available < 0) available += ringCapacity;
    return available;
}

bool NoiseReducer::GrowRings(int32_t newCapacity) {
    // The input storage holds 16 spare bytes for the alignment of inRing.
    if (static_cast<uint64_t>(newCapacity) + 4 > SIZE_MAX / sizeof(float)) return false;
    std::unique_ptr<float[]> newIn[kChannels];
    std::unique_ptr<float[]> newOut[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
        newIn[c].reset(new (std::nothrow) float[static_cast<std::size_t>(newCapacity) + 4]());
        newOut[c].reset(new (std::nothrow) float[static_cast<std::size_t>(newCapacity)]());
        if (!newIn[c] || !newOut[c]) return false;
    }

    // Unread input and queued output move to the start of the new rings, in order: the
    // stream goes on as if the rings had always been this large, and since the read position
    // becomes 0, every later block stays on a 16-byte boundary.
    int32_t unread = inWrite - inRead;
    if (unread < 0) unread += ringCapacity;
    const int32_t queued = QueuedOutput();
    for (int32_t c = 0; c < kChannels; ++c) {
        void* start = newIn[c].get();
        std::size_t room = (static_cast<std::size_t>(newCapacity) + 4) * sizeof(float);
        float* alignedIn = static_cast<float*>(
            std::align(16, static_cast<std::size_t>(newCapacity) * sizeof(float), start, room));
        CopyOutOfRing(inRing[c], ringCapacity, inRead, unread, alignedIn);
        CopyOutOfRing(outRing[c].get(), ringCapacity, outRead, queued, newOut[c].get());
        inRing[c] = alignedIn;
        inRingStorage[c] = std::move(newIn[c]);
        outRing[c] = std::move(newOut[c]);
    }
    ringCapacity = newCapacity;
    inRead = 0;
    inWrite = unread;
    outRead = 0;
    outWrite = queued;
    return true;
}

float NoiseReducer::HopTime() const {
    return static_cast<float>(hopCount * kHopLength) / static_cast<float>(sampleRate);
}

void NoiseReducer::TakeRun(const int16_t* source, int32_t count) {
    const int32_t half = frameFill < kHopLength ? olderHalf : 1 - olderHalf;
    const int32_t at = half * kHopLength + frameFill % kHopLength;
    kernels->deinterleavePcm16(source, count, frame[0] + at, frame[1] + at, inRing[0] + inWrite,
                               inRing[1] + inWrite);
    frameFill += count;
    inWrite += count;
    if (inWrite == ringCapacity) inWrite = 0;
}

void NoiseReducer::RunHop() {
    frameFill = kHopLength;
    // The windowed frame goes straight into the transform's buffer; the newer half, still
    // unwindowed, becomes the older half of the next frame.
    const int32_t older = olderHalf * kHopLength;
    const int32_t newer = (1 - olderHalf) * kHopLength;
    const float* olderHalves[kChannels] = {frame[0] + older, frame[1] + older};
    const float* newerHalves[kChannels] = {frame[0] + newer, frame[1] + newer};
    float* windowed[kChannels] = {spectrum[0], spectrum[1]};
    float level[kChannels];
    kernels->windowFrames(olderHalves, newerHalves, window, windowed, level);
    olderHalf = 1 - olderHalf;
    rdft(kFrameLength, kForward, spectrum[0], fftWork, fftTable, *kernels);
    rdft(kFrameLength, kForward, spectrum[1], fftWork, fftTable, *kernels);
    const float* noise[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
        noise[c] = analyzers[c].AnalyzeWindowedFrame(level[c], spectrum[c]);
    }

    if (!firstFrame) {
        if (hopCount < kMaxHopCount) ++hopCount;
        float strength = hostLevel;
        EvaluateSchedule(HopTime(), &strength);  // without a schedule: hostLevel
        denoisers[0].SetStrength(strength);
        denoisers[1].SetStrength(strength);
        denoisers[0].TakeNoiseSpectrum(noise[0]);
        denoisers[1].TakeNoiseSpectrum(noise[1]);
        // The block goes straight into the output rings where it does not wrap (the space past
        // outWrite is free: a discarded block written there is simply not queued).
        const bool direct = outWrite + kHopLength <= ringCapacity;
        for (int32_t c = 0; c < kChannels; ++c) {
            denoisers[c].FeedInput(inRing[c], kHopLength, inRead, ringCapacity);
            denoisers[c].SuppressBlock();
            denoisers[c].ProduceOutput(direct ? outRing[c].get() + outWrite : denoised[c]);
        }
        inRead = (inRead + kHopLength) % ringCapacity;
        // The first processed block after a reset is discarded.
        if (warmup + kHopLength < kFrameLength) {
            warmup += kHopLength;
        } else {
            if (!direct) {
                CopyIntoRing(denoised[0], kHopLength, outRing[0].get(), ringCapacity, outWrite);
                CopyIntoRing(denoised[1], kHopLength, outRing[1].get(), ringCapacity, outWrite);
            }
            outWrite = (outWrite + kHopLength) % ringCapacity;
        }
    }

    if (inWrite > 1) firstFrame = 0;
}

int32_t NoiseReducer::Process(const int16_t* input, int16_t* output, int32_t byteCount,
                              int64_t /*timestamp: accepted, without effect*/, int32_t* outCount) {
    // Masked exceptions, rounding to nearest and no subnormals for the whole call, whatever the
    // host's thread holds; its own state is back on every return.
    const FloatControlScope floatControl;
    if (outCount != nullptr) *outCount = 0;
    if (outCount == nullptr || output == nullptr || byteCount < 0 ||
        (input == nullptr && byteCount > 0) || !HasStreamBuffers()) {
        return E_FAIL;
    }

    // In 64 bits: byteCount * 8 would overflow 32 bits from 256 MiB on. Bytes beyond the last
    // whole pair are ignored.
    const int32_t pairs = static_cast<int32_t>(static_cast<int64_t>(byteCount) * 8 /
                                               (static_cast<int64_t>(bitsPerSample) * channels));

    // Rings hold at least two blocks of the largest size seen, so a call never overwrites
    // input the denoisers have not read or output the host has not taken.
    if (2 * static_cast<int64_t>(pairs) > ringCapacity) {
        const int64_t wanted = (2 * static_cast<int64_t>(pairs) + sampleRate / 2) & ~int64_t{3};
        if (!GrowRings(static_cast<int32_t>(wanted))) return E_FAIL;
    }

    const int16_t* source = input;
    int32_t remaining = pairs;
    while (remaining != 0) {
        // Runs that cross neither a half of the frame nor the end of the input ring: plain
        // conversions without a wrap test per pair.
        const int32_t room = (frameFill < kHopLength ? kHopLength : kFrameLength) - frameFill;
        const int32_t ringRoom = ringCapacity - inWrite;
        int32_t take = remaining < room ? remaining : room;
        if (take > ringRoom) take = ringRoom;
        TakeRun(source, take);
        source += kChannels * take;
        remaining -= take;
        if (frameFill == kFrameLength) RunHop();
    }

    const int32_t available = QueuedOutput();
    if (available <= kOutputReserve) return 0;
    const int32_t released = available >= pairs ? pairs : available - kOutputReserve;
    int16_t* destination = output;
    int32_t left = released;
    while (left != 0) {
        const int32_t ringRoom = ringCapacity - outRead;
        const int32_t run = left < ringRoom ? left : ringRoom;
        kernels->interleavePcm16(outRing[0].get() + outRead, outRing[1].get() + outRead, run,
                                 destination);
        destination += kChannels * run;
        left -= run;
        outRead += run;
        if (outRead == ringCapacity) outRead = 0;
    }
    *outCount = released;
    return 0;
}

}  // namespace pelvar
