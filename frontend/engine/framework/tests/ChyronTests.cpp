// Chyrons: the queue and display times, when the next message may show, the
// size messages, the idle icon cycle, the music bar's forced end, and the
// scrolling line's start, hitch restart and per-character window.
#include "frontend/engine/framework/FeChyron.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "game/events/Events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Namespace scope lets the captureless query in SetUp read this; the tests use 3 for the front end
// and 6 for outside it.
int gFlowState = 3;

// A chyron without a package: its package messages are recorded.
template <class Base> class Recording final : public Base {
public:
    explicit Recording(float idle) : Base({"X.fng", nullptr, 0}, idle) {}
    void OnHide() override { ++hides; }
    void Post(uint32_t message, uint32_t object) override { posted.emplace_back(message, object); }
    // Compares ids only, ignoring the target object and the order, and looks at everything since
    // the last clear. A test that wants only newer messages has to clear the record first.
    bool Posted(const char* name) const {
        for (const auto& p : posted)
            if (p.first == FEHashUpper(name)) return true;
        return false;
    }
    // The base is a template parameter, so an inherited name is found only through this->; without
    // it the call does not compile.
    void Tick() { this->NotificationMessage(0xC98356BAu, nullptr, 0, nullptr); }
    std::vector<std::pair<uint32_t, uint32_t>> posted;
    int hides = 0;
};

class Base : public FeChyronBase {
public:
    Base(const ScreenConstructorData& data, float idle) : FeChyronBase(data, idle) {}
    void OnHide() override {}
};

// Runs the chyrons on a hand-moved clock and a settable flow state. The playing track is global,
// so it is reset on both sides of a test to keep one test's track out of the next.
class Chyrons : public ::testing::Test {
protected:
    void SetUp() override {
        RealTimeTicks = 1000000;
        gFlowState = 3;
        EventSys::SetGameFlowStateQuery([] { return gFlowState; });
        ResetNowPlaying();
    }
    void TearDown() override {
        EventSys::SetGameFlowStateQuery(nullptr);
        ResetNowPlaying();
    }
    // The clock counts 4000 ticks a second, so 0.2 s adds 800; a fraction of a tick is dropped.
    static void Advance(float seconds) { RealTimeTicks += uint32_t(seconds * 4000.0f); }
};

TEST_F(Chyrons, TheQueueKeepsTheLatestHundredAndTimesByLength) {
    Recording<Base> chyron(5.0f);
    chyron.AddMessage("first", 4, 1.0f, true);
    // With "first" already queued these make 101 messages, one more than the queue holds.
    for (int i = 0; i < 100; ++i)
        chyron.AddMessage("xxxxxxxxxxxxxxxxxxxx", 4, 3.0f, true);
    EXPECT_EQ(chyron.QueuedCount(), 100);
    EXPECT_STREQ(chyron.Oldest()->text, "xxxxxxxxxxxxxxxxxxxx") << "the 101st drops the oldest";
    // Each character is worth 0.15 s, multiplied by the factor: 20 x 0.15 x 3 = 9.
    EXPECT_FLOAT_EQ(chyron.Oldest()->displayTime, 9.0f) << "20 characters, factor 3";

    std::string longText(700, 'a');
    chyron.AddMessage(longText.c_str(), 4, 1.0f, false);
    EXPECT_EQ(chyron.QueuedCount(), 100);
    // A fresh queue makes the long message the oldest, so its record can be read back.
    Recording<Base> other(5.0f);
    other.AddMessage(longText.c_str(), 4, 1.0f, false);
    EXPECT_EQ(std::string(other.Oldest()->text).size(), 299u) << "a peer's text is cut to the record";
    // The time follows the cut text, 44.85 s, not the 105 s that 700 characters would give.
    EXPECT_FLOAT_EQ(other.Oldest()->displayTime, 299 * 0.15f);
}

