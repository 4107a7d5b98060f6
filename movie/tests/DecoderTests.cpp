/*
 * Runs the real MovieDecoder and its thread against scripted packets and checks which picture each
 * target frame gets and where the slots go. A test queues packets, starts the decoder with a fixed
 * number of slots, waits until the thread can do no more, and then asks for frames. Waiting first
 * is what makes exact frame numbers and counts predictable. The decoder's collaborators have to be
 * set before Start, since later setters are ignored.
 */
#include "movie/player/MovieDecoder.h"

#include <gtest/gtest.h>

#include "movie/tests/DecoderTestDoubles.h"

namespace {

using namespace movie_test;
using xj::movie::MovieDecoder;

class DecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        decoder = new MovieDecoder(&allocator);
        decoder->SetVideoDecoder(&video);
        decoder->SetRenderableOperations(&operations);
    }
    // The decoder is deleted first, so the checks see what is left after its destructor has run.
    void TearDown() override {
        delete decoder;
        EXPECT_EQ(allocator.Live(), 0u) << "everything the decoder made is freed";
        EXPECT_EQ(operations.destroyed, operations.created);
    }
    void Start(int frames, int slots) { decoder->Start(64, 32, frames, 0, 0, 0, 2, slots, 3); }
    // A slot the thread is filling is in none of the four lists, so the sum then falls one short
    // of the slot count. The counts are read one after another and are exact only while no slot is
    // moving.
    uint32_t InLists() {
        auto* m = decoder->GetManager();
        return m->EmptyCount() + m->FilledCount() + m->SentToDecoderCount() + m->SentToRendererCount();
    }
    // The thread holds no slot: it waits for a free one, or it has ended.
    bool Settled() {
        auto* m = decoder->GetManager();
        // With six slots, no empty one and a sum of six mean that the thread holds nothing and is
        // waiting. A sum of five means it is still filling the last free slot.
        return (m->EmptyCount() == 0 && InLists() == uint32_t(decoder->GetRenderableCount())) ||
               decoder->GetThreadState() == MovieDecoder::kThreadStateEnded;
    }
    // Asks for the target frame and gives the reference straight back, as a
    // renderer that shows each picture for one frame.
    VideoRenderable* Show(int target) {
        // The slot may still be read after the release: the picture shown last stays at the head
        // of the filled list until a later one replaces it.
        VideoRenderable* slot = decoder->GetRenderable(target);
        if (slot != nullptr) decoder->ReleaseRenderable(slot);
        return slot;
    }

    CountingAllocator allocator;
    ScriptedDecoder video;
    MemoryOperations operations;
    MovieDecoder* decoder = nullptr;
};

TEST_F(DecoderTest, FarBehindShowsNewestAndReturnsLateSlotsUnseen) {
    video.QueuePictures(0, 40);
    Start(40, 6);
    EXPECT_EQ(video.inits, 1);
    EXPECT_EQ(operations.allocator, &allocator);
    ASSERT_TRUE(WaitUntil([&] { return Settled(); }));

    std::vector<int> shown;
    int newest = -1;
    while (newest < 39) {
        // Without this wait the thread could add a newer picture between reading the last frame
        // number and calling Show.
        ASSERT_TRUE(WaitUntil([&] { return Settled(); }));
        EXPECT_EQ(InLists(), 6u) << "no slot is lost or made";
        const uint32_t filled = decoder->GetManager()->FilledCount();
        const int last = decoder->GetManager()->FilledAt(filled - 1)->frameNumber;
        // Target 100 lies past the last frame, so the newest picture is due each time. Frame 5 is
        // shown first; it keeps its slot while the other five take frames 6 to 10, so 10 comes
        // next, then 15 and so on up to 39.
        VideoRenderable* slot = Show(100);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->frameNumber, last) << "the newest decoded picture is shown";
        EXPECT_EQ(slot->planeData[0][0], uint8_t(slot->frameNumber)) << "its own picture";
        EXPECT_EQ(decoder->GetManager()->FilledHead(), slot) << "every older slot went back unseen";
        newest = slot->frameNumber;
        shown.push_back(newest);
    }
    EXPECT_LT(shown.size(), 40u) << "late pictures were dropped, not shown";
    ASSERT_TRUE(WaitUntil([&] { return decoder->GetThreadState() == MovieDecoder::kThreadStateEnded; }));
    EXPECT_EQ(InLists(), 6u);
    EXPECT_EQ(decoder->GetPacketsHanded(), 40);
}

