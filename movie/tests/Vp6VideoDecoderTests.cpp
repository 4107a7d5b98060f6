// The video decoder component: packets from its port into picture slots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>

#include "core/Allocator.h"
#include "movie/writers/Vp6TestEncoder.h"
#include "movie/vp6/Vp6VideoDecoder.h"
#include "platform/sys/Cpu.h"

namespace movie::vp6 {
namespace {

using test::Encoder;
using test::FrameOptions;
using test::Picture;

// Stands in for the packet source. The packet handed out moves into a member, so its pointer stays
// valid after the queue entry is gone, until the next one is taken. Calls to GiveBack are counted
// so tests can compare them with the packets taken.
class QueuePort : public IVideoPacketPort {
public:
    std::deque<std::vector<uint8_t>> packets;
    std::vector<uint8_t> taken;
    int givenBack = 0;
    bool TakeBlock(const uint8_t** data, size_t* size) override {
        if (packets.empty()) return false;
        taken = std::move(packets.front());
        packets.pop_front();
        *data = taken.data();
        *size = taken.size();
        return true;
    }
    void GiveBack() override { ++givenBack; }
};

class CountingAllocator : public QZ::Allocator::ICoreAllocator {
public:
    int allocs = 0, frees = 0;
    // Forwards with flags 0, which the check in the other form rejects, so a decoder that
    // allocated through this overload would fail the test.
    void* Alloc(size_t size, const char*, unsigned, unsigned, unsigned) override {
        return Alloc(size, "", 0);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        // Each block must carry this name and flag value, whichever test uses the allocator.
        EXPECT_STREQ(name, "VP6");
        EXPECT_EQ(flags, 1u);
        ++allocs;
        return std::malloc(size);
    }
    void Free(void* block, size_t) override {
        ++frees;
        std::free(block);
    }
};

// A slot with its own plane memory.
struct Slot {
    // The renderable points into the vectors of the same Slot, so a copied Slot would still refer
    // to the memory of the first one.
    VideoRenderable r;
    std::vector<uint8_t> planes[3];
    Slot(int planeCount, int w, int h) {
        r.planeCount = static_cast<uint32_t>(planeCount);
        if (planeCount == 1) {
            // A single plane holds luma and both quarter-size chroma planes, 2304 bytes for 48 x
            // 32. The 0xEE fill lets a test see which bytes were never written.
            planes[0].assign(static_cast<size_t>(w) * h * 3 / 2, 0xEE);
            r.planeData[0] = planes[0].data();
            r.planeSizes[0] = static_cast<uint32_t>(planes[0].size());
            r.planePitches[0] = static_cast<uint32_t>(w);
        } else {
            // Chroma is halved in both directions: a 48 x 32 slot gets two planes of 24 x 16.
            const int sizes[3][2] = {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
            for (int i = 0; i < 3; ++i) {
                planes[i].assign(static_cast<size_t>(sizes[i][0]) * sizes[i][1], 0xEE);
                r.planeData[i] = planes[i].data();
                r.planeSizes[i] = static_cast<uint32_t>(planes[i].size());
                r.planePitches[i] = static_cast<uint32_t>(sizes[i][0]);
            }
        }
        r.width = static_cast<uint32_t>(w);
        r.height = static_cast<uint32_t>(h);
    }
};

// Cuts the top left w x h pixels out of a plane and packs them without gaps. With a pitch of 64
// and w of 32, the rows start at 0, 64 and 128 and the right half of each is skipped.
std::vector<uint8_t> Rows(const std::vector<uint8_t>& plane, int pitch, int w, int h) {
    std::vector<uint8_t> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), plane.begin() + y * pitch, plane.begin() + y * pitch + w);
    return out;
}

TEST(Vp6VideoDecoder, DecodesPacketsIntoSlotsInBothPlaneCounts) {
    Encoder enc(48, 32);
    QueuePort port;
    port.packets.push_back(enc.EncodeKey(test::SyntheticPicture(48, 32, 1), FrameOptions{}));
    Picture first = enc.Reconstruction();
    port.packets.push_back({}); // empty packet: the picture stands
    port.packets.push_back(enc.EncodeInter(test::SyntheticPicture(48, 32, 2), FrameOptions{},
                                           [](int, int) { return test::MacroblockPlan{}; }));
    Picture second = enc.Reconstruction();

    Vp6VideoDecoder dec(4); // any layout but 1 gives 0
    EXPECT_EQ(dec.GetOutputLayout(), 0);
    ASSERT_TRUE(dec.Init(nullptr, 48, 32));
    dec.SetPort(&port);

    Slot a(3, 48, 32), b(1, 48, 32), c(3, 48, 32), d(3, 48, 32);
    // The 99 passed here does not show up in the frame number, which starts at 0 and goes up by
    // one per packet.
    ASSERT_TRUE(dec.DecodeNext(99, &a.r));
    EXPECT_EQ(a.r.frameNumber, 0);
    EXPECT_EQ(a.r.decoded, 1);
    EXPECT_EQ(a.r.filled, 1);
    EXPECT_EQ(a.r.repeat, 0);
    EXPECT_EQ(a.planes[0], first.y);
    EXPECT_EQ(a.planes[1], first.u);
    EXPECT_EQ(a.planes[2], first.v);
    EXPECT_EQ(a.r.planeSizes[0], 48u * 32);
    // A chroma plane has a quarter of the luma bytes, 384 here.
    EXPECT_EQ(a.r.planeSizes[1], 48u * 32 / 4);

    ASSERT_TRUE(dec.DecodeNext(0, &c.r));
    // The empty packet yields no new picture, so the slot is marked as a repeat, yet it still uses
    // up frame number 1.
    EXPECT_EQ(c.r.repeat, 1);
    EXPECT_EQ(c.r.frameNumber, 1);
    EXPECT_EQ(c.planes[0][0], 0xEE); // nothing written

    ASSERT_TRUE(dec.DecodeNext(0, &b.r));
    EXPECT_EQ(b.r.frameNumber, 2);
    // In a one-plane slot the three planes follow each other without gaps: luma, then u, then v.
    std::vector<uint8_t> packed = second.y;
    packed.insert(packed.end(), second.u.begin(), second.u.end());
    packed.insert(packed.end(), second.v.begin(), second.v.end());
    EXPECT_EQ(b.planes[0], packed);
    EXPECT_EQ(b.r.planeSizes[0], 48u * 32 * 3 / 2);

    // With the port empty the call fails, leaves the slot unfilled and adds nothing to the two
    // counts below.
    EXPECT_FALSE(dec.DecodeNext(0, &d.r));
    EXPECT_EQ(d.r.filled, 0);
    EXPECT_EQ(dec.PacketCount(), 3);
    EXPECT_EQ(port.givenBack, 3);
}

TEST(Vp6VideoDecoder, BorderedLayoutCopiesTheBorders) {
    Encoder enc(32, 32);
    QueuePort port;
    port.packets.push_back(enc.EncodeKey(test::SyntheticPicture(32, 32, 3), FrameOptions{}));
    // The same key frame twice gives the same picture, so the decoder's buffer after the second
    // decode can be compared with both slots.
    port.packets.push_back(port.packets.front());
    Vp6VideoDecoder dec(1);
    ASSERT_TRUE(dec.Init(nullptr, 32, 32));
    dec.SetPort(&port);
    // A border of 48 on each side turns 32 x 32 into 128 x 128, so the slots are made for the
    // bordered size.
    Slot three(3, 128, 128), one(1, 128, 128);
    one.r.planePitches[0] = 128;
    ASSERT_TRUE(dec.DecodeNext(0, &three.r));
    ASSERT_TRUE(dec.DecodeNext(0, &one.r));
    Vp6Picture p = Vp6GetPicture(dec.Decoder());
    EXPECT_EQ(three.r.width, 128u);
    EXPECT_EQ(three.r.height, 128u);
    // Luma rows with their borders, the visible origin 48 in.
    EXPECT_EQ(0, std::memcmp(three.planes[0].data(), p.buffer, 128 * 128));
    // The first visible pixel lies 48 rows down and 48 columns in.
    EXPECT_EQ(three.planes[0][48 * 128 + 48], p.luma[0]);
    // The border holds the replicated edge.
    EXPECT_EQ(three.planes[0][0], p.luma[0]);
    // One plane of the same size: the whole bordered buffer at once.
    EXPECT_EQ(0, std::memcmp(one.planes[0].data(), p.buffer, 128 * 128 * 3 / 2));
    // The reported size covers only the visible picture, 1536 bytes, although the bordered copy
    // compared above is 24576 bytes long.
    EXPECT_EQ(one.r.planeSizes[0], 32u * 32 * 3 / 2);
}

TEST(Vp6VideoDecoder, PictureLargerThanTheSlotCopiesOnlyWhatFits) {
    Encoder enc(64, 64);
    QueuePort port;
    port.packets.push_back(enc.EncodeKey(test::SyntheticPicture(64, 64, 1), FrameOptions{}));
    Vp6VideoDecoder dec(0);
    ASSERT_TRUE(dec.Init(nullptr, 32, 32)); // the key frame brings another size
    dec.SetPort(&port);
    Slot s(3, 32, 32), packed(1, 32, 32);
    ASSERT_TRUE(dec.DecodeNext(0, &s.r));
    // The slot receives the top left quarter of the 64 x 64 picture, so the rows must be cut at
    // the slot's width and not run on into the next row.
    EXPECT_EQ(s.planes[0], Rows(enc.Reconstruction().y, 64, 32, 32));
    EXPECT_EQ(s.planes[1], Rows(enc.Reconstruction().u, 32, 16, 16));
    // The first packet has been consumed, so the one-plane slot needs another key frame.
    port.packets.push_back(enc.EncodeKey(test::SyntheticPicture(64, 64, 1), FrameOptions{}));
    ASSERT_TRUE(dec.DecodeNext(0, &packed.r));
    EXPECT_EQ(std::vector<uint8_t>(packed.planes[0].begin(), packed.planes[0].begin() + 32 * 32),
              Rows(enc.Reconstruction().y, 64, 32, 32));
}

TEST(Vp6VideoDecoder, AllocatesThroughTheAllocatorAndKeepsBuffersForEqualSizes) {
    CountingAllocator alloc;
    Encoder enc(32, 32);
    QueuePort port;
    for (int i = 0; i < 3; ++i)
        port.packets.push_back(enc.EncodeKey(test::SyntheticPicture(32, 32, i), FrameOptions{}));
    {
        Vp6VideoDecoder dec(0);
        ASSERT_TRUE(dec.Init(&alloc, 32, 32));
        dec.SetPort(&port);
        // Taken after Init, so that the comparison after the loop counts only what decoding itself
        // allocates.
        int afterInit = alloc.allocs;
        EXPECT_GT(afterInit, 0);
        Slot s(3, 32, 32);
        // Runs until the port is empty; all three key frames have the size given to Init, so the
        // existing buffers must serve them.
        while (dec.DecodeNext(0, &s.r)) {
        }
        EXPECT_EQ(alloc.allocs, afterInit);
        // Closing explicitly releases the buffers before the counts are compared, while the
        // decoder object still exists.
        dec.Close();
        EXPECT_EQ(alloc.frees, alloc.allocs);
    }
    // The allocator setting belongs to no single decoder, so it is cleared before the local
    // allocator goes out of scope.
    Vp6SetAllocator(nullptr);
}

// Refuses every block above a size.
class LimitedAllocator : public CountingAllocator {
public:
    // Nothing is refused until a test lowers the limit. A refused request is not counted, so the
    // counts of blocks allocated and freed can still match.
    size_t limit = SIZE_MAX;
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return size > limit ? nullptr : CountingAllocator::Alloc(size, name, flags);
    }
    using CountingAllocator::Alloc;
};

