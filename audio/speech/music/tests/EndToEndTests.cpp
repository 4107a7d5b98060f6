// The library end to end on the audio core with the scripted player: an
// event plays a decision node, the service task queues each next segment a
// queue-ahead before the current one ends, the node callback follows the
// decisions to the end of the sequence, and shutdown waits for the last
// stream.
#include "audio/speech/music/tests/MusicFixture.h"

namespace music_test {
namespace {

class EndToEnd : public MusicFixture {
protected:
    // Moves the player's time line and the library's clock on together,
    // one task pass at a time.
    void Play(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 50) {
            system->Lock();
            player.Advance(0.05);
            system->Unlock();
            Task();
        }
    }
};

TEST_F(EndToEnd, AnEventPlaysThroughTheDecisionsToTheEnd) {
    // 0 decision -> 1 (8 s) -> 2 decision -> 3 (8 s), which has no way on.
    MapSpec spec;
    spec.nodes = {Decision({{0, 127, 1}}), Playable(0, {{0, 127, 2}}, 0), Decision({{0, 127, 3}}),
                  Playable(1, {}, 2)};
    spec.segments = {{4, 8000}, {8, 8000}};
    spec.streamDefs = {{0, 0, 0, {}}};
    spec.events = {{1, 0, 0, false, {PlayNode(0)}}};
    ASSERT_EQ(Load(spec), 0);
    const std::vector<uint8_t> data = DataFor(spec);
    MakeStream(kStream0, &data, 2500);
    ASSERT_EQ(WAYR_event(kMap0, 0x01000001u), WAYR_OK);

    Task();
    ASSERT_EQ(player.requests.size(), 1u) << "the event queued the first segment";
    EXPECT_EQ(player.requests[0].fileOffset, 4.0 * 128.0);
    EXPECT_EQ(NodeReports(), (std::vector<std::pair<uint32_t, int32_t>>{{kMap0, 0}}));

    Play(5400);
    EXPECT_EQ(player.requests.size(), 1u) << "more than the queue-ahead is left";
    Play(200);
    ASSERT_EQ(player.requests.size(), 2u);
    EXPECT_EQ(player.requests[1].fileOffset, 8.0 * 128.0);
    EXPECT_EQ(player.requests[1].playingAtQueue, 1.0f) << "queued while the first plays";
    // Within one pass of the queue-ahead.
    EXPECT_GT(player.requests[1].remainingAtQueueMs, 2449.0);
    EXPECT_LE(player.requests[1].remainingAtQueueMs, 2500.0);
    EXPECT_EQ(WAYR_streamstate(kStream0), 2) << "playing, enough queued";

    // The second segment takes over when the first ends, and is in turn
    // left 2.5 s before its end: the sequence ends there.
    Play(2400 + 5400);
    EXPECT_EQ(player.current, 2.0f);
    EXPECT_EQ(NodeReports().size(), 2u);
    Play(200);
    EXPECT_EQ(player.requests.size(), 2u) << "nothing follows the last node";
    EXPECT_EQ(NodeReports(),
              (std::vector<std::pair<uint32_t, int32_t>>{{kMap0, 0}, {kMap0, 2}, {kMap0, -1}}));
    EXPECT_EQ(WAYR_streamstate(kStream0), 1) << "no current node, the segment plays out";
    EXPECT_TRUE(player.playing);

    EXPECT_EQ(WAYR_shutdown(), 0) << "the stream is left";
    EXPECT_EQ(gWayreave.mTaskThreads.load(), 1);
    EXPECT_EQ(WAYR_destroy(kStream0), 1);
    EXPECT_EQ(WAYR_shutdown(), 1);
    EXPECT_EQ(gWayreave.mTaskThreads.load(), 0) << "the service thread was joined";
}

} // namespace
} // namespace music_test