TEST_F(DecoderTest, ReferencedSlotWaitsForItsRelease) {
    video.QueuePictures(0, 10);
    Start(10, 3);
    ASSERT_TRUE(WaitUntil([&] { return decoder->GetManager()->FilledCount() == 3; }));

    VideoRenderable* first = decoder->GetRenderable(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->frameNumber, 0);
    // Asking for frame 2 passes over frame 1, whose slot nobody holds, so that slot goes back to
    // the decoder at once. Frame 0 is passed over as well but is still referenced.
    VideoRenderable* third = decoder->GetRenderable(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->frameNumber, 2);

    // Frame 1 went back and was decoded again; frame 0 is still held.
    ASSERT_TRUE(WaitUntil([&] { return video.Waiting() == 6u && Settled(); }));
    EXPECT_EQ(decoder->GetManager()->SentToRendererCount(), 1u);
    EXPECT_EQ(first->frameNumber, 0) << "a referenced slot is not reused";
    EXPECT_EQ(first->planeData[0][0], 0);

    decoder->ReleaseRenderable(first);
    // The released slot takes exactly one more packet, frame 4, and then the thread has no free
    // slot again.
    ASSERT_TRUE(WaitUntil([&] { return video.Waiting() == 5u && Settled(); }));
    EXPECT_EQ(decoder->GetManager()->SentToRendererCount(), 0u);
    EXPECT_EQ(first->frameNumber, 4) << "once released the slot takes the next picture";
    EXPECT_EQ(first->planeData[0][0], 4);
    decoder->ReleaseRenderable(third);
    EXPECT_EQ(InLists(), 3u);
}

TEST_F(DecoderTest, RepeatRunKeepsRealPictureWithTheRunsHighestNumber) {
    // These become frames 0 to 5. The three empty packets are frames 1 to 3, so picture 10 stands
    // for frames 0 to 3 and carries number 3.
    video.Queue({10, kEmpty, kEmpty, kEmpty, 20, 30});
    Start(6, 6);
    // The whole run has to be decoded before the first request, or picture 10 could be handed out
    // with a lower number.
    ASSERT_TRUE(WaitUntil([&] { return decoder->GetThreadState() == MovieDecoder::kThreadStateEnded; }));

    struct Case {
        int target;
        uint8_t picture;
        int frame;
    } cases[] = {{0, 10, 3}, {2, 10, 3}, {3, 10, 3}, {4, 20, 4}, {5, 30, 5}, {9, 30, 5}};
    // Targets only rise, because slots of pictures already passed are returned. Target 9 is beyond
    // the end and keeps the last picture.
    for (const Case& c : cases) {
        VideoRenderable* slot = Show(c.target);
        ASSERT_NE(slot, nullptr) << c.target;
        EXPECT_EQ(slot->repeat, 0) << c.target;
        EXPECT_EQ(slot->planeData[0][0], c.picture) << c.target;
        EXPECT_EQ(slot->frameNumber, c.frame) << c.target;
    }
    // Only the slot of the picture on show is still in use, which leaves five of the six free.
    EXPECT_EQ(decoder->GetManager()->EmptyCount(), 5u);
}

TEST_F(DecoderTest, RepeatRunAtTheEndShowsThePictureBeforeIt) {
    video.Queue({10, kEmpty, kEmpty});
    Start(3, 6);
    ASSERT_TRUE(WaitUntil([&] { return decoder->GetThreadState() == MovieDecoder::kThreadStateEnded; }));
    // No picture follows the run, so picture 10 takes its last number, 2, and stays up however far
    // the target goes.
    for (int target : {0, 2, 50}) {
        VideoRenderable* slot = Show(target);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->repeat, 0) << target;
        EXPECT_EQ(slot->planeData[0][0], 10) << target;
        EXPECT_EQ(slot->frameNumber, 2) << target;
    }
}

TEST_F(DecoderTest, ReusedSlotDropsTheRepeatMarkOfAnEarlierEmptyPacket) {
    video.Queue({kEmpty, 7, 8, 9});
    // With two slots, frame 2 has to reuse the slot of the empty packet. The scripted decoder
    // never clears repeat, so a stale mark would show here.
    Start(4, 2);
    ASSERT_TRUE(WaitUntil([&] { return decoder->GetManager()->FilledCount() == 2; }));
    VideoRenderable* repeat = decoder->GetManager()->FilledHead();
    ASSERT_EQ(repeat->repeat, 1);
    EXPECT_EQ(Show(1)->planeData[0][0], 7);
    // One packet left means that frame 2 has been decoded into the returned slot.
    ASSERT_TRUE(WaitUntil([&] { return video.Waiting() == 1u && Settled(); }));
    VideoRenderable* slot = Show(2);
    ASSERT_EQ(slot, repeat) << "the slot of the empty packet took frame 2";
    EXPECT_EQ(slot->repeat, 0);
    EXPECT_EQ(slot->planeData[0][0], 8);
}

