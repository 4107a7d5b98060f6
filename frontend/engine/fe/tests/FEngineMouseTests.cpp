/*
 * Runs the engine's update with a fake mouse, fake geometry and a fake movie, and checks the
 * messages, mouse state and script time that come out. Screen pushes an empty package and adds
 * flagged objects to it; Frame sets a sample, updates by 10 ticks and returns the messages queued
 * in that update. Meanwhile the engine calls back into Mouse for the sample, asks IsPointInObject
 * about the mouse entries and reports what it queued. The movie test uses the same Screen but
 * calls Update itself.
 */
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace FEWriters;

namespace {
namespace M = FEMessages;

// A mouse over a screen whose objects are 20-unit squares around their
// positions; the messages the engine queues are recorded.
class Mouse : public FEGameInterface {
public:
    Mouse() { image = BuildPackage(PackageSpec{}); }
    const unsigned char* GetPackageData(const char*, bool* owned, uint32_t* size) override {
        *owned = false;
        *size = static_cast<uint32_t>(image.size());
        return image.data();
    }
    void GetMouseState(FEMouseSample* out) override {
        ++samples;
        *out = sample;
    }
    bool IsPointInObject(int32_t x, int32_t y, FEObject* object) override {
        asked.push_back({x, y, object});
        const FEVector3 p = object->GetPosition();
        // The edges count as inside. The differences are taken in 64 bits because a hit point of
        // INT32_MIN minus a positive coordinate would overflow an int.
        return std::abs(int64_t(x) - int64_t(p.x)) <= 10 && std::abs(int64_t(y) - int64_t(p.y)) <= 10;
    }
    void OnMessageQueued(uint32_t message, FEObject*, uint32_t, FEPackage*) override {
        queued.push_back(message);
    }
    struct Ask {
        int32_t x, y;
        FEObject* object;
    };
    Bytes image;
    FEMouseSample sample{0, 0, 0, 0};
    int samples = 0;
    std::vector<Ask> asked;
    std::vector<uint32_t> queued;
};

struct Screen {
    Screen() {
        engine.SetGameInterface(&game);
        engine.SetPadCount(1);
        engine.mouseOn = true;
        engine.logging = true;
        package = engine.PushPackage("S.FNG", 0, 1, false);
        package->inputEnabled = 1;
    }
    // The position is set and the object appended before BuildMouseEntries() runs, as the entries
    // are rebuilt from what the package holds then.
    FEObject* Add(float x, float y, uint32_t flags = 0) {
        auto* object = new FEObject(FEObjType_Image);
        object->AllocateData(68);
        object->SetPosition({x, y, 0}, false);
        object->flags |= FEObjFlag_MouseTarget | flags;
        package->objects.Append(object);
        package->BuildMouseEntries();
        return object;
    }
    std::vector<uint32_t> Frame(int16_t x, int16_t y, int16_t wheel, uint16_t buttons) {
        game.sample = FEMouseSample{x, y, wheel, buttons};
        game.queued.clear();
        engine.Update(10);
        return game.queued;
    }
    // Declared first, so it is destroyed last: the engine is given its address and must not
    // outlive it.
    Mouse game;
    FEngine engine;
    FEPackage* package;
};

constexpr uint16_t kLeft = 1, kRight = 2;

// Geometry that reports every object's centre at one point.
class FixedCentre : public FEObjectGeometry {
public:
    FixedCentre(float x, float y) : x_(x), y_(y) {}
    void GetObjectCenter(const FEObject*, float* x, float* y) override {
        *x = x_;
        *y = y_;
    }
    void GetObjectBounds(const FEObject*, float*, float*, float*, float*) override {}

private:
    float x_, y_;
};
} // namespace