TEST_F(Chyrons, OutsideTheFrontEndAMessageWaitsForTheIdleDelay) {
    gFlowState = 6;
    Recording<Base> chyron(5.0f);
    chyron.AddMessage("hello", 4, 1.0f, false);
    // 4.9 s is just short of the 5 s idle delay given above; the next step brings it to 5.1 s.
    Advance(4.9f);
    chyron.Tick();
    EXPECT_FALSE(chyron.IsShowing());
    Advance(0.2f);
    chyron.Tick();
    EXPECT_TRUE(chyron.IsShowing());
    EXPECT_EQ(chyron.QueuedCount(), 0);
    EXPECT_TRUE(chyron.Posted("JORVA_POS_1"));
    EXPECT_FLOAT_EQ(chyron.DisplayTime(), 0.75f);

    // In the front end the next shows as soon as the current one is done.
    gFlowState = 3;
    chyron.AddMessage("again", 4, 1.0f, false);
    chyron.posted.clear();
    // "hello" stays up for 5 x 0.15 = 0.75 s, so 0.5 s is too early and the 0.8 s reached below is
    // enough.
    Advance(0.5f);
    chyron.Tick();
    EXPECT_EQ(chyron.QueuedCount(), 1) << "the current one is still up";
    Advance(0.3f);
    chyron.Tick();
    EXPECT_EQ(chyron.QueuedCount(), 0);
    EXPECT_TRUE(chyron.Posted("JORVA_POS_2"));

    // Nothing waiting: the shown one goes after its time.
    Advance(1.0f);
    chyron.posted.clear();
    chyron.Tick();
    EXPECT_FALSE(chyron.IsShowing());
    // Counted since the start of the test: "again" replacing "hello" did not call OnHide, only the
    // bar going away did.
    EXPECT_EQ(chyron.hides, 1);
    // Fatal on failure, because the next check indexes the first entry.
    ASSERT_FALSE(chyron.posted.empty());
    EXPECT_EQ(chyron.posted[0], std::make_pair(FeChyronBase::kHideMessage, FeChyronBase::kBarObject));
    EXPECT_TRUE(chyron.Posted("HIDE_HELP_BUTTON")) << "the message did not ask for help";
}

TEST_F(Chyrons, SizeMessagesByWidth) {
    // The widths sit on both sides of each limit: up to 188 is narrow, 189 to 238 medium, and 239
    // upwards wide.
    const std::pair<float, uint32_t> cases[] = {{188, FeChyronBase::kNarrow},
                                                {189, FeChyronBase::kMedium},
                                                {238, FeChyronBase::kMedium},
                                                {239, FeChyronBase::kWide}};
    for (const auto& c : cases)
        EXPECT_EQ(FeChyronBase::SizeMessage(c.first), c.second) << c.first;
}

TEST_F(Chyrons, IdleIconsTakeTurnsEveryThreeSeconds) {
    Recording<Base> chyron(5.0f);
    chyron.Tick();
    EXPECT_EQ(chyron.posted[0], std::make_pair(FeChyronBase::kHideMessage, FeChyronBase::kGroupObject));
    chyron.posted.clear();
    chyron.Tick();
    // The conditional keeps the index off an empty record. A tick that posts nothing passes, as
    // does one whose first message is not the hide message.
    EXPECT_FALSE(chyron.posted.empty() ? chyron.posted[0].first == FeChyronBase::kHideMessage : false)
        << "the idle prompt is given once";

    chyron.AddIdleIcon(ChyronIcons::kMessage | ChyronIcons::kReward);
    chyron.Tick();
    EXPECT_EQ(chyron.CurrentIcon(), ChyronIcons::kMessage) << "at once the first time";
    // 2.9 s leaves the icon in place; the 0.2 s added below passes the 3 s turn.
    Advance(2.9f);
    chyron.Tick();
    EXPECT_EQ(chyron.CurrentIcon(), ChyronIcons::kMessage);
    Advance(0.2f);
    chyron.Tick();
    EXPECT_EQ(chyron.CurrentIcon(), ChyronIcons::kReward);
    Advance(3.0f);
    chyron.Tick();
    EXPECT_EQ(chyron.CurrentIcon(), ChyronIcons::kMessage) << "past 64 the bit wraps to 1";
}

class MusicBar final : public FeMusicChyron {
public:
    MusicBar() : FeMusicChyron({"QZ.fng", nullptr, 0}) {}
    void Post(uint32_t, uint32_t) override {}
    void Tick() { NotificationMessage(0xC98356BAu, nullptr, 0, nullptr); }
};

