/*
 * Exercises the life of a model's box trigger against the collision world: creation with its flags
 * and event, registration in the grid, disabling, moving, tilting and removal. The first test
 * loads a track with a 10 m grid and checks that the trigger's flags, the asset registry and the
 * grid cells agree. The second repeats creation, resizing and destruction with no world loaded.
 */
#include "core/FastMem.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WGrid.h"
#include "world/collision/WTrigger.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

namespace {

// How many times the trigger is entered in list 1 of a cell of a 10 x 10
// grid of 10 m cells from (-50, -50).
int EntriesAt(const WTrigger* trigger, float x, float z) {
    // Rows run along z and columns along x, so (12, -23) gives 2 * 10 + 6 = cell 26 and (-31, 44)
    // gives cell 91. Points must lie inside the grid.
    const uint32_t cell = uint32_t((z + 50.0f) / 10.0f) * 10 + uint32_t((x + 50.0f) / 10.0f);
    int n = 0;
    // List entries hold 32 bits, so the trigger's address is cut to its low 32 bits before
    // comparing.
    ForEachCellEntry(WGrid::Get()->GetCellTable()->Cell(cell), 1,
                     [&](uint32_t v) { n += v == uint32_t(reinterpret_cast<uintptr_t>(trigger)); });
    return n;
}

TEST(ModelTriggers, AModelsTriggerBoxIsRegisteredPlacedMovedAndRemoved) {
    WorldTest::GridSpec grid;
    grid.origin = Vector3{-50, 0, -50};
    WorldTest::Track track(grid, {});
    ASSERT_TRUE(track.loaded);
    WCollisionAssets* assets = WCollisionAssets::Get();

    const Matrix4 placed = ModelPlacement::BuildMatrix(Quaternion{0, 0, 0, 1}, Vector3{12, 1, -23});
    EXPECT_EQ(placed.m[3][3], 1.0f);
    EXPECT_EQ(placed.m[0][0], 1.0f);
    ModelTrigger* model = ModelTrigger::Create(0xBEEF, placed, Vector3{1, 2, 2}, 0x8);
    WTrigger* t = model->GetTrigger();
    ASSERT_NE(t, nullptr);
    // Creator flags (0x8 | 0x40143) x 256 + box: armed, one-shot, reacting to
    // complex bodies, its creator's, firing while inside.
    EXPECT_EQ(t->flags, (0x8u | 0x40143u) * 256u + 0x10u);
    EXPECT_TRUE(model->IsEnabled());
    ASSERT_NE(t->event, nullptr);
    EXPECT_EQ(t->event->type, UCrc32("ESpawnSmackable").GetValue());
    EXPECT_EQ(t->event->argument, 0xBEEFu);
    EXPECT_EQ(model->GetValue(), 0xBEEFu);
    EXPECT_EQ(model->GetPosition().z, -23.0f);
    // The size given at creation is a half extent: 2 becomes a full height of 4, and the radius is
    // sqrt(1 + 4 + 4) = 3.
    EXPECT_FLOAT_EQ(t->sizeY, 4.0f);
    EXPECT_FLOAT_EQ(t->radius, 3.0f);
    EXPECT_EQ(assets->GetTriggers().count(t), 1u);
    EXPECT_EQ(EntriesAt(t, 12, -23), 1);

    model->Disable();
    EXPECT_EQ(t->flags & WTrigger::kArmed, 0u);
    model->Enable();

    // Moved and tilted: the cells follow, the event and flags stay.
    Matrix4 tilted = ModelPlacement::BuildMatrix(Quaternion{0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f)},
                                                 Vector3{-31, 0, 44});
    // The quaternion turns the box by 0.5 rad about z, since it holds the sine and cosine of half
    // the angle.
    model->SetTransform(tilted, Vector3{1, 1, 1});
    EXPECT_EQ(model->GetPosition().x, -31.0f);
    EXPECT_NE(t->flags & WTrigger::kTilted, 0u);
    // Only the tilt bit may differ, so this also proves that Enable put back what Disable cleared.
    EXPECT_EQ(t->flags & ~uint32_t(WTrigger::kTilted), (0x8u | 0x40143u) * 256u + 0x10u);
    EXPECT_EQ(t->event->argument, 0xBEEFu);
    EXPECT_EQ(EntriesAt(t, 12, -23), 0);
    EXPECT_EQ(EntriesAt(t, -31, 44), 1);
    model->SetTransform(placed, Vector3{1, 1, 1});
    EXPECT_EQ(t->flags & WTrigger::kTilted, 0u);

    ModelTrigger::Destroy(model);
    EXPECT_EQ(assets->GetTriggers().size(), 0u);
    // Only the address is compared here; nothing is read through t after Destroy.
    EXPECT_EQ(EntriesAt(reinterpret_cast<WTrigger*>(t), 12, -23), 0);
    ModelTrigger::Destroy(nullptr);

    // A trigger the registry frees itself when it is removed.
    auto* event = static_cast<WTriggerEvent*>(FastMemAlloc(sizeof(WTriggerEvent), "WTriggerEvent"));
    auto* plain =
        new (FastMemAlloc(sizeof(WTrigger), "WTrigger")) WTrigger(placed, Vector3{1, 1, 1}, event, 1);
    WTriggerManager::Add(plain);
    WTriggerManager::Add(plain); // once
    EXPECT_EQ(EntriesAt(plain, 12, -23), 1);
    WTriggerManager::Remove(plain);
    EXPECT_EQ(assets->GetTriggers().size(), 0u);
}

TEST(ModelTriggers, WithoutAWorldTheTriggerStillLivesWithItsHandle) {
    // Needs every earlier test to have dropped its world.
    ASSERT_EQ(WCollisionAssets::Get(), nullptr);
    ModelTrigger* model = ModelTrigger::Create(1, Matrix4Identity(), Vector3{1, 1, 1}, 0);
    EXPECT_TRUE(model->IsEnabled());
    model->SetTransform(Matrix4Identity(), Vector3{2, 2, 2});
    EXPECT_FLOAT_EQ(model->GetTrigger()->sizeX, 4.0f);
    ModelTrigger::Destroy(model);
}

} // namespace
