/*
 * Turns packets from a port into 4:2:0 pictures in the caller's output slots. Init sets the
 * allocator before it creates the decoder; DecodeNext then takes one packet, decodes it, hands the
 * packet back and copies the picture into the slot. The layout fixed at construction decides
 * whether that copy includes the reference border or just the visible area. When a packet yields
 * no picture, the slot is marked as a repeat and still uses up a frame number, so numbering
 * follows packets taken.
 */
#include "movie/vp6/Vp6VideoDecoder.h"

#include <algorithm>
#include <cstring>

#include "platform/sys/Cpu.h"

namespace movie::vp6 {
namespace {

// Copies rows of `bytes` bytes, cut to the destination's pitch and size.
void CopyRows(uint8_t* dst, uint32_t dstPitch, uint32_t dstSize, const uint8_t* src, int srcStride, int rows,
              int bytes) {
    // A pitch of 0 means tightly packed rows. The last row may be cut short: with pitch 320 and
    // size 1000, rows 0 to 2 are whole, row 3 starts at 960 and gets 40 bytes, and row 4 would
    // start at 1280, so the loop ends.
    if (!dst || rows <= 0 || bytes <= 0) return;
    size_t width = std::min<size_t>(static_cast<size_t>(bytes), dstPitch ? dstPitch : bytes);
    size_t pitch = dstPitch ? dstPitch : width;
    for (int r = 0; r < rows; ++r) {
        size_t start = static_cast<size_t>(r) * pitch;
        if (start >= dstSize) break;
        size_t n = std::min(width, static_cast<size_t>(dstSize) - start);
        std::memcpy(dst + start, src + static_cast<ptrdiff_t>(r) * srcStride, n);
    }
}

} // namespace

// Layout 1 copies the planes with their border, anything else the visible area. The plane sizes on
// entry are the room available and limit every copy; on return they, like the width and height,
// describe the picture.
void CopyPictureToRenderable(VideoRenderable* slot, const Vp6Picture& p, int layout) {
    const bool onePlane = slot->planeCount == 1;
    if (layout == 1) {
        // The border adds 48 pixels on each side of luma and 24 of chroma: 640x480 becomes
        // 736x576, with chroma planes of 368x288.
        int lumaRows = p.height + 96, lumaBytes = p.width + 96;
        int chromaRows = (p.height + 96) / 2, chromaBytes = p.width / 2 + 48;
        size_t whole = static_cast<size_t>(p.lumaStride) * (p.height + 96) * 3 / 2;
        // One memcpy is enough only when the slot has the same pitch and bordered size as the
        // decoder's buffer, since the row padding is then copied too.
        if (onePlane && slot->width == static_cast<uint32_t>(lumaBytes) &&
            slot->height == static_cast<uint32_t>(lumaRows) && slot->planeSizes[0] >= whole &&
            slot->planePitches[0] == static_cast<uint32_t>(p.lumaStride)) {
            std::memcpy(slot->planeData[0], p.buffer, whole);
        } else {
            // U follows the bordered luma plane, and V follows U after a quarter of the luma
            // plane's size.
            size_t plane = static_cast<size_t>(p.lumaStride) * (p.height + 96);
            const uint8_t* u = p.buffer + plane;
            const uint8_t* v = u + plane / 4;
            if (onePlane) {
                uint32_t pitch = slot->planePitches[0];
                uint32_t size = slot->planeSizes[0];
                uint32_t lumaPart = std::min<uint32_t>(size, pitch * static_cast<uint32_t>(lumaRows));
                CopyRows(slot->planeData[0], pitch, lumaPart, p.buffer, p.lumaStride, lumaRows, lumaBytes);
                uint32_t cp = pitch / 2, cs = cp * static_cast<uint32_t>(chromaRows);
                uint8_t* uDst = slot->planeData[0] + lumaPart;
                uint32_t left = size - lumaPart;
                CopyRows(uDst, cp, std::min(left, cs), u, p.chromaStride, chromaRows, chromaBytes);
                left -= std::min(left, cs);
                CopyRows(uDst + cs, cp, std::min(left, cs), v, p.chromaStride, chromaRows, chromaBytes);
            } else {
                CopyRows(slot->planeData[0], slot->planePitches[0], slot->planeSizes[0], p.buffer,
                         p.lumaStride, lumaRows, lumaBytes);
                CopyRows(slot->planeData[1], slot->planePitches[1], slot->planeSizes[1], u, p.chromaStride,
                         chromaRows, chromaBytes);
                CopyRows(slot->planeData[2], slot->planePitches[2], slot->planeSizes[2], v, p.chromaStride,
                         chromaRows, chromaBytes);
            }
        }
        slot->width = static_cast<uint32_t>(lumaBytes);
        slot->height = static_cast<uint32_t>(lumaRows);
    } else {
        int cw = p.width / 2, ch = p.height / 2;
        if (onePlane) {
            uint32_t pitch = slot->planePitches[0];
            uint32_t size = slot->planeSizes[0];
            // The single plane holds luma, U and V in turn, chroma at half pitch. For 640x480 with
            // pitch 640 and size 460800, luma takes 307200 bytes, U starts there with 76800, and V
            // starts at 384000. Each part is limited to what the earlier ones left.
            uint32_t lumaPart = std::min<uint32_t>(size, pitch * static_cast<uint32_t>(p.height));
            CopyRows(slot->planeData[0], pitch, lumaPart, p.luma, p.lumaStride, p.height, p.width);
            uint32_t cp = pitch / 2, cs = cp * static_cast<uint32_t>(ch);
            uint32_t left = size - lumaPart;
            uint8_t* uDst = slot->planeData[0] + lumaPart;
            CopyRows(uDst, cp, std::min(left, cs), p.u, p.chromaStride, ch, cw);
            left -= std::min(left, cs);
            CopyRows(uDst + cs, cp, std::min(left, cs), p.v, p.chromaStride, ch, cw);
        } else {
            CopyRows(slot->planeData[0], slot->planePitches[0], slot->planeSizes[0], p.luma, p.lumaStride,
                     p.height, p.width);
            CopyRows(slot->planeData[1], slot->planePitches[1], slot->planeSizes[1], p.u, p.chromaStride, ch,
                     cw);
            CopyRows(slot->planeData[2], slot->planePitches[2], slot->planeSizes[2], p.v, p.chromaStride, ch,
                     cw);
        }
        slot->width = static_cast<uint32_t>(p.width);
        slot->height = static_cast<uint32_t>(p.height);
    }
    uint32_t area = static_cast<uint32_t>(p.width) * static_cast<uint32_t>(p.height);
    if (onePlane) {
        slot->planeSizes[0] = area * 3 / 2;
    } else {
        slot->planeSizes[0] = area;
        slot->planeSizes[1] = area / 4;
        slot->planeSizes[2] = area / 4;
    }
}

Vp6VideoDecoder::Vp6VideoDecoder(int outputLayout) : layout_(outputLayout == 1 ? 1 : 0) {}

Vp6VideoDecoder::~Vp6VideoDecoder() {
    Close();
}

bool Vp6VideoDecoder::Init(QZ::Allocator::ICoreAllocator* allocator, int width, int height) {
    allocator_ = allocator;
    width_ = width;
    height_ = height;
    Vp6SetAllocator(allocator);
    Vp6SelectProcessorVariant();
    decoder_ = Vp6CreateDecoder(width, height);
    return decoder_ != nullptr;
}

void Vp6VideoDecoder::Close() {
    if (decoder_) {
        // The allocator setting is shared by all decoders, so it is set again here: memory must
        // return to the allocator it came from, even if another Init has changed the setting
        // since.
        Vp6SetAllocator(allocator_);
        Vp6DestroyDecoder(decoder_);
        decoder_ = nullptr;
    }
}

// Returns false, with the slot untouched, when there is no port or no packet. Once a block is
// taken, every path gives it back exactly once.
bool Vp6VideoDecoder::DecodeNext(int /*packetNumber*/, VideoRenderable* slot) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!port_ || !port_->TakeBlock(&data, &size)) return false;
    slot->filled = 1;
    if (size == 0 || !decoder_) {
        // No new picture (an empty packet, or no decoder after a failed
        // Init): the previous picture stands for this frame.
        port_->GiveBack();
        slot->decoded = 1;
        slot->frameNumber = packetCount_;
        slot->repeat = 1;
        ++packetCount_;
        return true;
    }
    {
        platform::sys::FpuPrecisionGuard guard;
        Vp6DecodeFrame(decoder_, data, size);
        // The block goes back only after decoding, because the decoder reads the packet in place.
        port_->GiveBack();
        // Fetched anew for each frame, since a key frame can change the size and the buffers.
        const Vp6Picture picture = Vp6GetPicture(decoder_);
        if (picture.buffer != nullptr)
            CopyPictureToRenderable(slot, picture, layout_);
        else
            slot->repeat = 1; // no memory for the announced size: the previous picture stands
    }
    slot->frameNumber = packetCount_;
    slot->decoded = 1;
    ++packetCount_;
    return true;
}

} // namespace movie::vp6
