#pragma once
// VP6 frame decoder: one compressed frame in, one 4:2:0 picture out. The
// reference frames carry a 48-pixel border (24 for chroma) so that motion
// compensation never tests the picture edges.
#include <cstddef>
#include <cstdint>

namespace QZ::Allocator {
class ICoreAllocator;
}

namespace movie::vp6 {

struct Vp6Decoder;

// A decoded picture: pointers at the visible origin of each plane, and the
// whole bordered buffer (luma, then U, then V).
struct Vp6Picture {
    int width;
    int height;
    int lumaStride;
    int chromaWidth;
    int chromaHeight;
    int chromaStride;
    uint8_t* luma;
    uint8_t* u;
    uint8_t* v;
    uint8_t* buffer;
};

// The processor variant chosen for reconstruction. Both produce the same
// pixels; the choice only reflects the processor's features.
enum class Vp6Variant { Mmx, Sse2 };

// Chooses the variant from the processor's vendor and SSE2 flag.
Vp6Variant Vp6SelectProcessorVariant();
Vp6Variant Vp6CurrentVariant();

// Every decoder allocation goes through this allocator (label "VP6",
// flags 1); null selects the C library's allocator.
void Vp6SetAllocator(QZ::Allocator::ICoreAllocator* allocator);

// Null when the size is not in 1..4080 or memory runs out.
Vp6Decoder* Vp6CreateDecoder(int width, int height);
// Decodes one frame. Damaged data never reaches outside the packet or the
// decoder's buffers; the result is always 0.
int Vp6DecodeFrame(Vp6Decoder* decoder, const uint8_t* data, size_t size);
// The last decoded picture; an empty one (size 0, no buffer) while the size
// a key frame announced found no memory, until a key frame that gets it.
Vp6Picture Vp6GetPicture(const Vp6Decoder* decoder);
void Vp6DestroyDecoder(Vp6Decoder* decoder);

} // namespace movie::vp6
