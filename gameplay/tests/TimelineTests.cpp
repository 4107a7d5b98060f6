/*
 * Checks that a timeline turns its state changes and updates into calls on its target, in the
 * expected order. The fake target appends one word per call to a string, so one comparison at the
 * end covers the whole sequence.
 */
#include "gameplay/Timeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Log final : public IStateRecordable {
public:
    void ClearRecording() override { calls += "clear "; }
    void ResetClocks() override { calls += "clocks "; }
    void HideGhost() override { calls += "stop "; }
    void DeleteCarStatePlayer() override { calls += "release "; }
    void RecordStep() override { calls += "record "; }
    void PlaybackStep(float) override { calls += "play "; }
    void StartRecording() override { calls += "startrec "; }
    void StartPlayback() override { calls += "startplay "; }
    void PrepareGhost() override { calls += "spawn "; }
    std::string calls;
};

TEST(Timeline, StatesDriveTheTarget) {
    Log log;
    Timeline t(&log);
    // The timeline is still stopped here, so this update adds no word: the expected log begins
    // with "startrec", from the Record call that follows.
    t.Update(0.1f);
    t.Record();
    EXPECT_EQ(t.GetState(), Timeline::kRecording);
    t.Update(0.1f);
    t.Stop();
    EXPECT_EQ(t.GetState(), Timeline::kStopped);
    t.Spawn();
    EXPECT_EQ(t.GetState(), Timeline::kPlaying);
    t.Play();
    t.Update(0.1f);
    t.Release();
    EXPECT_EQ(log.calls, "startrec record stop spawn startplay play release ");

    Timeline none(nullptr); // without a target nothing happens
    none.Record();
    none.Update(0.1f);
    EXPECT_EQ(none.GetState(), Timeline::kStopped);
}

} // namespace
