// Split-radix FFT in single precision.
//
// The complex stage transforms N = n/2 points with the +i kernel by decimation in frequency:
// each split-radix step turns a transform of L points into one of L/2 points (the even outputs)
// and two of L/4 points (outputs 4m+1 and 4m+3), which leaves the results in bit-reversed order
// for one final permutation. The backward (-i) transform is the forward one of the conjugated
// input, conjugated again: the first step reads the input conjugated and the permutation writes
// the output conjugated, so both cost nothing extra.
//
// Tables (owned by the caller, built on first use and whenever a longer transform arrives):
//  - complex stage, work[0] floats at the start of `table`, built for Nt = 2 * work[0] points
//    with the step d = pi / Nt: groups of four floats cos(2gd), sin(2gd), cos(6gd), sin(6gd),
//    i.e. w^g and w^3g for g < Nt/8. The twiddles of the mirrored index L/4 - j follow from
//    those of j, so one eighth of the circle suffices for both rotations of every step.
//  - bit reversal, work[2...]: for a point index with b bits written as (high, middle, low), the
//    reversed index is (rev(low), middle, rev(high)); the table holds rev for floor(b/2) bits.
//  - real stage, work[1] floats right behind the complex table, built for nt = 4 * work[1]
//    samples with the step 2 pi / nt: pairs cos(kd), sin(kd) for k < nt/8; the mirrored angle
//    pi/2 - kd supplies the other half of the quarter circle.
// A table built for a longer transform serves shorter ones with a stride.
#include "fft/Fft.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "fft/FftAvx2.h"
#include "fft/FftIndexing.h"
#include "fft/FftInternal.h"
#include "fft/FftKernels.h"
#include "fft/FftNeon.h"
#include "fft/FftSse.h"
#include "fft/FrameTables.h"
#include "platform/Threads.h"

namespace pelvar {

namespace {

constexpr float kSqrtHalf = 0.707106781186547524400844362104849039f;
constexpr float kCosPi8 = 0.923879532511286756128183189396788933f;  // twiddles of the
constexpr float kSinPi8 = 0.382683432365089771728459984030398866f;  // sixteen-point kernel

// Longer transforms (in floats) split their recursion across worker threads: two parts, or
// four above kFourWorkersAbove.
constexpr int32_t kWorkersAbove = 32768;
constexpr int32_t kFourWorkersAbove = 524288;

constexpr char kThreadErrorMessage[] = "cdft thread error\n";

int32_t Log2(int32_t powerOfTwo) {
    int32_t bits = 0;
    while ((int32_t{1} << bits) < powerOfTwo) ++bits;
    return bits;
}

// ---- Tables ----------------------------------------------------------------------------------

// One table of `size` entries with the given angles: the frame length's constants, or the
// cosines and sines computed here.
void FillTable(float* out, int32_t size, const float (&frameConstants)[kFrameTableFloats],
               long double (*angleOf)(int32_t, long double)) {
    if (size == kFrameTableFloats) {
        std::memcpy(out, frameConstants, sizeof frameConstants);
        return;
    }
    const long double step = TableStep(size);
    for (int32_t i = 0; i < size; ++i) {
        const long double angle = angleOf(i, step);
        out[i] = static_cast<float>(IsCosineEntry(i) ? std::cos(angle) : std::sin(angle));
    }
}

void BuildComplexTable(int32_t size, int32_t* work, float* table) {
    FillTable(table, size, kFrameTables.complex, ComplexTableAngle);
    const int32_t halfBits = Log2(2 * size) / 2;
    const int32_t entries = int32_t{1} << halfBits;
    int32_t* reversed = work + 2;
    for (int32_t i = 0; i < entries; ++i) reversed[i] = ReverseBits(i, halfBits);
    work[0] = size;
    work[1] = 1;  // the real table sits behind this one: it must follow it
}

void BuildRealTable(int32_t size, int32_t* work, float* table) {
    FillTable(table + work[0], size, kFrameTables.real, RealTableAngle);
    work[1] = size;
}

void EnsureComplexTable(int32_t n, int32_t* work, float* table) {
    if (n >= 4 && n > 4 * work[0]) BuildComplexTable(n / 4, work, table);
}

void EnsureRealTable(int32_t n, int32_t* work, float* table) {
    if (n >= 4 && n > 4 * work[1]) BuildRealTable(n / 4, work, table);
}

// ---- Butterflies -----------------------------------------------------------------------------
//
// One radix-4 butterfly of a split-radix step of length L at index j: p points at x[j] and the
// other three operands follow at a quarter of the length (`quarter` floats) each. The first two
// outputs feed the half-length transform, the last two, (u + iv) w^j and (u - iv) w^3j, the two
// quarter-length ones. kConjugate reads the operands conjugated.

template <bool kConjugate>
struct Operands {
    float ur, ui, vr, vi;