TEST(Vp6VideoDecoder, AKeyFrameWhoseSizeFindsNoMemoryLeavesThePreviousPictureUntilOneFits) {
    LimitedAllocator alloc;
    // Each encoder keeps its own reference pictures, so the small inter frame follows the small
    // key frame and knows nothing of the large one.
    Encoder small(32, 32), large(64, 64);
    QueuePort port;
    port.packets.push_back(small.EncodeKey(test::SyntheticPicture(32, 32, 0), FrameOptions{}));
    port.packets.push_back(large.EncodeKey(test::SyntheticPicture(64, 64, 1), FrameOptions{}));
    port.packets.push_back(
        small.EncodeInter(test::SyntheticPicture(32, 32, 2), FrameOptions{},
                          [](int r, int c) { return test::ScriptedPlan(2, r, c, false); }));
    port.packets.push_back(small.EncodeKey(test::SyntheticPicture(32, 32, 3), FrameOptions{}));
    {
        Vp6VideoDecoder dec(0);
        ASSERT_TRUE(dec.Init(&alloc, 32, 32));
        // Set after Init, whose own allocations are therefore unrestricted. With 48 pixels of
        // border on each side, a 32 x 32 picture takes 128 x 128 x 3/2 = 24576 bytes and a 64 x 64
        // one takes 160 x 160 x 3/2 = 38400.
        alloc.limit = 30000; // a 32 x 32 frame buffer fits, a 64 x 64 one does not
        dec.SetPort(&port);
        Slot s(3, 32, 32);
        ASSERT_TRUE(dec.DecodeNext(0, &s.r));
        EXPECT_EQ(s.r.repeat, 0);
        for (int frame = 1; frame <= 2; ++frame) { // the large key frame, then an inter frame without buffers
            // Cleared before each call, so a 1 afterwards must have been set by that call.
            s.r.repeat = 0;
            ASSERT_TRUE(dec.DecodeNext(0, &s.r));
            EXPECT_EQ(s.r.repeat, 1) << frame;
            const Vp6Picture p = Vp6GetPicture(dec.Decoder());
            // The decoder holds no picture at all after the failed resize, so a caller must check
            // the buffer pointer before reading pixels.
            EXPECT_EQ(p.buffer, nullptr);
            EXPECT_EQ(p.width, 0);
        }
        s.r.repeat = 0;
        ASSERT_TRUE(dec.DecodeNext(0, &s.r));
        EXPECT_EQ(s.r.repeat, 0);
        // The last packet is a key frame, so it can be decoded without the references that were
        // lost.
        EXPECT_EQ(s.planes[0], Rows(small.Reconstruction().y, 32, 32, 32))
            << "a key frame that fits decodes again";
        dec.Close();
    }
    EXPECT_EQ(alloc.frees, alloc.allocs);
    Vp6SetAllocator(nullptr);
}

