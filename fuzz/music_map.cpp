// Runs the music library on arbitrary map images and stream data blocks,
// driven by calls taken from the input. Layout: a 16-bit little-endian
// image length and the image, a 16-bit length and the data block, then
// the calls, one byte each with their arguments after it. The library runs
// on an audio core without an output thread (the frames are calls too), on
// a manual clock that the calls move; its service task is kept paused and
// the passes are calls, so every run goes the same way. A refused
// image must come back untouched, nothing may read outside the image or
// the block, and shutting down must give back every byte.
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/speech/music/Wayreave.h"
#include "audio/speech/music/WayreaveInternal.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool Empty() const { return mAt >= mSize; }
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    uint16_t Half() {
        const uint16_t lo = Byte();
        return uint16_t(lo | Byte() << 8);
    }
    uint32_t Word() {
        const uint32_t lo = Half();
        return lo | uint32_t(Half()) << 16;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        if (n > mSize - mAt) n = mSize - mAt;
        std::vector<uint8_t> v(mData + mAt, mData + mAt + n);
        mAt += n;
        return v;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

// Handles mostly aimed at what exists: map bits from the input, one stream
// bit or all of them.
WayreaveHandle Handle(Input& in) {
    const uint8_t b = in.Byte();
    if (b == 0xFF) return kWayreaveAllStreams;
    const uint32_t groups = (b & 0x0Fu) ? uint32_t(b & 0x0Fu) << 24 : 0x01000000u;
    const uint32_t instances = uint32_t(b >> 4) << 28;
    return groups | instances | (1u << (in.Byte() % kWayreaveStreams));
}

void Pass(char kind) {
    if (!WAYR_lock("fuzz", 0)) std::abort();
    WAYRI_servicepass(kind);
    WAYR_unlock();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Input in(data, size);
    std::vector<uint8_t> image = in.Bytes(in.Half());
    std::vector<uint8_t> block = in.Bytes(in.Half());
    const std::vector<uint8_t> original = image;
    std::vector<uint8_t> second;

    platform::sys::testing::ManualClockScope clock;
    audio_tool::CountingAllocator allocator;
    {
        audio_tool::Rig rig;
        if (!rig.Ok()) std::abort();
        WAYR_setallocator(&allocator, 0);
        WAYR_pause(kWayreaveAllStreams, 1); // the global pause: the task only sleeps
        if (WAYR_vectortoxjfilesystem(nullptr) != WAYR_OK) std::abort();
        if (WAYR_vectortoxjaudiocore() != WAYR_OK) std::abort();
        // The task has made its first round (its loops count from its start)
        // and sleeps on the clock.
        while (gWayreave.mTaskLoops.load() < 1)
            platform::sys::YieldThread();
        if (!clock.AwaitWaiters(1)) std::abort();

        const int32_t group = WAYR_addmapfile(image.empty() ? nullptr : image.data(), uint32_t(image.size()));
        gWayreave.mPaused = 1; // starting the library cleared it
        if (group < 0 && image != original) std::abort();
        if (group > 3) std::abort();

        for (uint32_t calls = 0; !in.Empty() && calls < 256; ++calls) {
            const uint8_t op = in.Byte();
            switch (op % 20) {
            case 0: {
                const WayreaveHandle h = Handle(in);
                WAYR_createstreamtrack(h, "SOUND\\Fuzz.mus", int32_t(in.Half()));
                break;
            }
            case 1: {
                const WayreaveHandle h = Handle(in);
                const uint8_t q = in.Byte();
                WAYR_createstreamimp(h, q % 5, (q & 0x80) ? 0.05f : 0.0f);
                break;
            }
            case 2:
                WAYR_cachestreamdata(Handle(in), block.empty() ? nullptr : block.data(),
                                     int32_t(block.size()));
                break;
            case 3: {
                const WayreaveHandle h = Handle(in);
                WAYR_event(h, in.Word());
                break;
            }
            case 4: {
                const WayreaveHandle h = Handle(in);
                char name[6] = {};
                for (int i = 0; i < 5; ++i)
                    name[i] = char(in.Byte());
                WAYR_setvariable(h, name, int32_t(in.Word()));
                break;
            }
            case 5:
                Pass(' ');
                break;
            case 6:
                Pass('B');
                break;
            case 7: {
                const WayreaveHandle h = Handle(in);
                WAYR_gain(h, float(int8_t(in.Byte())) / 64.0f);
                break;
            }
            case 8: {
                const WayreaveHandle h = Handle(in);
                WAYR_drylevel(h, int8_t(in.Byte()));
                break;
            }
            case 9: {
                const WayreaveHandle h = Handle(in);
                const int32_t send = in.Byte() % 4;
                WAYR_fxsendlevel(h, send, int8_t(in.Byte()));
                break;
            }
            case 10: {
                const WayreaveHandle h = Handle(in);
                const int32_t parameter = int8_t(in.Byte());
                const int32_t target = int16_t(in.Half());
                const int32_t duration = in.Byte();
                const int32_t curve = int8_t(in.Byte());
                WAYRI_rampfunc(h, parameter, target, duration, curve, in.Byte() % 12);
                break;
            }
            case 11: {
                const WayreaveHandle h = Handle(in);
                WAYR_pause(h, in.Byte() & 1);
                gWayreave.mPaused = 1;
                break;
            }
            case 12:
                WAYR_stop(Handle(in));
                break;
            case 13: {
                WayreaveStatus status;
                WAYR_status(Handle(in), &status);
                WAYR_streamstate(Handle(in));
                break;
            }
            case 14:
                WAYR_destroy(Handle(in));
                break;
            case 15:
                WAYR_clearallevents(Handle(in));
                break;
            case 16: {
                // Sets a stream on a node and queues it, as a play action
                // would, so that passes sequence without an event.
                const WayreaveHandle h = Handle(in);
                const int16_t node = int16_t(in.Half());
                if (!WAYR_lock("fuzz", kWayreaveWaitForever)) std::abort();
                if (WayreaveStream* s = WayreaveFirstStream(h)) {
                    s->mNode = node;
                    s->mFlags = (s->mFlags & ~uint32_t(kFlagIntensity)) | (in.Byte() & kFlagIntensity);
                    WayreaveStreamOps::PlayNode(s);
                }
                WAYR_unlock();
                break;
            }
            case 17:
                // The same image as a further map of its group.
                if (second.empty() && group >= 0) {
                    second = original;
                    WAYR_addmapfile(second.data(), uint32_t(second.size()));
                }
                break;
            case 18:
                // Library time moves on: passes see ramps and waits end.
                clock.clock().AdvanceMs(in.Half());
                break;
            default:
                rig.Frame();
                break;
            }
        }

        WAYR_destroy(kWayreaveAllStreams);
        if (WAYR_shutdown() != 1) std::abort();
        gWayreave.mPaused = 0;
        rig.Frame();
    }
    WAYR_setcallbacks(nullptr, nullptr, nullptr);
    WayreaveResetRandom();
    if (allocator.Live() != 0) std::abort();
    return 0;
}