    Operands(float* p, int32_t quarter) {
        float* p1 = p + quarter;
        float* p2 = p1 + quarter;
        float* p3 = p2 + quarter;
        const float ar = p[0], ai = kConjugate ? -p[1] : p[1];
        const float br = p1[0], bi = kConjugate ? -p1[1] : p1[1];
        const float cr = p2[0], ci = kConjugate ? -p2[1] : p2[1];
        const float dr = p3[0], di = kConjugate ? -p3[1] : p3[1];
        p[0] = ar + cr;
        p[1] = ai + ci;
        p1[0] = br + dr;
        p1[1] = bi + di;
        ur = ar - cr;
        ui = ai - ci;
        vr = br - dr;
        vi = bi - di;
    }
};

template <bool kConjugate>
inline void Butterfly(float* p, int32_t quarter, float wr, float wi, float w3r, float w3i) {
    const Operands<kConjugate> o(p, quarter);
    const float sr = o.ur - o.vi, si = o.ui + o.vr;  // u + iv
    const float tr = o.ur + o.vi, ti = o.ui - o.vr;  // u - iv
    float* p2 = p + 2 * quarter;
    float* p3 = p2 + quarter;
    p2[0] = sr * wr - si * wi;
    p2[1] = sr * wi + si * wr;
    p3[0] = tr * w3r - ti * w3i;
    p3[1] = tr * w3i + ti * w3r;
}

// j = 0: both twiddles are 1.
template <bool kConjugate>
inline void ButterflyUnit(float* p, int32_t quarter) {
    const Operands<kConjugate> o(p, quarter);
    float* p2 = p + 2 * quarter;
    float* p3 = p2 + quarter;
    p2[0] = o.ur - o.vi;
    p2[1] = o.ui + o.vr;
    p3[0] = o.ur + o.vi;
    p3[1] = o.ui - o.vr;
}

// j = L/8: w = e^(i pi/4), w^3 = e^(3i pi/4).
template <bool kConjugate>
inline void ButterflyEighth(float* p, int32_t quarter) {
    const Operands<kConjugate> o(p, quarter);
    const float sr = o.ur - o.vi, si = o.ui + o.vr;
    const float tr = o.ur + o.vi, ti = o.ui - o.vr;
    float* p2 = p + 2 * quarter;
    float* p3 = p2 + quarter;
    p2[0] = kSqrtHalf * (sr - si);
    p2[1] = kSqrtHalf * (sr + si);
    p3[0] = -kSqrtHalf * (tr + ti);
    p3[1] = kSqrtHalf * (tr - ti);
}

// One split-radix step over `points` >= 16 points. `stride` maps the step's index j to the
// table's group j * stride (the table was built for stride * points points).
// `firstGeneral` - 1 general indices j (and their mirrors) were done by a vector form.
template <bool kConjugate>
void SplitStepFrom(float* x, int32_t points, const float* table, int32_t stride,
                   int32_t firstGeneral) {
    const int32_t quarter = points / 2;  // a quarter of the points, in floats
    const int32_t eighth = points / 8;
    ButterflyUnit<kConjugate>(x, quarter);
    for (int32_t j = firstGeneral; j < eighth; ++j) {
        const float* w = table + 4 * j * stride;
        Butterfly<kConjugate>(x + 2 * j, quarter, w[0], w[1], w[2], w[3]);
        Butterfly<kConjugate>(x + quarter - 2 * j, quarter, w[1], w[0], -w[3], -w[2]);
    }
    ButterflyEighth<kConjugate>(x + 2 * eighth, quarter);
}

template <bool kConjugate>
void SplitStep(float* x, int32_t points, const float* table, int32_t stride) {
    SplitStepFrom<kConjugate>(x, points, table, stride, 1);
}

#if PELVAR_HAVE_SSE
// The same step with its general butterflies two at a time in the SSE form: bit-identical.
template <bool kConjugate>
void SplitStepSse(float* x, int32_t points, const float* table, int32_t stride) {
    const int32_t done = SplitPairsSse(x, points, table, stride, kConjugate);
    SplitStepFrom<kConjugate>(x, points, table, stride, 1 + done);
}
#endif

// ---- Fixed kernels (outputs in bit-reversed order) --------------------------------------------

inline void Kernel2(float* x) {
    const float ar = x[0], ai = x[1];
    x[0] = ar + x[2];
    x[1] = ai + x[3];
    x[2] = ar - x[2];
    x[3] = ai - x[3];
}

inline void Kernel4(float* x) {
    ButterflyUnit<false>(x, 2);
    Kernel2(x);
}

template <bool kConjugate>
inline void Kernel8(float* x) {
    ButterflyUnit<kConjugate>(x, 4);
    ButterflyEighth<kConjugate>(x + 2, 4);
    Kernel4(x);
    Kernel2(x + 8);
    Kernel2(x + 12);
}

template <bool kConjugate>
inline void Kernel16(float* x) {
    ButterflyUnit<kConjugate>(x, 8);
    Butterfly<kConjugate>(x + 2, 8, kCosPi8, kSinPi8, kSinPi8, kCosPi8);
    ButterflyEighth<kConjugate>(x + 4, 8);
    Butterfly<kConjugate>(x + 6, 8, kSinPi8, kCosPi8, -kCosPi8, -kSinPi8);
    Kernel8<false>(x);
    Kernel4(x + 16);
    Kernel4(x + 24);
}

// The transform of `points` points whose outputs may stay bit-reversed, with the table built
// for tablePoints points: split-radix steps down to the fixed kernels.
template <void (*kStep)(float*, int32_t, const float*, int32_t)>
void RecurseWith(float* x, int32_t points, const float* table, int32_t tablePoints) {
    switch (points) {
        case 1:
            return;
        case 2:
            Kernel2(x);
            return;
        case 4:
            Kernel4(x);
            return;
        case 8:
            Kernel8<false>(x);
            return;
        case 16:
            Kernel16<false>(x);
            return;
        default:
            break;
    }
    kStep(x, points, table, tablePoints / points);
    RecurseWith<kStep>(x, points / 2, table, tablePoints);
    RecurseWith<kStep>(x + points, points / 4, table, tablePoints);
    RecurseWith<kStep>(x + points + points / 2, points / 4, table, tablePoints);
}

void Recurse(float* x, int32_t points, const float* table, int32_t tablePoints) {
    RecurseWith<SplitStep<false>>(x, points, table, tablePoints);
}

// What remains after a split-radix step over `points` points: its three sub-transforms.
template <void (*kStep)(float*, int32_t, const float*, int32_t) = SplitStep<false>>
void RecurseAfterStep(float* x, int32_t points, const float* table, int32_t tablePoints) {
    RecurseWith<kStep>(x, points / 2, table, tablePoints);
    RecurseWith<kStep>(x + points, points / 4, table, tablePoints);
    RecurseWith<kStep>(x + points + points / 2, points / 4, table, tablePoints);
}

// ---- AVX2+FMA and NEON recursion ------------------------------------------------------------
//
// The vector step takes its twiddles as straight arrays over j = 0 .. L/4 - 1, the mirrored
// half and the unit and eighth-circle butterflies included. They are gathered from the table
// once per transform: the step over L points at index j uses the table group of the longest
// step at index j * (longest / L), so the shorter steps copy every k-th entry of the longest.

#if PELVAR_HAVE_AVX2 || PELVAR_HAVE_NEON

// One recursion for both wide forms of this build: AVX2+FMA on 64-bit x86, NEON on 64-bit ARM.
#if PELVAR_HAVE_AVX2
constexpr auto SplitStepWide = SplitStepAvx2;
constexpr auto Kernel4Wide = Kernel4Avx2;
constexpr auto Kernel8Wide = Kernel8Avx2;
constexpr auto GatherTwiddlesWide = GatherTwiddlesAvx2;
constexpr auto HalveTwiddlesWide = HalveTwiddlesAvx2;
#else
constexpr auto SplitStepWide = SplitStepNeon;
constexpr auto Kernel4Wide = Kernel4Neon;
constexpr auto Kernel8Wide = Kernel8Neon;

// The twiddles are only moved, never computed: NEON gathers none by vector (the scalar loops of
// BuildStepTwiddles fill them all) and halves them by plain copies.
int32_t GatherTwiddlesWide(const float*, int32_t, float*, float*) {
    return 0;
}

void HalveTwiddlesWide(const float* from, int32_t entries, float* to) {
    for (int32_t j = 0; j < entries; ++j) {
        to[2 * j] = from[4 * j];
        to[2 * j + 1] = from[4 * j + 1];
    }
}
#endif

constexpr int32_t kMaxWidePoints = 1024;  // n up to 2048 floats: the audio path's 1024 and more
constexpr int32_t kMinStepPoints = 32;    // shorter transforms end in the fixed kernels
constexpr int32_t kMinVectorStep = 16;    // the vector step also replaces Kernel16's first step

struct StepTwiddles {
    // Per step length L = longest >> level: w^j then w^3j, each L/4 interleaved pairs.
    float values[2 * kMaxWidePoints];
    const float* w[16];
    const float* w3[16];
};

void BuildStepTwiddles(int32_t points, const float* table, int32_t stride, StepTwiddles* out) {
    const int32_t count = points / 4;
    const int32_t eighth = points / 8;
    float* w = out->values;
    float* w3 = w + 2 * count;
    // j = 0: both twiddles are 1.
    w[0] = 1.0f;
    w[1] = 0.0f;
    w3[0] = 1.0f;
    w3[1] = 0.0f;
    // With stride 1 the vector form moves most of them, four per step, mirrors included.
    const int32_t gathered = stride == 1 ? GatherTwiddlesWide(table, count, w, w3) : 0;
    for (int32_t j = 1 + gathered; j < eighth; ++j) {
        const float* t = table + 4 * j * stride;
        w[2 * j] = t[0];
        w[2 * j + 1] = t[1];
        w3[2 * j] = t[2];
        w3[2 * j + 1] = t[3];
    }
    w[2 * eighth] = kSqrtHalf;  // e^(i pi/4) and e^(3i pi/4)
    w[2 * eighth + 1] = kSqrtHalf;
    w3[2 * eighth] = -kSqrtHalf;
    w3[2 * eighth + 1] = kSqrtHalf;
    for (int32_t j = eighth + 1; j < count - gathered; ++j) {
        const float* t = table + 4 * (count - j) * stride;  // the mirrored index
        w[2 * j] = t[1];
        w[2 * j + 1] = t[0];
        w3[2 * j] = -t[3];
        w3[2 * j + 1] = -t[2];
    }
    out->w[0] = w;
    out->w3[0] = w3;
    // Each shorter step takes every other twiddle of the one before.
    float* next = w3 + 2 * count;
    int32_t level = 1;
    for (int32_t length = points / 2; length >= kMinVectorStep; length /= 2, ++level) {
        const int32_t entries = length / 4;
        float* lw = next;
        float* lw3 = next + 2 * entries;
        HalveTwiddlesWide(out->w[level - 1], entries, lw);
        HalveTwiddlesWide(out->w3[level - 1], entries, lw3);
        out->w[level] = lw;
        out->w3[level] = lw3;
        next = lw3 + 2 * entries;
    }
}

void RecurseWide(float* x, int32_t points, int32_t level, const StepTwiddles& twiddles) {
    switch (points) {
        case 1:
            return;
        case 2:
            Kernel2(x);
            return;
        case 4:
            Kernel4Wide(x);
            return;
        case 8:
            Kernel8Wide(x);
            return;
        case 16:
            SplitStepWide(x, 16, twiddles.w[level], twiddles.w3[level], false);
            Kernel8Wide(x);
            Kernel4Wide(x + 16);
            Kernel4Wide(x + 24);
            return;
        default:
            break;
    }
    SplitStepWide(x, points, twiddles.w[level], twiddles.w3[level], false);
    RecurseWide(x, points / 2, level + 1, twiddles);
    RecurseWide(x + points, points / 4, level + 2, twiddles);
    RecurseWide(x + points + points / 2, points / 4, level + 2, twiddles);
}

bool ComplexStepsWide(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate) {
    if (points < kMinStepPoints || points > kMaxWidePoints) return false;
    StepTwiddles twiddles;
    BuildStepTwiddles(points, table, stride, &twiddles);
    SplitStepWide(data, points, twiddles.w[0], twiddles.w3[0], conjugate);
    RecurseWide(data, points / 2, 1, twiddles);
    RecurseWide(data + points, points / 4, 2, twiddles);
    RecurseWide(data + points + points / 2, points / 4, 2, twiddles);
    return true;
}

#if PELVAR_HAVE_AVX2
}  // namespace

bool ComplexStepsAvx2(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate) {
    if (points == kFrameStepPoints && stride == 1) {
        FrameStepsAvx2(data, kFrameStepTwiddles.values, conjugate);
        return true;
    }
    return ComplexStepsWide(data, points, table, stride, conjugate);
}

bool ComplexStepsAvx2Recursive(float* data, int32_t points, const float* table, int32_t stride,
                               bool conjugate) {
    return ComplexStepsWide(data, points, table, stride, conjugate);
}
#else
}  // namespace

