// NEON twin of the split-radix step and kernels. The step and the real stage load four complex
// values at a time split into their real and imaginary parts (vld2q), so a rotation is four
// multiplies or fused multiply-adds and needs no shuffles, and store them interleaved again
// (vst2q). The four- and eight-point kernels follow the 128-bit shuffles of the x86 forms. The
// results differ from the scalar form only by rounding.
#include "fft/FftNeon.h"

#include "fft/FftKernels.h"

#if PELVAR_HAVE_NEON

#include <arm_neon.h>

namespace pelvar {

namespace {

constexpr int32_t kComplexPerVector = 4;

// Four complex values as real and imaginary parts.
struct Complex4 {
    float32x4_t re;
    float32x4_t im;
};

inline Complex4 Load(const float* x) {
    const float32x4x2_t v = vld2q_f32(x);
    return {v.val[0], v.val[1]};
}

inline void Store(float* x, Complex4 c) {
    const float32x4x2_t v = {{c.re, c.im}};
    vst2q_f32(x, v);
}

inline Complex4 Add(Complex4 a, Complex4 b) {
    return {vaddq_f32(a.re, b.re), vaddq_f32(a.im, b.im)};
}

inline Complex4 Sub(Complex4 a, Complex4 b) {
    return {vsubq_f32(a.re, b.re), vsubq_f32(a.im, b.im)};
}

// a * w.
inline Complex4 Rotate(Complex4 a, Complex4 w) {
    return {vfmsq_f32(vmulq_f32(a.re, w.re), a.im, w.im),
            vfmaq_f32(vmulq_f32(a.im, w.re), a.re, w.im)};
}

inline Complex4 Half(Complex4 a) {
    return {vmulq_n_f32(a.re, 0.5f), vmulq_n_f32(a.im, 0.5f)};
}

// The four values in the opposite order.
inline float32x4_t Reverse(float32x4_t v) {
    const float32x4_t pairsSwapped = vrev64q_f32(v);
    return vextq_f32(pairsSwapped, pairsSwapped, 2);
}

inline Complex4 Reverse(Complex4 c) {
    return {Reverse(c.re), Reverse(c.im)};
}

// Forward split, as SplitPair in Fft.cpp: 2E = K + conj M, 2O = (Im K + Im M, Re M - Re K),
// A[k] = (2E + W 2O) / 2 and A[N-k] = conj(2E - W 2O) / 2.
inline void SplitPairs(Complex4* k, Complex4* m, Complex4 w) {
    const Complex4 e = {vaddq_f32(k->re, m->re), vsubq_f32(k->im, m->im)};
    const Complex4 o = {vaddq_f32(k->im, m->im), vsubq_f32(m->re, k->re)};
    const Complex4 wo = Rotate(o, w);
    *k = Half(Add(e, wo));
    const Complex4 d = Half(Sub(e, wo));
    *m = {d.re, vnegq_f32(d.im)};
}

// The inverse: 2E = A[k] + conj A[N-k], 2O = conj(W) (A[k] - conj A[N-k]),
// Z[k] = (2E + i 2O) / 2 and Z[N-k] = conj(2E - i 2O) / 2.
inline void MergePairs(Complex4* k, Complex4* m, Complex4 w) {
    const Complex4 e = {vaddq_f32(k->re, m->re), vsubq_f32(k->im, m->im)};
    const Complex4 d = {vsubq_f32(k->re, m->re), vaddq_f32(k->im, m->im)};
    const Complex4 o = Rotate(d, {w.re, vnegq_f32(w.im)});
    const Complex4 io = {vnegq_f32(o.im), o.re};
    *k = Half(Add(e, io));
    const Complex4 f = Half(Sub(e, io));
    *m = {f.re, vnegq_f32(f.im)};
}

// Two complex values (re, im, re, im) with the real parts negated: multiplies by this.
inline float32x4_t NegateReal(float32x4_t v) {
    const float32x4_t signs = {-1.0f, 1.0f, -1.0f, 1.0f};
    return vmulq_f32(v, signs);
}

inline float32x4_t SwapPairs(float32x4_t v) {
    return vrev64q_f32(v);
}

// (a0, a1, b0, b1): the low halves of a and b.
inline float32x4_t LowHalves(float32x4_t a, float32x4_t b) {
    return vcombine_f32(vget_low_f32(a), vget_low_f32(b));
}

// Four points a, b, c, d held as (a, b) and (c, d): (a + c) +- (b + d) and (a - c) +- i(b - d).
inline void Kernel4Registers(float32x4_t* first, float32x4_t* second) {
    const float32x4_t s = vaddq_f32(*first, *second);  // (a + c, b + d)
    const float32x4_t t = vsubq_f32(*first, *second);  // (u, v)
    const float32x4_t sSwapped = vextq_f32(s, s, 2);
    *first = LowHalves(vaddq_f32(s, sSwapped), vsubq_f32(s, sSwapped));
    const float32x4_t u = LowHalves(t, t);
    // (vi, vr, vi, vr) with signs (-, +, +, -): iv and -iv.
    const float32x2_t vSwapped = vrev64_f32(vget_high_f32(t));
    const float32x4_t v = vcombine_f32(vSwapped, vSwapped);
    const float32x4_t signs = {-1.0f, 1.0f, 1.0f, -1.0f};
    *second = vfmaq_f32(u, v, signs);
}

// Two points p, q as (p, q): p + q, p - q.
inline float32x4_t Kernel2Register(float32x4_t v) {
    const float32x4_t swapped = vextq_f32(v, v, 2);
    return LowHalves(vaddq_f32(v, swapped), vsubq_f32(v, swapped));
}

}  // namespace

void Kernel4Neon(float* x) {
    float32x4_t first = vld1q_f32(x);
    float32x4_t second = vld1q_f32(x + 4);
    Kernel4Registers(&first, &second);
    vst1q_f32(x, first);
    vst1q_f32(x + 4, second);
}

void Kernel8Neon(float* x) {
    // The eight-point split step: j = 0 (unit twiddles) and j = 1 (the eighth circle) side by
    // side, operands a quarter (two points) apart.
    const float32x4_t p0 = vld1q_f32(x);
    const float32x4_t p1 = vld1q_f32(x + 4);
    const float32x4_t p2 = vld1q_f32(x + 8);
    const float32x4_t p3 = vld1q_f32(x + 12);
    float32x4_t a = vaddq_f32(p0, p2);
    float32x4_t b = vaddq_f32(p1, p3);
    const float32x4_t u = vsubq_f32(p0, p2);
    const float32x4_t iv = NegateReal(SwapPairs(vsubq_f32(p1, p3)));  // i(b - d)
    const float32x4_t s = vaddq_f32(u, iv);
    const float32x4_t t = vsubq_f32(u, iv);
    const float half = 0.707106781186547524400844362104849039f;
    // s * e^(i pi/4) = (sr - si, sr + si) / sqrt 2; t * e^(3i pi/4) = (-(tr + ti), tr - ti) /
    // sqrt 2, i.e. i times (tr - ti, tr + ti) / sqrt 2. Only the second point of each rotates.
    const float32x4_t sRotated = vmulq_n_f32(vaddq_f32(s, NegateReal(SwapPairs(s))), half);
    const float32x4_t tHalf = vmulq_n_f32(vaddq_f32(t, NegateReal(SwapPairs(t))), half);
    const float32x4_t tRotated = NegateReal(SwapPairs(tHalf));
    float32x4_t c = vcombine_f32(vget_low_f32(s), vget_high_f32(sRotated));
    float32x4_t d = vcombine_f32(vget_low_f32(t), vget_high_f32(tRotated));
    Kernel4Registers(&a, &b);
    c = Kernel2Register(c);
    d = Kernel2Register(d);
    vst1q_f32(x, a);
    vst1q_f32(x + 4, b);
    vst1q_f32(x + 8, c);
    vst1q_f32(x + 12, d);
}

int32_t RealStageNeon(float* data, int32_t points, const float* real, bool inverse) {
    const int32_t quarter = points / 4;
    const int32_t done = ((quarter - 1) / kComplexPerVector) * kComplexPerVector;
    for (int32_t k = 1; k + 3 <= done; k += kComplexPerVector) {
        const Complex4 w = Load(real + 2 * k);  // (cos kd, sin kd) for k .. k + 3
        // (k, N - k) with angle kd.
        float* lowA = data + 2 * k;
        float* highA = data + 2 * (points - k - 3);
        Complex4 ka = Load(lowA);
        Complex4 ma = Reverse(Load(highA));
        // (N/2 - k, N/2 + k) with angle pi/2 - kd: the same table pairs, swapped.
        float* lowB = data + 2 * (points / 2 - k - 3);
        float* highB = data + 2 * (points / 2 + k);
        Complex4 kb = Reverse(Load(lowB));
        Complex4 mb = Load(highB);
        const Complex4 wb = {w.im, w.re};
        if (inverse) {
            MergePairs(&ka, &ma, w);
            MergePairs(&kb, &mb, wb);
        } else {
            SplitPairs(&ka, &ma, w);
            SplitPairs(&kb, &mb, wb);
        }
        Store(lowA, ka);
        Store(highA, Reverse(ma));
        Store(lowB, Reverse(kb));
        Store(highB, mb);
    }
    return done;
}

void SplitStepNeon(float* x, int32_t points, const float* w, const float* w3, bool conjugate) {
    const int32_t quarter = points / 2;  // a quarter of the points, in floats
    const float32x4_t readSign = vdupq_n_f32(conjugate ? -1.0f : 1.0f);
    for (int32_t f = 0; f < quarter; f += 2 * kComplexPerVector) {
        float* p0 = x + f;
        float* p1 = p0 + quarter;
        float* p2 = p1 + quarter;
        float* p3 = p2 + quarter;
        Complex4 a = Load(p0);
        Complex4 b = Load(p1);
        Complex4 c = Load(p2);
        Complex4 d = Load(p3);
        a.im = vmulq_f32(a.im, readSign);
        b.im = vmulq_f32(b.im, readSign);
        c.im = vmulq_f32(c.im, readSign);
        d.im = vmulq_f32(d.im, readSign);
        Store(p0, Add(a, c));
        Store(p1, Add(b, d));
        const Complex4 u = Sub(a, c);
        const Complex4 v = Sub(b, d);
        const Complex4 s = {vsubq_f32(u.re, v.im), vaddq_f32(u.im, v.re)};  // u + iv
        const Complex4 t = {vaddq_f32(u.re, v.im), vsubq_f32(u.im, v.re)};  // u - iv
        Store(p2, Rotate(s, Load(w + f)));
        Store(p3, Rotate(t, Load(w3 + f)));
    }
}

int32_t RealPairsNeon(float* data, int32_t points, const float* real, int32_t stride,
                      bool inverse) {
    // Four k per vector from consecutive table entries: stride 1 and more than four pairs.
    if (stride != 1 || points / 4 <= 4) return 0;
    return RealStageNeon(data, points, real, inverse);
}

}  // namespace pelvar

#endif
