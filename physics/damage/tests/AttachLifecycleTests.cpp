// The rig's object and lifecycle: the live limit, loading, the request and
// deferred-call protocols, reset, the reduced rig and the damage pools.
#include "core/MemoryPool.h"
#include "physics/damage/AttachSystemSD.h"
#include "physics/damage/tests/RigTestCar.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace DamageTest;

using Lifecycle = RigTest;

// Places the contact on the car's front face, at its half length along z, with the second shape
// 0.05 beyond it. The speed fills two vectors of the report, so tests vary the strength of a hit
// without touching its geometry.
Sim::Collision::Info FrontHit(HSIMABLE car, float speed) {
    Sim::Collision::Info info = Report(Sim::Collision::Info::kWorldObject, {0, 0, -1}, {0, 0, speed},
                                       {0, 0, speed}, {0, 0, 0}, {0, 0, kCarHalf.z}, car);
    SetSecondShape(info, 1, {0, 0, kCarHalf.z + 0.05f}, {3.0f, 1.0f, 0.0f});
    return info;
}

TEST_F(Lifecycle, TheNinthRigAliveIsInertForLife) {
    const RigBuilder builder = SmallCar();
    std::vector<std::unique_ptr<RigCar>> cars;
    // The totals are compared with this starting count, but the `i == 8` checks also need it to be
    // zero: with one rig already alive, the car at index 7 would be the ninth.
    const int before = AttachSystemInPhysics::GetLiveCount();
    for (int i = 0; i < 9; ++i) {
        cars.push_back(std::make_unique<RigCar>());
        cars.back()->Rig(builder);
    }
    // The inert rig counts as alive too, so the total rises by nine and not by eight.
    EXPECT_EQ(AttachSystemInPhysics::GetLiveCount(), before + 9);
    for (int i = 0; i < 9; ++i) {
        AttachSystemInPhysics& rig = *cars[size_t(i)]->rig;
        EXPECT_EQ(rig.IsInert(), i == 8);
        EXPECT_EQ(rig.IsActive(), i < 8);
        // The update and the hit go to all nine cars alike, so the ninth staying at zero damage,
        // with no crush queued and no first update done, comes from the rig refusing them.
        cars[size_t(i)]->Update(Translation(0, 0, 0));
        cars[size_t(i)]->rig->OnCollision(FrontHit(cars[size_t(i)]->Handle(), 20.0f));
        // The first eight take the impact; the ninth is left untouched.
        EXPECT_EQ(rig.GetDamageLevel() > 0.0f, i < 8) << i;
        EXPECT_EQ(rig.Core().requests->crushes.Size() > 0, i < 8);
        EXPECT_EQ(rig.Definition().firstUpdateDone != 0, i < 8);
    }
    EXPECT_FALSE(cars[8]->rig->StartLoad()); // refused again
    // Destroying the cars must give back every place, the inert rig's included, or rigs made by
    // later tests would reach the limit too early.
    cars.clear();
    EXPECT_EQ(AttachSystemInPhysics::GetLiveCount(), before);
}

// The index is not bounded, so at most eight calls may be recorded between two resets of
// gCallCount.
int gCalls[8];
int gCallCount = 0;
// The tenfold result tells a call that ran at once (5 gives 50) from the codes -1 for queued and
// -2 for refused.
int32_t Record(int32_t argument) {
    gCalls[gCallCount++] = argument;
    return argument * 10;
}

TEST_F(Lifecycle, CallsWaitForTheImageOnlyWhileThereIsRoom) {
    RigCar car;
    // The rig is created but not built, so it has no image yet. The cast is unchecked and relies
    // on the detail setting selecting the full rig; at detail 0 the same function makes the
    // reduced one.
    car.rig.reset(static_cast<AttachSystemInPhysics*>(Physics::CreateAttachmentSystem(&car)));
    AttachSystemInPhysics& rig = *car.rig;
    gCallCount = 0;
    EXPECT_EQ(rig.CallWhenLoaded(&Record, 1), -1);
    EXPECT_EQ(rig.CallWhenLoaded(&Record, 2), -1);
    EXPECT_EQ(rig.CallWhenLoaded(&Record, 3), -1);
    // A fourth would be lost: it is refused.
    EXPECT_EQ(rig.CallWhenLoaded(&Record, 4), -2);
    EXPECT_EQ(gCallCount, 0);
    // Build delivers the image and runs the three queued calls before it returns; no update is
    // needed in between.
    ASSERT_TRUE(SmallCar().Build(rig));
    ASSERT_EQ(gCallCount, 3); // in queue order when the image arrives
    EXPECT_EQ(gCalls[0], 1);
    EXPECT_EQ(gCalls[2], 3);
    EXPECT_EQ(rig.CallWhenLoaded(&Record, 5), 50); // loaded: at once
    EXPECT_EQ(gCallCount, 4);
}

