// Fuzzes the VP6 frame decoder: the input is a run of packets, each a u16
// little-endian length and its bytes, decoded in order by one decoder so
// that damaged inter frames meet the state earlier packets left. Each decode
// answers 0 and leaves a picture of a size the decoder accepts (1..4080), or
// the empty picture when that size found no memory. Blocks above 256 KiB
// (frames larger than about 350 x 300) are refused, which bounds the work per
// frame (a large frame costs time, not new paths: the decoder's paths are all
// met in small frames, and the search runs four times the inputs it ran with
// frames up to 700 x 600) and takes the decoder through its out-of-memory
// path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Allocator.h"
#include "movie/vp6/Vp6Decoder.h"

namespace {

class BoundedAllocator : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char*, unsigned) override {
        return size > (size_t(1) << 18) ? nullptr : std::malloc(size);
    }
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
        return Alloc(size, name, flags);
    }
    void Free(void* block, size_t) override { std::free(block); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace movie::vp6;
    static BoundedAllocator allocator;
    Vp6SetAllocator(&allocator);
    Vp6Decoder* decoder = Vp6CreateDecoder(32, 32);
    if (!decoder) return 0;
    size_t pos = 0;
    int frames = 0;
    uint64_t pixels = 0; // a few frames of the largest size are legal but slow: bound the work
    while (pos + 2 <= size && frames < 16 && pixels < (uint64_t(1) << 20)) {
        size_t n = data[pos] | (static_cast<size_t>(data[pos + 1]) << 8);
        pos += 2;
        if (n > size - pos) n = size - pos;
        if (Vp6DecodeFrame(decoder, data + pos, n) != 0) std::abort();
        const Vp6Picture picture = Vp6GetPicture(decoder);
        const bool empty = picture.buffer == nullptr && picture.width == 0 && picture.height == 0;
        if (!empty && (picture.buffer == nullptr || picture.width < 1 || picture.width > 4080 ||
                       picture.height < 1 || picture.height > 4080))
            std::abort();
        pixels += uint64_t(picture.width) * uint64_t(picture.height);
        pos += n;
        ++frames;
    }
    Vp6DestroyDecoder(decoder);
    return 0;
}