TEST(FEngineMouse, PointerAndButtonsRaiseTheirMessagesPerEntry) {
    Screen s;
    s.Add(100, 100);
    using V = std::vector<uint32_t>;
    // The steps share one screen and depend on their order: enter or over is decided from the
    // frame before, pressed or held from the earlier buttons. In a frame the pointer message comes
    // first, then the buttons, then the wheel.
    struct Step {
        int16_t x, y, wheel;
        uint16_t buttons;
        V expected;
    } steps[] = {
        {0, 0, 0, 0, {}},
        {100, 100, 0, 0, {M::kMouseEnter}},
        {105, 95, 0, kLeft, {M::kMouseOver, M::kMouseLeftPressed}},
        // Held after leaving: the press was on this object.
        {300, 300, 0, kLeft, {M::kMouseExit, M::kMouseLeftHeld}},
        {100, 100, 0, 0, {M::kMouseEnter, M::kMouseLeftReleased}},
        {100, 100, 1, kRight, {M::kMouseOver, M::kMouseRightPressed, M::kMouseWheelUp}},
        {100, 100, -1, kRight, {M::kMouseOver, M::kMouseRightHeld, M::kMouseWheelDown}},
        // Released outside: no click.
        {300, 300, 0, 0, {M::kMouseExit}},
        // Pressed elsewhere: nothing held here; dragged in, it presses here.
        {300, 300, 0, kLeft, {}},
        {300, 300, 0, kLeft, {}},
        {100, 100, 0, kLeft, {M::kMouseEnter, M::kMouseLeftPressed}},
        {100, 100, 0, 0, {M::kMouseOver, M::kMouseLeftReleased}},
        // The wheel counts only over the object.
        {300, 300, 1, 0, {M::kMouseExit}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(s.Frame(step.x, step.y, step.wheel, step.buttons), step.expected) << "step " << i;
    }
}

TEST(FEngineMouse, StateKeepsHoldTimesAndMovement) {
    Screen s;
    s.Frame(10, 10, 0, kLeft);
    s.Frame(10, 10, 0, kLeft | kRight);
    s.Frame(12, 10, 0, kLeft | kRight);
    const FEMouseState& m = s.engine.GetMouse();
    // The frame of the press adds nothing and a later one adds 10: left is down for three frames,
    // 0 + 10 + 10, and right for two, 0 + 10.
    EXPECT_EQ(m.holdTime[0], 20u);
    EXPECT_EQ(m.holdTime[1], 10u);
    EXPECT_TRUE(m.moved);
    s.Frame(12, 10, 0, kRight);
    EXPECT_FALSE(s.engine.GetMouse().moved);
    EXPECT_EQ(s.engine.GetMouse().holdTime[0], 20u) << "a released button keeps its time";
    s.engine.Reset();
    EXPECT_EQ(s.engine.GetMouse().buttons, 0);
    EXPECT_EQ(s.engine.GetMouse().holdTime[1], 0u);
}

TEST(FEngineMouse, OnlyPackagesTakingMouseInputSeeIt) {
    // A mask of 2 lacks bit 0, the bit for controller 0.
    struct Case {
        const char* what;
        bool mouseOn;
        uint32_t mask;
        uint8_t inputEnabled;
    } cases[] = {
        {"mouse off", false, 1, 1},
        {"controller 0 not in the mask", true, 2, 1},
        {"input disabled", true, 1, 0},
    };
    for (const Case& c : cases) {
        Screen s;
        s.Add(100, 100);
        s.engine.mouseOn = c.mouseOn;
        s.package->controllerMask = c.mask;
        s.package->inputEnabled = c.inputEnabled;
        EXPECT_TRUE(s.Frame(100, 100, 1, kLeft).empty()) << c.what;
        // The mouse is sampled whenever it is on, even if no package takes the input.
        EXPECT_EQ(s.game.samples, c.mouseOn ? 1 : 0) << c.what;
    }
}

TEST(FEngineMouse, DisabledButtonsAndHiddenObjectsAreSkipped) {
    Screen s;
    // Four objects lie on the same spot and two are asked about: one drops out for being hidden,
    // one for being disabled and a button at once.
    s.Add(100, 100, FEObjFlag_Button | FEObjFlag_Disabled);
    s.Add(100, 100, FEObjFlag_Hidden);
    FEObject* disabledImage = s.Add(100, 100, FEObjFlag_Disabled); // not a button: still tested
    FEObject* live = s.Add(100, 100, FEObjFlag_Button);
    s.Frame(100, 100, 0, 0);
    ASSERT_EQ(s.game.asked.size(), 2u);
    EXPECT_EQ(s.game.asked[0].object, disabledImage);
    EXPECT_EQ(s.game.asked[1].object, live);
}

TEST(FEngineMouse, HitPointIsMovedByTheEntryOffsetFromTheObjectCentre) {
    // An image inside a group at (50, 20): its entry lies at (150, 120),
    // its centre as the game reports it at (90, 100).
    FixedCentre centre(90, 100);
    FEObjectGeometryService::Scoped installed(centre);
    Screen s;
    auto* group = new FEGroup();
    group->AllocateData(68);
    group->SetPosition({50, 20, 0}, false);
    // With size 1 the child's offset is added unscaled: 50 + 100 = 150 and 20 + 100 = 120.
    group->SetSize({1, 1, 1}, false);
    auto* image = new FEObject(FEObjType_Image);
    image->AllocateData(68);
    image->SetPosition({100, 100, 0}, false);
    image->flags |= FEObjFlag_MouseTarget;
    // The package lists the group alone, so the image's entry is found by going down into it. The
    // group itself has no mouse flag and is not asked about.
    FEGroup::AddChild(group, image);
    s.package->objects.Append(group);
    s.package->BuildMouseEntries();
    s.Frame(200, 300, 0, 0);
    ASSERT_EQ(s.game.asked.size(), 1u);
    // The entry is off the centre by 60 and 20, so the mouse at (200, 300) is tested as (140,
    // 280).
    EXPECT_EQ(s.game.asked[0].x, 200 - (150 - 90));
    EXPECT_EQ(s.game.asked[0].y, 300 - (120 - 100));
}

// A centre from damaged data makes a hit point no int holds: it lies outside
// every object.
TEST(FEngineMouse, AHitPointNoIntHoldsMissesEveryObject) {
    // y becomes 100 - (100 + 3e9) = -3e9, below the int minimum of -2147483648, and x is not a
    // number; both are passed on as INT32_MIN.
    FixedCentre centre(std::numeric_limits<float>::quiet_NaN(), -3e9f);
    FEObjectGeometryService::Scoped installed(centre);
    Screen s;
    s.Add(100, 100);
    EXPECT_TRUE(s.Frame(100, 100, 0, kLeft).empty());
    ASSERT_EQ(s.game.asked.size(), 1u);
    EXPECT_EQ(s.game.asked[0].x, INT32_MIN);
    EXPECT_EQ(s.game.asked[0].y, INT32_MIN);
}

namespace {
class Movie : public FEMoviePlayback {
public:
    bool IsFEMoviePlaying() override { return playing; }
    int32_t GetFEMovieFrame() override { return frame; }
    bool playing = false;
    int32_t frame = 0;
};
} // namespace

TEST(FEngineMovieClock, ObjectsFollowTheMovieFramesWhileItPlays) {
    Movie movie;
    FEMoviePlaybackService::Scoped installed(movie);
    Screen s;
    FEObject* object = s.Add(0, 0);
    FEScript* script = FEPool::AllocScript();
    // Long enough that the script does not end: the steps add up to a few hundred ticks.
    script->length = 1000000;
    object->scripts.Append(script);
    object->SetScript(script, true);
    // While the movie plays, elapsed is ignored and a new frame is worth 40 ticks. Going back from
    // 5 to 1 gives 0 but remembers 1, so frame 2 then gives 40.
    struct Step {
        bool playing;
        int32_t frame;
        uint32_t elapsed;
        int32_t advance;
    } steps[] = {
        {false, 0, 7, 7},  // no movie: the given time
        {true, 3, 7, 120}, // from the remembered 0: 3 frames at 30 a second
        {true, 3, 7, 0},   // the same frame: no time
        {true, 5, 7, 80},  //
        {true, 1, 7, 0},   // the movie went back: no time, not a wrapped one
        {true, 2, 7, 40},  //
        {false, 9, 7, 7},  // stopped: the given time, the frame forgotten
        {true, 1, 7, 40},  // counted from 0 again
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        movie.playing = steps[i].playing;
        movie.frame = steps[i].frame;
        const int32_t before = script->time;
        s.engine.Update(steps[i].elapsed);
        EXPECT_EQ(script->time - before, steps[i].advance) << "step " << i;
    }
    // A disabled engine runs the objects on the given time only.
    movie.frame = 100;
    // The movie still plays; counting its frames would give (100 - 1) * 40 = 3960 instead of 7.
    s.engine.SetEnabled(false);
    const int32_t before = script->time;
    s.engine.Update(7);
    EXPECT_EQ(script->time - before, 7);
}