TEST(Vp6VideoDecoder, InitFailureStillConsumesPackets) {
    QueuePort port;
    port.packets.push_back({1, 2, 3});
    Vp6VideoDecoder dec(0);
    // A width of 0 makes Init fail.
    EXPECT_FALSE(dec.Init(nullptr, 0, 32));
    dec.SetPort(&port);
    Slot s(3, 16, 16);
    // The packet is still taken and given back, so the stream moves on, and the slot is marked as
    // a repeat because there is no picture to show.
    EXPECT_TRUE(dec.DecodeNext(0, &s.r));
    EXPECT_EQ(s.r.repeat, 1);
    EXPECT_EQ(port.givenBack, 1);
}

TEST(Vp6VideoDecoder, DecodeLeavesTheFpuControlWordAsItWas) {
    Encoder enc(32, 32);
    QueuePort port;
    port.packets.push_back(enc.EncodeKey(test::SyntheticPicture(32, 32, 0), FrameOptions{}));
    Vp6VideoDecoder dec(0);
    ASSERT_TRUE(dec.Init(nullptr, 32, 32));
    dec.SetPort(&port);
    uint16_t before = platform::sys::GetFpuControlWord();
    uint16_t single = static_cast<uint16_t>(before & ~0x0300); // 24-bit precision
    // A precision set on purpose, so that a decode which left behind some fixed control word of
    // its own would be noticed.
    platform::sys::SetFpuControlWord(single);
    Slot s(3, 32, 32);
    EXPECT_TRUE(dec.DecodeNext(0, &s.r));
    EXPECT_EQ(platform::sys::GetFpuControlWord(), single);
    // Restored by hand because the control word outlives the test. The checks in between do not
    // return early, so this line is always reached after them.
    platform::sys::SetFpuControlWord(before);
}

