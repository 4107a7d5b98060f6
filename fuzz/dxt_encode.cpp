// Block compression of arbitrary pixels in every layout and quality. The
// first bytes pick the layout, the quality and the image's sides; the rest
// are the pixels. The output is never written past the image's blocks, a
// refused image writes nothing, and the image compressed on job threads is
// the one compressed on the calling thread.
#include "render/dxt/DxtEncoder.h"

#include "core/Jobs.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 16) return 0;
    const int32_t format = int32_t(data[0] & 7) | ((data[0] & 0x80) != 0 ? Dxt::kSwapBytes : 0);
    // Below 0 too; the top of the ladder searches whole channel ranges, which
    // takes seconds a block on noise, so it stays out.
    const int32_t quality = int32_t(data[1] % 100) - 10;
    const int width = (data[2] & 15) * 2, height = (data[3] & 15) * 2;
    data += 4;
    size -= 4;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (size_t i = 0; i < pixels.size() && size > 0; ++i)
        pixels[i] = data[i % size];
    const int blockSize = Dxt::BlockSize(format);
    const size_t bytes = size_t(width / 4) * size_t(height / 4) * size_t(blockSize);
    constexpr size_t kGuard = 32;
    std::vector<uint8_t> out(bytes + kGuard, 0xA5);
    uint32_t error = 0;
    const bool ok = Dxt::EncodeImage(pixels.data(), width, height, format, quality, out.data(), &error);
    const bool takes = blockSize != 0 && width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0;
    if (ok != takes) __builtin_trap();
    for (size_t i = ok ? bytes : 0; i < out.size(); ++i)
        if (out[i] != 0xA5) __builtin_trap();
    if (!ok || width * height > 16 * 16) return 0;

    static QZ::Jobs::LocalBackend* scheduler = [] {
        auto* s = new QZ::Jobs::LocalBackend;
        s->Start(2);
        return s;
    }();
    std::vector<uint8_t> threaded(bytes + kGuard, 0xA5);
    DxtEncoder encoder(format, quality, pixels.data(), width, height, scheduler, 0);
    if (!encoder.Start(threaded.data())) __builtin_trap();
    encoder.Wait();
    if (encoder.GetError() != error) __builtin_trap();
    encoder.Release();
    if (std::memcmp(threaded.data(), out.data(), out.size()) != 0) __builtin_trap();
    return 0;
}