// Stands in for the snapshot service and only notes which vehicle each request names, so the test
// can count the requests repeated after loading.
class Snapshots final : public Physics::IDamageSnapshots {
public:
    void RestoreAgain(ISimable& v) override { restored.push_back(&v); }
    void StoreAgain(ISimable& v) override { stored.push_back(&v); }
    std::vector<ISimable*> restored, stored;
};

TEST_F(Lifecycle, SnapshotRequestsBeforeTheImageAreAskedForAgainWhenItArrives) {
    Snapshots store;
    // Declared after the store, so it is destroyed first and the service never outlives the object
    // it points to.
    Physics::DamageSnapshotsService::Scoped installed(store);
    RigCar car;
    car.rig.reset(static_cast<AttachSystemInPhysics*>(Physics::CreateAttachmentSystem(&car)));
    AttachSystemInPhysics& rig = *car.rig;
    uint8_t buffer[64];
    // Not loaded: every state operation answers as the reduced rig does.
    EXPECT_EQ(rig.SaveState(buffer, 64), 0);
    EXPECT_EQ(rig.LoadState(buffer, 64), 0);
    // Here -1 means put off, unlike the 0 that the direct SaveState and LoadState give without an
    // image.
    EXPECT_EQ(rig.RequestSaveState(nullptr, 0, 1, 2), -1); // the size, asked for early
    EXPECT_EQ(rig.RequestLoadState(buffer, 64, 3, 4), -1);
    EXPECT_TRUE(store.stored.empty());
    ASSERT_TRUE(SmallCar().Build(rig));
    // Each early request comes back as exactly one call for this car, the save through StoreAgain
    // and the load through RestoreAgain.
    ASSERT_EQ(store.stored.size(), 1u);
    EXPECT_EQ(store.stored[0], static_cast<ISimable*>(&car));
    EXPECT_EQ(store.restored.size(), 1u);
    // Loaded, nothing pending: carried out at once (the rig's snapshot holds
    // no pieces, so it measures nothing).
    EXPECT_EQ(rig.RequestSaveState(nullptr, 0, 0, 0), rig.SaveState(nullptr, 0));
}

TEST_F(Lifecycle, ResetReturnsTheRigToIntactAndTellsOfTheLevel) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    rig.OnCollision(FrontHit(car.Handle(), 25.0f));
    car.Update(Translation(0, 0, 0.4f));
    // The level and the loose bumper are asserted first; without real damage the checks after the
    // reset would pass on a rig that did nothing.
    ASSERT_GT(rig.GetDamageLevel(), 0.0f);
    ASSERT_TRUE(rig.GetPart(kBumperFront)->flags & AttachPart::kLoose);
    // Delivers what the hit left queued before the listener exists, so the single message counted
    // below is the reset's own.
    Pump();
    Heard overall(Hermes::Ports::kOverallDamage, Hermes::Kinds::kMNotifyCarDamage);
    // Through the vehicle's damage reset.
    static_cast<const UCOM::Object&>(car).QueryInterface<IDamageReset>()->ResetDamage();
    Pump();
    EXPECT_EQ(rig.GetDamageLevel(), 0.0f);
    EXPECT_FALSE(rig.IsWrecked());
    for (float level : rig.Definition().zoneLevels)
        EXPECT_EQ(level, 0.0f);
    EXPECT_FALSE(rig.GetPart(kBumperFront)->flags & AttachPart::kLoose);
    EXPECT_EQ(rig.Core().looseParts.Size(), 0);
    for (int i = 0; i < rig.GetJointCount(); ++i)
        EXPECT_EQ(rig.GetJoint(i)->state, 0);
    // Returning to intact is itself reported as a change of parts.
    EXPECT_TRUE(rig.HasPartsChanged());
    ASSERT_EQ(overall.messages.size(), 1u);
    const auto notice = overall.At<MNotifyCarDamage>(0);
    EXPECT_EQ(notice.GetSize(), 72u);
    EXPECT_EQ(notice.body.vehicle, ISimable::HandleValue(car.Handle()));
    EXPECT_EQ(notice.body.sideFlags, 0);
    EXPECT_EQ(notice.body.strength, 0.0f);
}