bool ComplexStepsNeon(float* data, int32_t points, const float* table, int32_t stride,
                      bool conjugate) {
    return ComplexStepsWide(data, points, table, stride, conjugate);
}
#endif

namespace {

#endif

// ---- Threaded recursion ----------------------------------------------------------------------

struct Piece {
    int32_t offset;  // floats
    int32_t points;
};

// One worker's share: consecutive, disjoint from the others; the tables are only read.
struct Part {
    float* data;
    const float* table;
    int32_t tablePoints;
    int32_t pieceCount;
    Piece pieces[2];
};

void RunPart(void* argument) {
    const Part* part = static_cast<const Part*>(argument);
    for (int32_t i = 0; i < part->pieceCount; ++i) {
        const Piece& piece = part->pieces[i];
        Recurse(part->data + piece.offset, piece.points, part->table, part->tablePoints);
    }
}

// The sub-transforms after the first step, split into equal consecutive parts of the array,
// one per worker. With four parts the first half gets one more step here first, so that every
// quarter of the array is a set of independent sub-transforms.
void RecurseInParts(float* x, int32_t points, const float* table, int32_t tablePoints,
                    FftThreading threading) {
    Part parts[4];
    int32_t partCount;
    auto setPart = [&](int32_t index, Piece first, Piece second, int32_t pieceCount) {
        parts[index] = Part{x, table, tablePoints, pieceCount, {first, second}};
    };
    const int32_t half = points / 2, quarter = points / 4, eighth = points / 8;
    if (2 * points > kFourWorkersAbove) {
        SplitStep<false>(x, half, table, tablePoints / half);
        setPart(0, {0, quarter}, {0, 0}, 1);
        setPart(1, {2 * quarter, eighth}, {2 * (quarter + eighth), eighth}, 2);
        setPart(2, {2 * half, quarter}, {0, 0}, 1);
        setPart(3, {2 * (half + quarter), quarter}, {0, 0}, 1);
        partCount = 4;
    } else {
        setPart(0, {0, half}, {0, 0}, 1);
        setPart(1, {2 * half, quarter}, {2 * (half + quarter), quarter}, 2);
        partCount = 2;
    }

    WorkerThread workers[4];
    bool onCaller[4] = {true, true, true, true};
    if (threading == FftThreading::kWorkers) {
        for (int32_t i = 0; i < partCount; ++i) {
            onCaller[i] = !workers[i].Start(&RunPart, &parts[i]);
            // A refused thread costs only speed: its part is computed here instead.
            if (onCaller[i]) std::fputs(kThreadErrorMessage, stderr);
        }
    }
    for (int32_t i = 0; i < partCount; ++i) {
        if (onCaller[i]) RunPart(&parts[i]);
    }
    for (int32_t i = 0; i < partCount; ++i) workers[i].Join();
}

// ---- Bit reversal ----------------------------------------------------------------------------

template <bool kConjugate>
inline void SwapPoints(float* x, int32_t i, int32_t j) {
    if (!kConjugate) {
        // A point is one 64-bit move.
        uint64_t pi = 0;
        uint64_t pj = 0;
        std::memcpy(&pi, x + 2 * i, sizeof pi);
        std::memcpy(&pj, x + 2 * j, sizeof pj);
        std::memcpy(x + 2 * i, &pj, sizeof pj);
        std::memcpy(x + 2 * j, &pi, sizeof pi);
        return;
    }
    const float re = x[2 * i], im = x[2 * i + 1];
    x[2 * i] = x[2 * j];
    x[2 * i + 1] = kConjugate ? -x[2 * j + 1] : x[2 * j + 1];
    x[2 * j] = re;
    x[2 * j + 1] = kConjugate ? -im : im;
}

// Table-driven bit reversal of `points` points; `reversed` holds the reversal of
// floor(log2 points / 2) + shift bits, so shifting its entries right by `shift` gives ours.
// Point (a, middle, rev c) trades places with (c, middle, rev a): walking a < c visits every
// pair once, without a comparison, and a == c are the points that stay.
template <bool kConjugate>
void BitReverse(float* x, int32_t points, const int32_t* reversed, int32_t shift) {
    const int32_t bits = Log2(points);
    const int32_t side = int32_t{1} << (bits / 2);
    const int32_t middles = (bits % 2 == 1) ? 2 : 1;
    const int32_t highScale = side * middles;
    for (int32_t c = 0; c < side; ++c) {
        const int32_t cReversed = reversed[c] >> shift;
        for (int32_t middle = 0; middle < middles; ++middle) {
            const int32_t offset = middle * side;
            for (int32_t a = 0; a < c; ++a) {
                SwapPoints<kConjugate>(x, a * highScale + offset + cReversed,
                                       c * highScale + offset + (reversed[a] >> shift));
            }
            if (kConjugate) {
                float* stays = x + 2 * (c * highScale + offset + cReversed);
                stays[1] = -stays[1];
            }
        }
    }
}

// The frame transforms' permutation (512 points, 9 bits) as a constant list: the 240 pairs
// that trade places and the 32 points that stay. Walking a list costs a few instructions per
// pair where the table-driven walk recomputes both indices; the permutation is the same.
constexpr int32_t kFramePoints = 512;
constexpr int32_t kFrameBits = 9;

constexpr TradePlan<240, 32> kFramePermutation(
    kFramePoints, [](int32_t i) { return i; },
    [](int32_t i) { return ReverseBits(i, kFrameBits); });

template <bool kConjugate>
void BitReverseFrame(float* x) {
    for (const auto& pair : kFramePermutation.pairs) SwapPoints<kConjugate>(x, pair[0], pair[1]);
    if (kConjugate) {
        for (int16_t point : kFramePermutation.stays) x[2 * point + 1] = -x[2 * point + 1];
    }
}

// Fixed permutations of the eight- and sixteen-point transforms.
constexpr int8_t kSwaps8[][2] = {{1, 4}, {3, 6}};
constexpr int8_t kSwaps16[][2] = {{1, 8}, {2, 4}, {3, 12}, {5, 10}, {7, 14}, {11, 13}};

template <bool kConjugate, size_t kCount>
void PermuteFixed(float* x, int32_t points, const int8_t (&swaps)[kCount][2]) {
    if (kConjugate) {
        for (int32_t i = 0; i < points; ++i) x[2 * i + 1] = -x[2 * i + 1];
    }
    for (const auto& swap : swaps) SwapPoints<false>(x, swap[0], swap[1]);
}

// ---- Complex stage ---------------------------------------------------------------------------

// Four points in natural order; the two directions differ in the sign of the rotation by i.
void FourPoints(float* x, bool backward) {
    const float ar = x[0], ai = x[1], br = x[2], bi = x[3];
    const float cr = x[4], ci = x[5], dr = x[6], di = x[7];
    const float ur = ar - cr, ui = ai - ci;
    const float vr = backward ? dr - br : br - dr;  // +-(b - d), rotated by i below
    const float vi = backward ? di - bi : bi - di;
    x[0] = ar + cr + br + dr;
    x[1] = ai + ci + bi + di;
    x[4] = ar + cr - br - dr;
    x[5] = ai + ci - bi - di;
    x[2] = ur - vi;
    x[3] = ui + vr;
    x[6] = ur + vi;
    x[7] = ui - vr;
}

template <bool kBackward>
void LongComplexStage(int32_t n, float* data, const int32_t* work, const float* table,
                      FftThreading threading, const KernelTable* kernels) {
    const int32_t points = n / 2;
    const int32_t tablePoints = 2 * work[0];
    const bool vectorDone =
        kernels != nullptr &&
        kernels->fftComplexSteps(data, points, table, tablePoints / points, kBackward);
    if (vectorDone) {
        // every step done in the vector form
    } else if (n > kWorkersAbove) {
        SplitStep<kBackward>(data, points, table, tablePoints / points);
        RecurseInParts(data, points, table, tablePoints, threading);
    } else {
        SplitStep<kBackward>(data, points, table, tablePoints / points);
        RecurseAfterStep(data, points, table, tablePoints);
    }
    if (points == kFramePoints) {
        if (kernels == nullptr || !kernels->fftBitReverse(data, points, kBackward))
            BitReverseFrame<kBackward>(data);
        return;
    }
    const int32_t shift = Log2(tablePoints) / 2 - Log2(points) / 2;
    BitReverse<kBackward>(data, points, work + 2, shift);
}

void ComplexStage(int32_t n, bool backward, float* data, const int32_t* work, const float* table,
                  FftThreading threading, const KernelTable* kernels) {
    switch (n) {
        case 2:
            return;  // one point
        case 4:
            Kernel2(data);
            return;
        case 8:
            FourPoints(data, backward);
            return;
        case 16:
            if (backward) {
                Kernel8<true>(data);
                PermuteFixed<true>(data, 8, kSwaps8);
            } else {
                Kernel8<false>(data);
                PermuteFixed<false>(data, 8, kSwaps8);
            }
            return;
        case 32:
            if (backward) {
                Kernel16<true>(data);
                PermuteFixed<true>(data, 16, kSwaps16);
            } else {
                Kernel16<false>(data);
                PermuteFixed<false>(data, 16, kSwaps16);
            }
            return;
        default:
            break;
    }
    if (backward) {
        LongComplexStage<true>(n, data, work, table, threading, kernels);
    } else {
        LongComplexStage<false>(n, data, work, table, threading, kernels);
    }
}

// ---- Real stage ------------------------------------------------------------------------------
//
// With Z the complex transform of z[j] = a[2j] + i a[2j+1] (N = n/2 points), the real spectrum
// is A[k] = E + W O and A[N-k] = conj(E - W O) with E = (Z[k] + conj Z[N-k]) / 2,
// O = (Z[k] - conj Z[N-k]) / 2i and W = e^(2 pi i k / n). Z[N/2] is already A[N/2].

inline void SplitPair(float* data, int32_t k, int32_t m, float c, float s) {
    float* zk = data + 2 * k;
    float* zm = data + 2 * m;
    const float er = zk[0] + zm[0], ei = zk[1] - zm[1];   // 2E
    const float orr = zk[1] + zm[1], oi = zm[0] - zk[0];  // 2O
    const float wor = c * orr - s * oi, woi = c * oi + s * orr;
    zk[0] = 0.5f * (er + wor);
    zk[1] = 0.5f * (ei + woi);
    zm[0] = 0.5f * (er - wor);
    zm[1] = 0.5f * (woi - ei);
}

// The inverse: Z[k] = (2E + i 2O) / 2 and Z[N-k] = conj(2E - i 2O) / 2, with
// 2E = A[k] + conj A[N-k] and 2O = conj(W) (A[k] - conj A[N-k]).
inline void MergePair(float* data, int32_t k, int32_t m, float c, float s) {
    float* ak = data + 2 * k;
    float* am = data + 2 * m;
    const float er = ak[0] + am[0], ei = ak[1] - am[1];
    const float dr = ak[0] - am[0], di = ak[1] + am[1];
    const float orr = c * dr + s * di, oi = c * di - s * dr;
    ak[0] = 0.5f * (er - oi);
    ak[1] = 0.5f * (ei + orr);
    am[0] = 0.5f * (er + oi);
    am[1] = 0.5f * (orr - ei);
}

template <void (*kPair)(float*, int32_t, int32_t, float, float)>
void RealStage(int32_t n, float* data, const int32_t* work, const float* table,
               const KernelTable* kernels) {
    const int32_t points = n / 2;
    const float* real = table + work[0];
    const int32_t stride = 4 * work[1] / n;
    const int32_t quarter = points / 4;
    int32_t k = 1;
    if (kernels != nullptr)
        k = 1 + kernels->fftRealPairs(data, points, real, stride, kPair == MergePair);
    for (; k < quarter; ++k) {
        const float c = real[2 * k * stride], s = real[2 * k * stride + 1];
        kPair(data, k, points - k, c, s);
        kPair(data, points / 2 - k, points / 2 + k, s, c);  // angle pi/2 - kd
    }
    // The middle pair, unless the vector form took it too (it returned N/4).
    if (k == quarter) kPair(data, quarter, points - quarter, kSqrtHalf, kSqrtHalf);
}

}  // namespace

