// Wheel-well force fields: what they catch, how they drag a caught particle
// along the well and throw it out, and that only the shared clouds feel
// them.
#include "render/particles/ForceFields.h"

#include "render/particles/EmitterSystem.h"

#include <gtest/gtest.h>

namespace render {
namespace {

using namespace EmitterSystem;

// Particles of the given size living 1 s (1024 units).
EmitterData Tuning(float size) {
    EmitterData d;
    d.SetF(236, 1.0f);
    for (int at = 64; at <= 76; at += 4)
        d.SetF(at, size);
    d.ComputeCurves();
    return d;
}

// Eight points 1 apart along +x, radius 0.13.
struct WheelWell : ::testing::Test {
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            const float p[3] = {float(i), 0, 0};
            field.SetPoint(i, p);
        }
    }
    WheelWellForceField field{8, 0.13f};
};

TEST_F(WheelWell, AFieldWithoutStrengthOverlapsNothing) {
    const float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    EXPECT_FALSE(field.Overlaps(mn, mx));
    field.SetStrength(10.0f);
    EXPECT_TRUE(field.Overlaps(mn, mx));
    const float far[3] = {20, 20, 20}, farther[3] = {21, 21, 21};
    EXPECT_FALSE(field.Overlaps(far, farther));
    EXPECT_FLOAT_EQ(field.BoundsMin()[1], -0.13f);
    EXPECT_FLOAT_EQ(field.BoundsMax()[0], 7.13f);
}

TEST_F(WheelWell, YoungSmallParticlesAreCaughtDraggedAndThrownOut) {
    field.SetStrength(10.0f);
    const EmitterData small = Tuning(0.2f), big = Tuning(0.5f);
    const float dt = 0.01f; // 10 units of life held back
    struct Case {
        const char* what;
        const EmitterData* data;
        float at[3];
        float life;
        uint16_t state;
        float wantAt[3];
        float wantLife;
        uint16_t wantState;
    } cases[] = {
        // 0.17 from the well: beyond the radius, within twice it.
        {"young, within twice the radius: to the start, not ageing",
         &small,
         {3.1f, 0.12f, 0.12f},
         1000,
         kFieldFree,
         {0, 0, 0},
         1010,
         0},
        {"half-size 0.25 passes untouched",
         &big,
         {3.1f, 0.12f, 0.12f},
         1000,
         kFieldFree,
         {3.1f, 0.12f, 0.12f},
         1000,
         kFieldFree},
        {"old and free: not caught",
         &small,
         {3.1f, 0.12f, 0.12f},
         500,
         kFieldFree,
         {3.1f, 0.12f, 0.12f},
         500,
         kFieldFree},
        {"caught and within the radius: dragged toward the next point",
         &small,
         {3.0f, 0.1f, 0},
         500,
         2,
         {3.0995037f, 0.0900496f, 0},
         510,
         3},
        {"caught, beyond the radius: left",
         &small,
         {3.0f, 0.12f, 0.12f},
         500,
         2,
         {3.0f, 0.12f, 0.12f},
         500,
         2},
        {"released: never taken again",
         &small,
         {0.1f, 0, 0},
         1000,
         kFieldReleased,
         {0.1f, 0, 0},
         1000,
         kFieldReleased},
        {"outside the bounds", &small, {3.0f, 0.5f, 0}, 1000, kFieldFree, {3.0f, 0.5f, 0}, 1000, kFieldFree},
    };
    for (const Case& c : cases) {
        float p[3] = {c.at[0], c.at[1], c.at[2]}, v[3] = {0, 0, 0}, a[3] = {0, 0, 0};
        float life = c.life;
        uint16_t state = c.state;
        field.Apply(*c.data, p, v, a, life, state, dt);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(p[k], c.wantAt[k], 1e-5f) << c.what << " " << k;
        EXPECT_EQ(life, c.wantLife) << c.what;
        EXPECT_EQ(state, c.wantState) << c.what;
    }

    // At the last point: put beside the start, away from the well, with a
    // horizontal kick of a tenth of the strength along the first segment.
    float p[3] = {7.0f, 0.05f, 0}, v[3] = {0, 0, 0}, a[3] = {0, 0, 0};
    float life = 500;
    uint16_t state = 6;
    field.Apply(small, p, v, a, life, state, 0.5f);
    EXPECT_EQ(state, kFieldReleased);
    EXPECT_NEAR(v[0], 1.0f, 1e-5f);
    EXPECT_NEAR(v[1], 0.0f, 1e-5f);
    EXPECT_NEAR(p[0], 0.26f + 0.5f, 1e-5f);
    EXPECT_EQ(life, 500.0f);
}

// Only the model and smoke-ball clouds feel the fields, never a sprite's.
TEST_F(WheelWell, OnlySharedCloudsAreSteered) {
    field.SetStrength(10.0f);
    EmitterSystem::Init();
    EmitterData sprite = Tuning(0.2f), shared = Tuning(0.2f);
    shared.modelHash = 1;
    for (EmitterData* d : {&sprite, &shared}) {
        d->SetF(216, 100.0f); // 100 a second at the group's origin (3, 0.1, 0)
        d->SetF(236, 1.0f);
    }
    EmitterData* refs[2] = {&sprite, &shared};
    EmitterGroupSpec spec;
    spec.key = 1, spec.referenceCount = 2, spec.references = refs, spec.radius = 100.0f;
    EmitterGroup* group = CreateEmitterGroup(&spec, kGroupAlwaysVisible);
    ASSERT_NE(group, nullptr);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3.0f, 0.1f, 0, 1};
    group->SetLocalWorldInitial(world);
    group->flags |= kGroupUpdated;
    AddForceField(&field);
    EXPECT_EQ(ForceFieldCount(), 1);
    for (int i = 0; i < 3; ++i)
        Update(0.01f);
    ASSERT_NE(FirstCloud(1), nullptr);
    ASSERT_NE(FirstCloud(3), nullptr);
    EXPECT_EQ(FirstCloud(1)->particles[0].fieldState, kFieldFree);
    EXPECT_NE(FirstCloud(3)->particles[0].fieldState, kFieldFree) << "caught";
    RemoveForceField(&field);
    EXPECT_EQ(ForceFieldCount(), 0);
    EmitterSystem::Shutdown();
}

} // namespace
} // namespace render