TEST_F(Lifecycle, UnloadedFullRigAnswersAsTheReducedOne) {
    RigCar car;
    car.rig.reset(static_cast<AttachSystemInPhysics*>(Physics::CreateAttachmentSystem(&car)));
    AttachSystemInPhysics& full = *car.rig;
    // Set only after the full rig exists, because the setting is read when a rig is created: the
    // next one becomes the reduced kind.
    detail.detail = 0;
    RigCar other;
    std::unique_ptr<IAttachmentSystem> reduced(Physics::CreateAttachmentSystem(&other));
    ASSERT_NE(dynamic_cast<AttachSystemInPhysicsSD*>(reduced.get()), nullptr);
    for (IAttachmentSystem* rig : {static_cast<IAttachmentSystem*>(&full), reduced.get()}) {
        // The matrix and bounds start with recognisable values, made afresh for each rig. The
        // checks after the calls find 3 and 7 still there, which shows that a refused query leaves
        // its output alone.
        Matrix4 m = Translation(1, 2, 3);
        Vector3 lo{7, 7, 7}, hi{7, 7, 7};
        EXPECT_FALSE(rig->IsLoaded());
        EXPECT_EQ(rig->GetCarSlotMeshPart(kFrontBumperSlot), nullptr);
        EXPECT_EQ(rig->GetCarSlotModelEntry(kFrontBumperSlot), nullptr);
        EXPECT_EQ(rig->GetCarSlotMatrix(kFrontBumperSlot, &m), -1);
        EXPECT_FALSE(rig->IsCarSlotDetached(kFrontBumperSlot));
        EXPECT_EQ(rig->AttachMount(kPlateMountKey, &m), 0);
        EXPECT_FALSE(rig->GetMountMatrix(kPlateMountKey, &m));
        EXPECT_FALSE(rig->TransformByMount(kPlateMountKey, &m));
        EXPECT_FALSE(rig->TransformByCarSlot(kFrontBumperSlot, &m));
        rig->GetBounds(&lo, &hi);
        EXPECT_EQ(lo.x, 7.0f);
        EXPECT_EQ(m.m[3][2], 3.0f);
        EXPECT_EQ(rig->GetDamageLevel(), 0.0f);
        EXPECT_FALSE(rig->IsWrecked());
    }
    // The reduced rig: always ready for calls, one shared damage view.
    EXPECT_EQ(reduced->CallWhenLoaded(&Record, 6), 60);
    EXPECT_EQ(reduced->GetInstanceIndex(), 0);
    EXPECT_GT(full.GetInstanceIndex(), 0);
    const PartDamageInfo* info = reduced->GetPartDamageInfo(3);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->carSlot, 7);
    EXPECT_EQ(static_cast<const UCOM::Object&>(other).QueryInterface<IAttachmentSystem>(), reduced.get());
    // Destroying the rig must withdraw both interfaces from its car, which lives on; otherwise a
    // later query would return a pointer to a deleted object.
    reduced.reset();
    EXPECT_EQ(static_cast<const UCOM::Object&>(other).QueryInterface<IAttachmentSystem>(), nullptr);
    EXPECT_EQ(static_cast<const UCOM::Object&>(other).QueryInterface<IDamageReset>(), nullptr);
}

TEST(DamagePools, StartUpMakesBothPoolsFromTheMainPoolAndRigsLiveInOne) {
    ASSERT_TRUE(Physics::CreateDamagePools());
    ASSERT_TRUE(Physics::CreateDamagePools()); // once
    const int vb = Physics::GetDamageVBPool(), damage = Physics::GetDamagePool();
    ASSERT_GE(vb, 0);
    ASSERT_GE(damage, 0);
    EXPECT_STREQ(GetMemoryPool(vb)->GetName(), "DamageVBPool");
    EXPECT_STREQ(GetMemoryPool(damage)->GetName(), "DamagePool");
    EXPECT_EQ(GetMemoryPool(vb)->RangeSize(), uint32_t(Physics::kDamageVBPoolSize));
    EXPECT_EQ(GetMemoryPool(damage)->RangeSize(), uint32_t(Physics::kDamagePoolSize));
    // A plain `new` is enough to place the rig in the damage pool, and it can be made and deleted
    // without an owner.
    auto* rig = new AttachSystemInPhysics(nullptr);
    EXPECT_TRUE(GetMemoryPool(damage)->Contains(rig));
    EXPECT_TRUE(GetMemoryPool(kMainPool)->Contains(rig)); // the pool's block came from the main pool
    delete rig;
}

} // namespace
