#pragma once
// The sound output the audio engine writes to: a device that plays one
// looping ring of 16-bit interleaved sample frames owned by this layer. The
// device's consumer moves a play cursor through the ring at the output rate;
// the write cursor runs one consumer block ahead of it, and the region from
// the play cursor to the write cursor must not be written.
#include <cstdint>

namespace platform::audio {

constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

// Speaker bits of the channel mask.
constexpr uint32_t kSpeakerFrontLeft = 0x1;
constexpr uint32_t kSpeakerFrontRight = 0x2;
constexpr uint32_t kSpeakerFrontCenter = 0x4;
constexpr uint32_t kSpeakerLowFrequency = 0x8;
constexpr uint32_t kSpeakerBackLeft = 0x10;
constexpr uint32_t kSpeakerBackRight = 0x20;

// The PCM sub-format identifier (little-endian GUID bytes).
extern const uint8_t kSubFormatPcm[16];

// The ring's sample format: the plain PCM header (extra size 0) or the
// extensible one (extra size 22, valid bits, channel mask, sub-format).
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    uint16_t validBitsPerSample;
    uint32_t channelMask;
    uint8_t subFormat[16];
};

// Builds the format for 16-bit output: plain PCM for one or two channels,
// extensible with the channel mask for more.
WaveFormat MakeWaveFormat(uint16_t channels, uint32_t rate);

struct OutputCaps {
    uint32_t minSampleRate;
    uint32_t maxSampleRate;
};

class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;

    // Opens the default device; false when there is none.
    virtual bool Open() = 0;
    // Releases the ring (when any) and the device.
    virtual void Close() = 0;
    virtual bool GetCaps(OutputCaps* caps) = 0;
    // Whether the device accepts the format (the primary buffer's format).
    virtual bool TryFormat(const WaveFormat& format) = 0;
    // Creates the looping ring of the given number of sample frames in the
    // format; a previous ring is released first.
    virtual bool CreateRing(const WaveFormat& format, uint32_t frames) = 0;
    virtual void ReleaseRing() = 0;
    // Gives write access to bytes [offset, offset + bytes) of the ring, in up
    // to two pieces when the range wraps.
    virtual bool Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                      uint32_t* secondBytes) = 0;
    virtual void Unlock() = 0;
    // Starts playing the ring looping from position 0.
    virtual bool Play() = 0;
    // The play and write cursors in bytes.
    virtual bool GetPosition(uint32_t* playCursor, uint32_t* writeCursor) = 0;
    // The calling thread, which used the device, is about to end: what the
    // device layer keeps per thread for it is released.
    virtual void EndThread() {}
    // The writer's pause of ms milliseconds between two of its wake-ups.
    // False: the device plays in real time and the writer sleeps by the
    // real clock. A device that plays by a clock of its own paces the
    // writer by that clock instead (returning true once the writer is due
    // again), so the writer keeps its lead however fast that clock runs.
    virtual bool PaceWriter(uint32_t /*ms*/) { return false; }
};

} // namespace platform::audio