TEST_F(Chyrons, ANewTrackWhileTheBarShowsEndsTheCurrentOne) {
    MusicBar bar;
    SetNowPlaying("Title", "Artist", "Album");
    bar.Tick();
    ASSERT_TRUE(bar.IsShowing());
    // Artist and album both start with A here, so this cannot tell them apart; the O of "Other"
    // further down shows that the track line starts with the artist.
    EXPECT_EQ(bar.TrackLine()[0], 'A');
    EXPECT_EQ(bar.SecondLine()[0], 'A');
    Advance(1.0f);
    bar.Tick();
    EXPECT_TRUE(bar.IsShowing()) << "four seconds";
    SetNowPlaying("Next", "Other", "Record");
    // Only one second of the four has passed, so the new track ends the bar, not the clock. The
    // change takes two ticks: this one hides the bar with the new track queued, the next one shows
    // it.
    bar.Tick();
    EXPECT_FALSE(bar.IsShowing()) << "the current one ends at the next tick";
    EXPECT_EQ(bar.QueuedCount(), 1);
    bar.Tick();
    EXPECT_TRUE(bar.IsShowing());
    EXPECT_EQ(bar.QueuedCount(), 0) << "then the new track shows";
    EXPECT_EQ(bar.TrackLine()[0], 'O');

    gFlowState = 6;
    SetNowPlaying("Race", "Track", "X");
    bar.Tick();
    EXPECT_EQ(bar.QueuedCount(), 0) << "announced only in the front end";
}

TEST(TextScroll, EntersFromTheRightAndClipsByCharacter) {
    const float advances[] = {10, 10, 10, 10};
    TextScroll s;
    // Four characters of 10 units, a window from 0 to 25, and the text's left edge starting at 30,
    // outside the window.
    s.Start(advances, 4, 0, 25, 30);
    EXPECT_FALSE(s.AnyShown());
    EXPECT_FALSE(s.Step(6)); // left 24
    EXPECT_EQ(s.First(), 0);
    // Last is one past the final shown character: only character 0, at 24, starts inside the
    // window. It spans 24 to 34, hence the centre of 29.
    EXPECT_EQ(s.Last(), 1);
    EXPECT_FLOAT_EQ(s.ShownCentre(), 29.0f) << "the shown part keeps its place";
    EXPECT_FALSE(s.Step(20)); // left 4: chars at 4, 14, 24, 34
    EXPECT_EQ(s.Last(), 3);
    // A character shows while its left edge is inside the window. Character 0 now spans -6 to 4
    // and is dropped whole, although part of it is still inside; the rest span 4 to 34, centred on
    // 19.
    EXPECT_FALSE(s.Step(10)); // left -6: first char gone
    EXPECT_EQ(s.First(), 1);
    EXPECT_EQ(s.Last(), 4);
    EXPECT_FLOAT_EQ(s.ShownCentre(), 19.0f);
    // The last character starts at -6, so none is left to show and the left edge goes back to 30.
    EXPECT_TRUE(s.Step(30)) << "left -36: every character has left, the scroll restarts";
    EXPECT_FALSE(s.AnyShown());
    EXPECT_FLOAT_EQ(s.Left(), 30.0f);

    // Broken advances count as none; an empty text never moves.
    const float broken[] = {1e30f, -5, 10};
    s.Start(broken, 3, 0, 25, 0);
    // With the huge and the negative advance taken as 0, all three characters start at 0 and are
    // shown.
    EXPECT_EQ(s.Last(), 3);
    TextScroll empty;
    empty.Start(nullptr, 0, 0, 25, 30);
    EXPECT_FALSE(empty.Step(100));
    EXPECT_FALSE(empty.AnyShown());
}

TEST_F(Chyrons, TheLineStartsRightOfTheWindowAndALongFrameRestartsIt) {
    FEAnimatedTextWidget line(FeChyronBase::kScrollSpeed, FeChyronBase::kScrollDelay);
    line.Init(nullptr, "news", 0);
    EXPECT_FLOAT_EQ(line.CentreX(), 5.25f) << "clip right (no clip object: 0) + 52.5 x 0.1";
    EXPECT_EQ(line.Length(), 4);
    std::string longText(900, 'b');
    line.Init(nullptr, longText.c_str(), 0);
    // Longer text is cut, leaving one place in the buffer for the terminator.
    EXPECT_EQ(line.Length(), FEAnimatedTextWidget::kTextSize - 1);
    RealTimeTicks += 4000; // a second: 52.5 units, a hitch
    line.Draw();
    // Moving by the full 52.5 units would have carried the text far past the window; the line is
    // back at its start instead.
    EXPECT_FLOAT_EQ(line.Scroll().Left(), 5.25f);
    // Time is measured from the previous Draw, so the long frame is used up and only 0.05 x 52.5 =
    // 2.625 units are taken off.
    RealTimeTicks += 200; // 0.05 s: 2.625 units
    line.Draw();
    EXPECT_FLOAT_EQ(line.Scroll().Left(), 5.25f - 2.625f);
}

} // namespace
