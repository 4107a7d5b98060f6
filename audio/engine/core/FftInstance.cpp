#include "audio/engine/core/FftInstance.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

constexpr const char* kBlockName = "FFT instance";
constexpr float kPi = 3.1415927f;

// Twiddle e^(-2 pi i t / N) (forward) for t < N/2 from the quarter-wave
// tables cos(i pi / N), sin(i pi / N), i <= N/2.
inline void Twiddle(const float* cosine, const float* sine, uint32_t n, uint32_t t, float* c, float* s) {
    const uint32_t index = 2 * t;
    if (index <= n / 2) {
        *c = cosine[index];
        *s = sine[index];
    } else {
        *c = -sine[index - n / 2];
        *s = cosine[index - n / 2];
    }
}

// sign = -1 forward, +1 inverse.
void Transform(const FftInstance* f, float* data, float sign) {
    const uint32_t n = f->mSize;
    const uint32_t* reversal = f->BitReversal();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = reversal[i];
        if (i < j) {
            float t = data[2 * i];
            data[2 * i] = data[2 * j];
            data[2 * j] = t;
            t = data[2 * i + 1];
            data[2 * i + 1] = data[2 * j + 1];
            data[2 * j + 1] = t;
        }
    }
    // Length 2.
    for (uint32_t i = 0; i < 2 * n; i += 4) {
        const float ar = data[i], ai = data[i + 1], br = data[i + 2], bi = data[i + 3];
        data[i] = ar + br;
        data[i + 1] = ai + bi;
        data[i + 2] = ar - br;
        data[i + 3] = ai - bi;
    }
    if (n < 4) return;
    // Length 4: the second twiddle is -i forward, +i inverse.
    for (uint32_t i = 0; i < 2 * n; i += 8) {
        float* x = data + i;
        const float r3 = sign < 0.0f ? x[7] : -x[7];
        const float i3 = sign < 0.0f ? -x[6] : x[6];
        const float a0r = x[0], a0i = x[1], a1r = x[2], a1i = x[3], a2r = x[4], a2i = x[5];
        x[0] = a0r + a2r;
        x[1] = a0i + a2i;
        x[4] = a0r - a2r;
        x[5] = a0i - a2i;
        x[2] = a1r + r3;
        x[3] = a1i + i3;
        x[6] = a1r - r3;
        x[7] = a1i - i3;
    }
    const float* cosine = f->Cosine();
    const float* sine = f->Sine();
    for (uint32_t length = 8; length <= n; length *= 2) {
        const uint32_t half = length / 2;
        const uint32_t stride = n / length;
        for (uint32_t k = 0; k < half; ++k) {
            float wr, ws;
            Twiddle(cosine, sine, n, k * stride, &wr, &ws);
            const float wi = sign * ws;
            for (uint32_t start = 0; start < n; start += length) {
                float* a = data + 2 * (start + k);
                float* b = a + 2 * half;
                const float br = b[0] * wr - b[1] * wi;
                const float bi = b[0] * wi + b[1] * wr;
                b[0] = a[0] - br;
                b[1] = a[1] - bi;
                a[0] += br;
                a[1] += bi;
            }
        }
    }
}

} // namespace

int FftInstance::Create(System* system, uint32_t log2Length, bool complex, Created* out) {
    out->mInstance = nullptr;
    out->mBlockSize = 0;
    const uint32_t m = complex ? log2Length : log2Length - 1;
    if (!system || log2Length == 0 || m == 0 || m > 24) return -1;
    const uint32_t n = 1u << m;
    const uint32_t k = n / 2 + 1;
    const uint32_t bytes = BlockSize(n);
    auto* f = static_cast<FftInstance*>(system->Allocate(bytes, kBlockName, 128));
    if (!f) return -1;
    f->mLog2Size = m;
    f->mTableEntries = k;
    f->mSize = n;
    f->mCosineOffset = sizeof(FftInstance);
    f->mSineOffset = f->mCosineOffset + k * 4;
    f->mBitReversalOffset = f->mSineOffset + k * 4;
    out->mInstance = f;
    out->mBlockSize = bytes;
    return 0;
}

void FftInstance::Destroy(System* system, FftInstance* instance) {
    if (system && instance) system->Free(instance);
}

void FftInstance::InitTables(FftInstance* f) {
    const uint32_t n = f->mSize;
    auto* cosine = const_cast<float*>(f->Cosine());
    auto* sine = const_cast<float*>(f->Sine());
    auto* reversal = const_cast<uint32_t*>(f->BitReversal());
    for (uint32_t i = 0; i < f->mTableEntries; ++i) {
        const float angle = float(i) * kPi / float(n);
        cosine[i] = float(std::cos(double(angle)));
        sine[i] = float(std::sin(double(angle)));
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t r = 0;
        for (uint32_t b = 0; b < f->mLog2Size; ++b)
            r |= ((i >> b) & 1u) << (f->mLog2Size - 1 - b);
        reversal[i] = r;
    }
    reversal[n] = n;
    reversal[n + 1] = n + 1;
}

void FftInstance::ForwardComplex(const FftInstance* instance, float* data) {
    Transform(instance, data, -1.0f);
}

void FftInstance::InverseComplex(const FftInstance* instance, float* data) {
    Transform(instance, data, 1.0f);
}

void FftInstance::ForwardReal(const FftInstance* f, float* x) {
    const uint32_t n = f->mSize;
    Transform(f, x, -1.0f);
    x[2 * n] = x[0];
    x[2 * n + 1] = x[1];
    const float* cosine = f->Cosine();
    const float* sine = f->Sine();
    for (uint32_t k = 0; k <= n / 2; ++k) {
        float* p = x + 2 * k;
        float* q = x + 2 * (n - k);
        const float c = cosine[k], s = sine[k];
        const float a = p[0] + q[0], b = p[0] - q[0], e = p[1] + q[1], g = p[1] - q[1];
        p[0] = (a - s * b + c * e) * 0.5f;
        p[1] = (g - c * b - s * e) * 0.5f;
        q[0] = (a + s * b - c * e) * 0.5f;
        q[1] = (-g - c * b - s * e) * 0.5f;
    }
}

void FftInstance::InverseReal(const FftInstance* f, float* x) {
    const uint32_t n = f->mSize;
    const float* cosine = f->Cosine();
    const float* sine = f->Sine();
    for (uint32_t k = 0; k <= n / 2; ++k) {
        float* p = x + 2 * k;
        float* q = x + 2 * (n - k);
        const float c = cosine[k], s = sine[k];
        const float a = p[0] + q[0], b = p[0] - q[0], e = p[1] + q[1], g = p[1] - q[1];
        p[0] = a - s * b - c * e;
        p[1] = c * b + g - s * e;
        q[0] = a + s * b + c * e;
        q[1] = c * b - g - s * e;
    }
    Transform(f, x, 1.0f);
}

} // namespace xj::audio::core