bool NoVectorComplexSteps(float*, int32_t, const float*, int32_t, bool) {
    return false;
}

bool NoVectorBitReverse(float*, int32_t, bool) {
    return false;
}

#if PELVAR_HAVE_SSE
// The SSE steps serve the transforms of this many points and more (the shorter ones end in the
// fixed kernels at once).
constexpr int32_t kMinSseStepPoints = 32;

bool ComplexStepsSse(float* data, int32_t points, const float* table, int32_t stride,
                     bool conjugate) {
    // Longer transforms keep the threaded recursion of the portable form.
    if (points < kMinSseStepPoints || 2 * points > kWorkersAbove) return false;
    if (points == kFrameStepPoints && stride == 1) {
        FrameStepsSse(data, conjugate);
        return true;
    }
    if (conjugate) {
        SplitStepSse<true>(data, points, table, stride);
    } else {
        SplitStepSse<false>(data, points, table, stride);
    }
    RecurseAfterStep<SplitStepSse<false>>(data, points, table, stride * points);
    return true;
}
#endif

int32_t NoVectorRealPairs(float*, int32_t, const float*, int32_t, bool) {
    return 0;
}

void RealTransform(int32_t n, int32_t direction, float* data, int32_t* work, float* table,
                   FftThreading threading, const KernelTable* kernels) {
    if (n < 2) return;
    EnsureComplexTable(n, work, table);
    EnsureRealTable(n, work, table);
    if (direction >= 0) {
        ComplexStage(n, false, data, work, table, threading, kernels);
        RealStage<SplitPair>(n, data, work, table, kernels);
        const float sum = data[0] + data[1];
        data[1] = data[0] - data[1];
        data[0] = sum;
    } else {
        data[1] = 0.5f * (data[0] - data[1]);
        data[0] -= data[1];
        RealStage<MergePair>(n, data, work, table, kernels);
        ComplexStage(n, true, data, work, table, threading, kernels);
    }
}

void ComplexTransform(int32_t n, int32_t direction, float* data, int32_t* work, float* table,
                      FftThreading threading, const KernelTable* kernels) {
    if (n < 2) return;
    EnsureComplexTable(n, work, table);
    ComplexStage(n, direction < 0, data, work, table, threading, kernels);
}

void rdft(int32_t n, int32_t direction, float* data, int32_t* work, float* table) {
    RealTransform(n, direction, data, work, table, FftThreading::kWorkers, nullptr);
}

void cdft(int32_t n, int32_t direction, float* data, int32_t* work, float* table) {
    ComplexTransform(n, direction, data, work, table, FftThreading::kWorkers, nullptr);
}

void rdft(int32_t n, int32_t direction, float* data, int32_t* work, float* table,
          const KernelTable& kernels) {
    RealTransform(n, direction, data, work, table, FftThreading::kWorkers, &kernels);
}

}  // namespace pelvar
