/*
 * Drives objects through FEPackage::UpdateObject and checks which script events reach the game,
 * where the script clock stops and when dirty marks are cleared. Scene wires a Recorder to an
 * engine, a package and one object; AddScript gives the object a script, SetScript starts it and
 * Step advances it by a tick count. An event's message equals its time, so the recorded list reads
 * as the times that fired.
 */
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
class Recorder : public FEGameInterface {
public:
    void NotificationMessage(uint32_t message, FEObject*, uint32_t, FEPackage*) override {
        sent.push_back(message);
    }
    std::vector<uint32_t> sent;
};

FEScript* AddScript(FEObject* o, uint32_t id, uint32_t length, uint32_t mode,
                    std::initializer_list<uint32_t> eventTimes) {
    FEScript* s = FEPool::AllocScript();
    s->id = id;
    s->length = length;
    s->flags = mode;
    s->SetEventCount(static_cast<uint32_t>(eventTimes.size()));
    uint32_t i = 0;
    for (uint32_t t : eventTimes)
        s->events[i++] = FEScriptEvent{t, -1, t}; // message = its time
    o->scripts.Append(s);
    return s;
}

struct Scene {
    Scene() {
        engine.SetGameInterface(&game);
        package.engine = &engine;
        object.AllocateData(68);
        const int32_t alpha = 255;
        std::memcpy(object.data + 12, &alpha, 4);
    }
    void Step(uint32_t ticks) {
        package.elapsed = ticks;
        package.UpdateObject(&object);
    }
    // Declared before the engine, which is given its address, so it is destroyed after it.
    Recorder game;
    FEngine engine;
    FEPackage package;
    FEObject object{1};
};
} // namespace

TEST(FEObjectUpdate, PlayOnceEndsPastItsLength) {
    Scene s;
    // 400 + 400 = 800 stays short of the event at 1000. The third step would reach 1200, so the
    // clock stops at length + 1 = 1001.
    FEScript* once = AddScript(&s.object, 1, 1000, 0, {1000});
    s.object.SetScript(once, true);
    s.Step(400);
    s.Step(400);
    EXPECT_TRUE(s.game.sent.empty());
    s.Step(400);
    EXPECT_EQ(s.game.sent, std::vector<uint32_t>{1000});
    EXPECT_EQ(once->time, 1001);
}

TEST(FEObjectUpdate, LoopFiresBothWindowsAndWraps) {
    Scene s;
    FEScript* loop = AddScript(&s.object, 1, 1000, 1, {100, 199, 200, 899, 900, 1000});
    s.object.SetScript(loop, true);
    // 900 + 300 = 1200 wraps to 200. That gives one window from 900 to 1000 with both ends, and
    // one from 0 up to but not including 200, so 899 and 200 stay silent.
    loop->time = 900;
    s.Step(300);
    EXPECT_EQ(s.game.sent, (std::vector<uint32_t>{900, 1000, 100, 199}));
    EXPECT_EQ(loop->time, 200);
}

TEST(FEObjectUpdate, ChainStartsWithTheOvershoot) {
    Scene s;
    FEScript* first = AddScript(&s.object, 1, 1000, 0, {});
    FEScript* second = AddScript(&s.object, 2, 500, 0, {100, 149, 150});
    first->chain = second;
    s.object.SetScript(first, true);
    // 950 + 200 runs 150 past the end, so second covers 0 up to 150, its end left out, and first
    // is rewound to 0.
    first->time = 950;
    s.Step(200);
    EXPECT_EQ(s.object.currentScript, second);
    EXPECT_EQ(second->time, 150);
    EXPECT_EQ(first->time, 0);
    EXPECT_EQ(s.game.sent, (std::vector<uint32_t>{100, 149}));
}

TEST(FEObjectUpdate, GroupsHandDirtyMarksToChildrenAndMarksWaitForADraw) {
    Scene s;
    auto* group = new FEGroup();
    auto* child = new FEObject(1);
    FEGroup::AddChild(group, child);
    group->flags = FEObjFlag_Dirty;
    s.package.objects.Append(group);
    s.engine.drawnSinceUpdate = false;
    s.package.elapsed = 10;
    s.package.UpdateObject(group);
    EXPECT_TRUE(child->flags & FEObjFlag_Dirty);
    EXPECT_TRUE(group->flags & FEObjFlag_Dirty); // not drawn yet: kept
    EXPECT_TRUE(child->flags & FEObjFlag_NeedsRender);
    s.engine.drawnSinceUpdate = true;
    s.package.UpdateObject(group);
    EXPECT_FALSE(group->flags & FEObjFlag_Dirty);
}
