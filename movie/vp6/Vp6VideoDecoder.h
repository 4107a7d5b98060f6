#pragma once
// The movie's video decoder: takes compressed frames from a video port and
// writes each decoded picture into a slot.
#include <cstddef>
#include <cstdint>

#include "movie/VideoRenderable.h"
#include "movie/vp6/Vp6Decoder.h"

namespace movie::vp6 {

// Where the compressed frames come from: one block per frame, handed back
// once decoded.
class IVideoPacketPort {
public:
    virtual ~IVideoPacketPort() = default;
    // False when no block is waiting.
    virtual bool TakeBlock(const uint8_t** data, size_t* size) = 0;
    virtual void GiveBack() = 0;
};

// Copies a picture into a slot: layout 1 with the borders, layout 0 only
// the visible area. A picture larger than the slot's planes is cut to what
// fits; rows go at the slot's pitches.
void CopyPictureToRenderable(VideoRenderable* slot, const Vp6Picture& picture, int layout);

class Vp6VideoDecoder {
public:
    // Layouts other than 0 and 1 select 0.
    explicit Vp6VideoDecoder(int outputLayout);
    virtual ~Vp6VideoDecoder();
    Vp6VideoDecoder(const Vp6VideoDecoder&) = delete;
    Vp6VideoDecoder& operator=(const Vp6VideoDecoder&) = delete;

    virtual bool Init(QZ::Allocator::ICoreAllocator* allocator, int width, int height);
    virtual void Close();
    virtual int GetOutputLayout() const { return layout_; }
    virtual void SetPort(IVideoPacketPort* port) { port_ = port; }
    // False only when the port has no packet. The packet number is unused:
    // the decoder counts packets itself.
    virtual bool DecodeNext(int packetNumber, VideoRenderable* slot);
    virtual int PacketCount() const { return packetCount_; }

    const Vp6Decoder* Decoder() const { return decoder_; }

private:
    QZ::Allocator::ICoreAllocator* allocator_ = nullptr;
    IVideoPacketPort* port_ = nullptr;
    int packetCount_ = 0;
    int width_ = 0;
    int height_ = 0;
    Vp6Decoder* decoder_ = nullptr;
    int layout_ = 0;
};

} // namespace movie::vp6
