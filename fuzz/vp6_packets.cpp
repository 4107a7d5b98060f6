// Fuzzes the VP6 frame decoder: the input is a run of packets, each a u16
// little-endian length and its bytes, decoded in order by one decoder so
// that damaged inter frames meet the state earlier packets left.
#include <cstddef>
#include <cstdint>

#include "movie/vp6/Vp6Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace movie::vp6;
    Vp6Decoder* decoder = Vp6CreateDecoder(32, 32);
    if (!decoder) return 0;
    size_t pos = 0;
    int frames = 0;
    while (pos + 2 <= size && frames < 16) {
        size_t n = data[pos] | (static_cast<size_t>(data[pos + 1]) << 8);
        pos += 2;
        if (n > size - pos) n = size - pos;
        Vp6DecodeFrame(decoder, data + pos, n);
        Vp6Picture picture = Vp6GetPicture(decoder);
        (void)picture;
        pos += n;
        ++frames;
    }
    Vp6DestroyDecoder(decoder);
    return 0;
}
