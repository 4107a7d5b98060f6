// The avoidable manager runs the avoidance step from its task, four times a
// second of simulation time.
#include "ai/AvoidableManager.h"
#include "ai/avoidable/AIAvoidable.h"
#include "game/sim/Activity.h"
#include "game/sim/Scheduler.h"

#include <gtest/gtest.h>

namespace {

struct Dot final : AIAvoidable {
    explicit Dot(float x) : x(x) {}
    bool GetAvoidShape(Vector3& p, float& r) const override {
        p = Vector3{x, 0.0f, 0.0f};
        r = 1.0f;
        return true;
    }
    float x;
};

TEST(AvoidableManager, ItsTaskRunsTheAvoidanceStep) {
    Sim::IActivity* activity = Sim::Activity::Create(UCrc32("AvoidableManager"), Sim::Param());
    ASSERT_NE(activity, nullptr);
    auto* manager = static_cast<AvoidableManager*>(static_cast<Sim::Activity*>(activity));
    ASSERT_TRUE(Sim::IsTaskScheduled(manager->GetTask()));
    Dot a(0.0f), b(1.5f);
    manager->OnTask(nullptr, 0.25f); // not its task: nothing
    EXPECT_EQ(a.GetNeighbours().Size(), 0u);
    manager->OnTask(manager->GetTask(), 0.25f);
    EXPECT_TRUE(a.GetNeighbours().Contains(&b));
    activity->Release();
    Sim::FlushDeferredReleases();
}

} // namespace