TEST_F(DecoderTest, StopWakesThreadWaitingForAFreeSlot) {
    // Five packets for two slots leave three queued, so the thread is held up by the lack of a
    // slot and not by a lack of packets.
    video.QueuePictures(0, 5);
    Start(10, 2);
    ASSERT_TRUE(WaitUntil([&] { return decoder->GetManager()->FilledCount() == 2; }));
    ASSERT_EQ(decoder->GetThreadState(), MovieDecoder::kThreadStateRunning);
    EXPECT_EQ(decoder->GetManager()->EmptyCount(), 0u) << "no free slot: the thread waits";

    decoder->Stop();
    EXPECT_EQ(decoder->GetThreadState(), MovieDecoder::kThreadStateEnded);
    EXPECT_EQ(decoder->GetState(), MovieDecoder::kStopping);
    EXPECT_EQ(video.closes, 1);
    EXPECT_EQ(operations.shutdowns, 1);
    EXPECT_EQ(decoder->GetRenderable(0), nullptr) << "nothing is handed out once stopped";
    EXPECT_EQ(InLists(), 2u);

    ScriptedDecoder other;
    decoder->SetVideoDecoder(&other);
    decoder->Stop();
    // The second Stop closes the first video decoder again, which shows that the replacement was
    // not taken.
    EXPECT_EQ(video.closes, 2) << "setters are ignored once started";
}

bool AtEnd(void*) {
    return true;
}

TEST_F(DecoderTest, StopEndsThreadRetryingAnEmptyPort) {
    // No packet is ever queued, so the thread's decode attempts keep failing. With the source
    // reported at its end, the request below has to return without a picture.
    decoder->SetSourceEndQuery(&AtEnd, nullptr);
    Start(10, 2);
    EXPECT_EQ(decoder->GetRenderable(0), nullptr);
    decoder->Stop();
    EXPECT_EQ(decoder->GetThreadState(), MovieDecoder::kThreadStateEnded);
}

TEST_F(DecoderTest, PreRollEndsWhenNoMorePacketsCanCome) {
    struct Case {
        const char* what;
        int frames;
        int packets;
        bool sourceAtEnd;
        uint32_t filled;
    } cases[] = {
        {"fewer frames than slots", 2, 2, false, 2},
        {"no frames", 0, 0, false, 0},
        {"source read to its end", 10, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDecoder video;
        MemoryOperations operations;
        // Declared after its doubles and so destroyed before them. The allocator is the fixture's,
        // so TearDown also checks these decoders for leaks.
        MovieDecoder decoder(&allocator);
        decoder.SetVideoDecoder(&video);
        decoder.SetRenderableOperations(&operations);
        video.QueuePictures(0, c.packets);
        // The one packet is taken before the end is seen.
        if (c.sourceAtEnd)
            decoder.SetSourceEndQuery(
                [](void* v) { return static_cast<ScriptedDecoder*>(v)->Waiting() == 0; }, &video);
        decoder.Start(64, 32, c.frames, 0, 0, 0, 2, 6, 3);
        ASSERT_TRUE(WaitUntil([&] { return decoder.GetManager()->FilledCount() == c.filled; }));
        VideoRenderable* slot = decoder.GetRenderable(0);
        EXPECT_EQ(slot != nullptr, c.filled != 0);
        // In the case without frames the slot is null, so this also covers releasing nothing.
        decoder.ReleaseRenderable(slot);
        decoder.Stop();
        auto* m = decoder.GetManager();
        EXPECT_EQ(m->EmptyCount() + m->FilledCount() + m->SentToDecoderCount() + m->SentToRendererCount(),
                  6u);
    }
}

TEST_F(DecoderTest, WithoutVideoDecoderNothingIsMadeOrShown) {
    decoder->SetVideoDecoder(nullptr);
    Start(10, 6);
    // The decoder counts as running even though it made no slots and started no thread.
    EXPECT_EQ(decoder->GetState(), MovieDecoder::kRunning);
    EXPECT_EQ(operations.created, 0);
    EXPECT_EQ(decoder->GetRenderable(0), nullptr);
    EXPECT_EQ(decoder->GetThreadState(), MovieDecoder::kThreadStateNotStarted);
}

TEST_F(DecoderTest, AllocationsCarryTheirLabels) {
    video.QueuePictures(0, 2);
    Start(2, 2);
    for (const char* label : {"mVideoDecodeThreadMem", "mEmptyVideoRenderablesSemaphoreMem",
                              "VideoRenderableManager object", "VideoRenderable object", "SNode"})
        EXPECT_TRUE(allocator.EverAllocated(label)) << label;
    // One object for each of the two slots, still alive while the decoder exists.
    EXPECT_EQ(allocator.LiveWithLabel("VideoRenderable object"), 2u);
}

} // namespace
