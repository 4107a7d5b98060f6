/*
 * Checks small render helpers against values worked out by hand: byte packing, key interpolation,
 * a callback queue, matrix building, the render clock, draw counts and mutex release. Inputs are
 * mostly built on the stack, so a change in rounding, clamping or memory layout shows up as one
 * failed case. The callback and clock tests also go through globals, since they hand plain
 * functions to the code under test. The clock test changes process-wide time counters as well, so
 * it resets them before and after.
 */
#include "render/resources/RenderUtility.h"

#include "core/Timer.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowState.h"
#include "game/sim/SimClock.h"
#include "platform/sys/Mutex.h"
#include "render/device/TextureRecords.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace render {
namespace {

TEST(RenderUtility, NormalsDecodeOntoTheUpperHemisphereAndEncodeBack) {
    // Byte 0 stands for -1, 127 for 0 and 254 for 1. Only x and y are stored, and z is what
    // completes a unit vector; in the last case x and y alone exceed unit length, so z must come
    // out as 0, not NAN.
    struct Case {
        uint8_t b0, b1;
        float n[3];
    } cases[] = {{127, 127, {0, 0, 1}}, {254, 127, {1, 0, 0}}, {127, 0, {0, -1, 0}}, {254, 254, {1, 1, 0}}};
    for (const Case& c : cases) {
        float n[3];
        eDecodeNormal2(c.b0, c.b1, n);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(n[i], c.n[i], 1e-6f) << int(c.b0) << " " << int(c.b1) << " " << i;
        uint8_t b0, b1;
        eEncodeNormal2(n, b0, b1);
        EXPECT_EQ(b0, c.b0);
        EXPECT_EQ(b1, c.b1);
    }
}

TEST(RenderUtility, ScalesPackIntoTheirOwnEightBits) {
    // Fields 1, 2 and 3 are bits 4-11, 12-19 and 20-27, and the range 0 to 4 fills eight bits. 1.0
    // gives 63.75, kept as 63 (0x3F). Values outside the range clamp, NAN packs as 0, and an
    // unknown field leaves the word unchanged.
    struct Case {
        float value;
        int field;
        uint32_t word;
    } cases[] = {{5.0f, 1, 0xF0000FF3u}, {-1.0f, 1, 0xF0000003u}, {1.0f, 2, 0xF003FFF3u},
                 {4.0f, 3, 0xFFF00FF3u}, {NAN, 2, 0xF0000FF3u},   {2.0f, 4, 0xF0000FF3u}};
    for (const Case& c : cases)
        EXPECT_EQ(ePackScale8(0xF0000FF3u, c.value, c.field), c.word) << c.value << " " << c.field;
}

TEST(RenderUtility, ParameterKeysInterpolateScaledValues) {
    const uint16_t keys[2][3] = {{0, 65535, 100}, {65535, 65535, 300}};
    const float scale[3] = {2, 4, 65535}, base[3] = {1, -1, 0};
    ParameterKeyBlock block{3, 2, &keys[0][0], scale, base};
    float out[4] = {};
    // Takes two values starting at the key's value 1 and writes them from out[1] on.
    KeyedParameter p{1, 2, 1, out};
    const float* v = eLerpParameterKeys(p, block, 0, 1, 0);
    ASSERT_EQ(v, out + 1);
    EXPECT_FLOAT_EQ(v[0], 3);   // 65535 x 4 / 65535 - 1
    EXPECT_FLOAT_EQ(v[1], 100); // key a's value
    // 100 + 0.25 x (300 - 100).
    EXPECT_FLOAT_EQ(eLerpParameterKeys(p, block, 0, 1, 0.25f)[1], 150);
    for (float t : {0.0f, 0.5f, 1.0f})
        EXPECT_FLOAT_EQ(eLerpParameterKeys(p, block, 0, 1, t)[0], 3) << "equal keys ignore t";
    EXPECT_EQ(eLerpParameterKeys(p, block, 0, 2, 0.5f), nullptr) << "no third key";
    // Asks for values 2 and 3 of a key that holds only 0 to 2.
    KeyedParameter wide{2, 2, 0, out};
    EXPECT_EQ(eLerpParameterKeys(wide, block, 0, 1, 0.5f), nullptr) << "values past the key";
}

struct Recorded : QueuedCallback {
    int id;
};
int gCalls[8];
int gCallCount;
// Logs id plus argument, so one number proves both the order of the records and that the argument
// arrived.
void Note(QueuedCallback* record, void* argument) {
    gCalls[gCallCount++] = static_cast<Recorded*>(record)->id + *static_cast<int*>(argument);
}

TEST(RenderUtility, QueuedCallbacksRunWithinTheirBudget) {
    Recorded records[5];
    for (int i = 0; i < 5; ++i)
        records[i] = Recorded{{&Note, sizeof(Recorded)}, i};
    auto* begin = reinterpret_cast<uint8_t*>(records);
    // A budget of 2 with five records queued: the read pointer must stop at the third, ready for
    // the next run.
    CallbackQueue queue{2, begin, begin + sizeof records};
    int argument = 10;
    gCallCount = 0;
    eRunQueuedCallbacks(queue, &argument);
    ASSERT_EQ(gCallCount, 2);
    EXPECT_EQ(gCalls[0], 10);
    EXPECT_EQ(gCalls[1], 11);
    EXPECT_EQ(queue.read, begin + 2 * sizeof(Recorded));
    // A record of size 0 would loop for ever: the run ends at it.
    records[3].size = 0;
    // Only record 2 runs now, taking the count from 2 to 3. The read pointer then jumps to the
    // end, so record 4 is dropped too.
    queue.budget = 10;
    eRunQueuedCallbacks(queue, &argument);
    EXPECT_EQ(gCallCount, 3);
    EXPECT_EQ(queue.read, queue.end);
}

TEST(RenderUtility, ObjectMatricesTakeTheirRowsAndPosition) {
    float object[24] = {};
    for (int i = 0; i < 24; ++i)
        object[i] = float(i);
    float m[4][4];
    eMatrixFromObject(object, m);
    // Each float equals its index, so the table shows the source: rows start at 12, 16 and 20, the
    // position at 8, and the fourth column is filled in as 0, 0, 0, 1.
    const float expected[4][4] = {{12, 13, 14, 0}, {16, 17, 18, 0}, {20, 21, 22, 0}, {8, 9, 10, 1}};
    EXPECT_EQ(std::memcmp(m, expected, sizeof m), 0);
    float a[4] = {4, 6, 8, 10};
    const float b[4] = {1, 2, 3, 4};
    eVec4Subtract(a, b);
    eVec4Scale(a, 0.5f);
    EXPECT_EQ(a[0], 1.5f);
    EXPECT_EQ(a[3], 3.0f);
}

int gFlowState = 0;
int FlowState() {
    return gFlowState;
}

TEST(RenderUtility, TheRenderClockFollowsTheFrontEndOrTheSimulation) {
    ResetTimeCounters();
    EventSys::SetGameFlowStateQuery(&FlowState);
    EXPECT_EQ(eGetRenderTime(), 0.0f) << "the simulation clock not yet copied";
    Sim::AdvanceTime(2.0f);
    // Advancing the simulation does not move the render clock by itself; this copies the new time
    // into the counters it reads.
    UpdateSimTimeCounters();
    UpdateRealTimeCounters(0.5f);
    gFlowState = kGameFlowState_Racing;
    EXPECT_FLOAT_EQ(eGetRenderTime(), 2.0f);
    gFlowState = kGameFlowState_InFrontEnd;
    // A tick is 0.00025 seconds, so half a second is about 2000 ticks.
    EXPECT_FLOAT_EQ(eGetRenderTime(), float(RealTimeTicks) * 0.00025f);
    EXPECT_NEAR(eGetRenderTime(), 0.5f, 0.001f);
    EventSys::SetGameFlowStateQuery(nullptr);
    ResetTimeCounters();
}

TEST(RenderUtility, DrawnModelsAreCountedWithTheirSolidsAndMeshes) {
    eSolid solid{};
    const int16_t statistic = -7;
    // The statistic is a signed 16-bit value at byte 20 of the solid.
    std::memcpy(reinterpret_cast<uint8_t*>(&solid) + 20, &statistic, 2);
    eModel model;
    ModelDrawCounts counts;
    eCountModelDrawn(counts, &model);
    eCountModelDrawn(counts, nullptr);
    EXPECT_EQ(counts.drawn, 0) << "unbound models are not counted";
    model.solid = &solid;
    eCountModelDrawn(counts, &model);
    EXPECT_EQ(counts.meshes, 1) << "a solid without a platform mesh counts one";
    PlatformMeshHeader mesh{};
    mesh.partCount = 3;
    solid.platformMesh = &mesh;
    eCountModelDrawn(counts, &model);
    EXPECT_EQ(counts.drawn, 2);
    // Two counted draws add -7 each; the meshes are 1 + 3.
    EXPECT_EQ(counts.statistic, -14);
    EXPECT_EQ(counts.meshes, 4);
}

TEST(RenderUtility, TheHeldMutexIsUnlocked) {
    platform::sys::Mutex mutex;
    ASSERT_EQ(mutex.Lock(), 1);
    platform::sys::Mutex* holder[2] = {&mutex, nullptr};
    eUnlockHeldMutex(holder);
    EXPECT_EQ(mutex.LockCount(), 0);
    eUnlockHeldMutex(&holder[1]); // names none
    eUnlockHeldMutex(nullptr);
}

} // namespace
} // namespace render
