#include "frontend/engine/fe/FEButtonList.h"
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include <gtest/gtest.h>

#include <vector>

using namespace FEWriters;

namespace {
constexpr uint32_t kPadDown = 0x911C0A4B;

class Pads : public FEGameInterface {
public:
    Pads() {
        PackageSpec spec;
        image = BuildPackage(spec);
    }
    const unsigned char* GetPackageData(const char*, bool* owned, uint32_t* size) override {
        *owned = false;
        *size = static_cast<uint32_t>(image.size());
        return image.data();
    }
    uint32_t GetPadState(uint32_t port) override { return port == 0 ? bits : 0; }
    void FEngMsg(uint32_t message, FEObject*, uint32_t, FEPackage* package) override {
        sound.push_back(message);
        soundFrom.push_back(package);
    }
    Bytes image;
    uint32_t bits = 0;
    std::vector<uint32_t> sound;
    std::vector<FEPackage*> soundFrom;
};

struct Screen {
    Screen() {
        engine.SetGameInterface(&game);
        engine.SetPadCount(1);
        package = engine.PushPackage("S.FNG", 0, 1, false);
        package->inputEnabled = 1;
        package->buttons = new FEObject*[3];
        for (float y : {0.0f, 100.0f, 200.0f}) {
            auto* b = new FEObject(1);
            b->AllocateData(68);
            b->SetPosition({0, y, 0}, false);
            package->objects.Append(b);
            package->buttons[package->buttonCount++] = b;
        }
        package->focusedButton = package->buttons[0];
    }
    Pads game;
    FEngine engine;
    FEPackage* package;
};
} // namespace

TEST(FEngineUpdate, DirectionRepeatsAtPressThenAfter320ThenEvery120) {
    Screen s;
    s.game.bits = FEPad_Down;
    std::vector<int> fired;
    for (int tick = 0; tick <= 800; tick += 10) {
        s.game.sound.clear();
        s.engine.Update(10);
        for (uint32_t m : s.game.sound)
            if (m == kPadDown) fired.push_back(tick);
    }
    // Fired at the press, after 320 ticks of holding, then every 120.
    ASSERT_GE(fired.size(), 4u);
    EXPECT_EQ(fired[0], 0);
    EXPECT_EQ(fired[1] - fired[0], 320);
    EXPECT_EQ(fired[2] - fired[1], 120);
    EXPECT_EQ(fired[3] - fired[2], 120);
    EXPECT_EQ(s.package->focusedButton, s.package->buttons[2]); // moved down twice, then nothing below
}

TEST(FEngineUpdate, AcceptHeldAcrossAFocusMoveIsReleasedOnTheOldButton) {
    Screen s;
    FEObject* first = s.package->buttons[0];
    FEMessageResponse* r = FEPool::AllocResponse();
    r->message = 0x936A6A7F; // released on the button
    first->responses.Append(r);
    s.game.bits = 0x10;
    s.engine.Update(10);
    s.game.bits = 0x10 | FEPad_Down;
    s.game.sound.clear();
    s.engine.Update(10);
    EXPECT_EQ(s.package->focusedButton, s.package->buttons[1]);
    ASSERT_FALSE(s.game.sound.empty());
    EXPECT_EQ(s.game.sound[1], 0x936A6A7Fu); // after the direction itself
    s.game.bits = 0;
    s.game.sound.clear();
    s.engine.Update(10);
    for (uint32_t m : s.game.sound)
        EXPECT_NE(m, 0x936A6A7Fu); // no second release
}

TEST(FEngineUpdate, ModalPackagesLeaveThoseBelowWithoutInputOrAnimation) {
    Screen s;
    FEObject* object = s.package->buttons[0];
    FEScript* script = FEPool::AllocScript();
    script->length = 1000;
    object->scripts.Append(script);
    object->SetScript(script, true);
    FEPackage* modal = s.engine.PushModalPackage("M.FNG", 0);
    ASSERT_NE(modal, nullptr);
    s.game.bits = FEPad_Down;
    s.engine.Update(50);
    EXPECT_EQ(script->time, 0);
    EXPECT_EQ(s.package->focusedButton, object);
}

// A screen change over a lower package: the upper one is popped and the next
// pushed in the same frame (the lower package gets its input back at the pop
// and gives it up again at the push). Keys then reach only the new top: the
// lower package neither moves its focus nor hears the direction.
TEST(FEngineUpdate, KeysReachOnlyTheTopPackageAfterAScreenChangeAboveAnother) {
    Screen s;
    FEPackage* below = s.package;
    s.engine.QueuePushPackage("D.FNG", 1);
    s.engine.ProcessPackageCommands();
    s.engine.QueuePopPackage();
    s.engine.QueuePushPackage("T.FNG", 1);
    s.engine.ProcessPackageCommands();
    ASSERT_EQ(s.engine.GetPackages().GetCount(), 2u); // the dialog went
    auto* top = static_cast<FEPackage*>(s.engine.GetPackages().GetTail());
    EXPECT_EQ(top->previousPackage, below);
    EXPECT_EQ(below->controllerMask, 0u);
    EXPECT_EQ(top->controllerMask, 1u);
    top->inputEnabled = 1;
    FEMessageResponse* down = FEPool::AllocResponse();
    down->message = kPadDown;
    top->responses.Append(down);
    s.game.bits = FEPad_Down;
    s.engine.Update(10);
    EXPECT_EQ(below->focusedButton, below->buttons[0]);
    EXPECT_EQ(s.game.soundFrom, std::vector<FEPackage*>{top});
}
