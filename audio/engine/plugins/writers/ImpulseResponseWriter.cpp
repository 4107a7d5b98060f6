#include "audio/engine/plugins/writers/ImpulseResponseWriter.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace xj::audio::core {

namespace {

// In-place radix-2 transform, e^(-2 pi i nk / N).
void Transform(std::vector<std::complex<double>>& x) {
    const size_t n = x.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * M_PI / double(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = std::polar(1.0, angle * double(k));
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
    }
}

void PutWord(std::vector<uint8_t>& out, uint32_t index, uint32_t value) {
    for (uint32_t b = 0; b < 4; ++b)
        out[index * 4 + b] = uint8_t(value >> (24 - 8 * b));
}

void PutValue(std::vector<uint8_t>& out, size_t at, int16_t value, bool bigEndian) {
    const uint16_t v = uint16_t(value);
    out[at] = uint8_t(bigEndian ? v >> 8 : v);
    out[at + 1] = uint8_t(bigEndian ? v : v >> 8);
}

} // namespace

std::vector<uint8_t> WriteImpulseResponse(const std::vector<std::vector<float>>& channels,
                                          const ImpulseResponseLayout& layout) {
    const uint32_t b = layout.mBlockSize, c = layout.mKeptBandwidth;
    if (channels.empty() || channels[0].empty() || b < 256 || b > 32768 || (b & (b - 1)) != 0 || c > b)
        return {};
    const size_t length = channels[0].size();
    for (const auto& ch : channels)
        if (ch.size() != length) return {};
    const uint32_t e = uint32_t(channels.size());
    const uint32_t d = 2 * c + 2;
    const uint32_t partitions = uint32_t((length + b - 1) / b);
    const uint32_t record = d + 8;

    std::vector<uint8_t> out(kImpulseResponseHeaderBytes + size_t(partitions) * e * record * 2, 0);
    PutWord(out, 0, kImpulseResponseTag);
    PutWord(out, 1, 1);
    PutWord(out, 2, e);
    PutWord(out, 3, uint32_t(length));
    PutWord(out, 4, layout.mSampleRate);
    PutWord(out, 5, b);
    PutWord(out, 6, c);
    PutWord(out, 7, d);
    PutWord(out, 8, layout.mBigEndian ? 1 : 0);

    std::vector<std::complex<double>> x(2 * b);
    std::vector<double> values(d);
    size_t at = kImpulseResponseHeaderBytes;
    for (uint32_t j = 0; j < partitions; ++j)
        for (uint32_t k = 0; k < e; ++k) {
            for (uint32_t n = 0; n < 2 * b; ++n) {
                const size_t i = size_t(j) * b + n;
                x[n] = n < b && i < length ? channels[k][i] : 0.0;
            }
            Transform(x);
            double largest = 0.0;
            for (uint32_t bin = 0; bin < d / 2; ++bin) {
                values[2 * bin] = x[bin].real() / (2.0 * b);
                values[2 * bin + 1] = x[bin].imag() / (2.0 * b);
                largest = std::max({largest, std::fabs(values[2 * bin]), std::fabs(values[2 * bin + 1])});
            }
            // The largest divisor that keeps every value within 16 bits.
            double scale = largest > 0.0 ? std::floor(32767.0 / largest) : 32767.0;
            scale = std::min(32767.0, std::max(1.0, scale));
            PutValue(out, at, int16_t(scale), layout.mBigEndian);
            for (uint32_t v = 0; v < d; ++v) {
                const double q = std::round(values[v] * scale);
                PutValue(out, at + 2 * (8 + v), int16_t(std::min(32767.0, std::max(-32768.0, q))),
                         layout.mBigEndian);
            }
            at += record * 2;
        }
    return out;
}

} // namespace xj::audio::core