TEST(Vp6Variant, SelectionFollowsVendorAndSse2AndBothGiveTheSamePictures) {
    // The SSE2 flag alone is not enough: the CyrixInstead row reports it and still expects the
    // other variant, while the two AuthenticAMD rows differ only in that flag.
    struct Case {
        const char* vendor;
        bool cpuid, sse2;
        Vp6Variant want;
    } cases[] = {{"GenuineIntel", true, true, Vp6Variant::Sse2},
                 {"AuthenticAMD", true, true, Vp6Variant::Sse2},
                 {"AuthenticAMD", true, false, Vp6Variant::Mmx},
                 {"CyrixInstead", true, true, Vp6Variant::Mmx},
                 {"", false, false, Vp6Variant::Mmx}};
    Encoder enc(32, 32);
    FrameOptions o;
    o.detail = 2;
    std::vector<uint8_t> key = enc.EncodeKey(test::SyntheticPicture(32, 32, 0), o);
    std::vector<uint8_t> first;
    for (const Case& c : cases) {
        platform::sys::CpuInfo info;
        info.hasCpuid = c.cpuid;
        std::strncpy(info.vendor, c.vendor, 12);
        info.sse2 = c.sse2;
        // Must come before Init, which makes the variant selection checked below.
        platform::sys::SetCpuInfoOverride(&info);
        QueuePort port;
        port.packets.push_back(key);
        Vp6VideoDecoder dec(0);
        ASSERT_TRUE(dec.Init(nullptr, 32, 32));
        EXPECT_EQ(Vp6CurrentVariant(), c.want) << c.vendor;
        dec.SetPort(&port);
        Slot s(1, 32, 32);
        ASSERT_TRUE(dec.DecodeNext(0, &s.r));
        // The picture of the first row becomes the reference for all the others. They decode the
        // same packet, so any difference comes from the variant.
        if (first.empty()) first = s.planes[0];
        EXPECT_EQ(s.planes[0], first) << c.vendor;
    }
    platform::sys::SetCpuInfoOverride(nullptr);
}

} // namespace
} // namespace movie::vp6
