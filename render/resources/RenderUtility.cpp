/*
 * Small helpers for the renderer: they pack normals and scale values into bytes, blend quantised
 * key frames, run queued callback records, and do matrix, clock and counting work. They keep no
 * state of their own; results go to the caller's buffers or counters. The callback runner advances
 * the read position inside the caller's queue, so a record already run is not run again.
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

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render {

void eDecodeNormal2(uint8_t b0, uint8_t b1, float out[3]) {
    // The factor is 1/127, so byte 127 gives 0, 254 gives 1 and 0 gives -1. With two large
    // components the difference below falls under zero, and the max keeps the square root from
    // yielding NaN.
    const float x = (float(b0) - 127) * 0.007874016f, y = (float(b1) - 127) * 0.007874016f;
    out[0] = x, out[1] = y;
    out[2] = std::sqrt(std::max(0.0f, 1 - x * x - y * y));
}

void eEncodeNormal2(const float normal[3], uint8_t& b0, uint8_t& b1) {
    auto byte = [](float v) {
        // The cast truncates: 0.5 becomes 190.5 and is stored as 190, which decodes to about
        // 0.496. A component outside the byte range, or NaN, is stored as 0.
        const float b = (v + 1) * 127;
        return uint8_t(b >= 0 && b < 256 ? int(b) : 0);
    };
    b0 = byte(normal[0]), b1 = byte(normal[1]);
}

uint32_t ePackScale8(uint32_t word, float value, int field) {
    if (field < 1 || field > 3) return word;
    // NaN is replaced first because clamp would let it through to the int conversion, which is
    // undefined for it. The limit 4 gives exactly 255, and 1 gives 63.
    const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 4.0f);
    const int shift = 4 + 8 * (field - 1);
    return (word & ~(0xFFu << shift)) | (uint32_t(int(v * 63.75f)) & 0xFF) << shift;
}

const float* eLerpParameterKeys(const KeyedParameter& p, const ParameterKeyBlock& block, uint32_t a,
                                uint32_t b, float t) {
    // The offset is compared before it is subtracted, so the unsigned difference cannot wrap.
    if (p.output == nullptr || block.keys == nullptr || block.scale == nullptr || block.base == nullptr ||
        a >= block.keyCount || b >= block.keyCount || p.valueOffset > block.valuesPerKey ||
        p.components > block.valuesPerKey - p.valueOffset)
        return nullptr;
    const uint16_t* ka = block.keys + size_t(a) * block.valuesPerKey;
    const uint16_t* kb = block.keys + size_t(b) * block.valuesPerKey;
    float* out = p.output + p.outputOffset;
    for (uint32_t c = 0; c < p.components; ++c) {
        const uint32_t v = p.valueOffset + c;
        out[c] = ((1 - t) * float(ka[v]) + t * float(kb[v])) * block.scale[v] / 65535.0f + block.base[v];
    }
    return out;
}

void eRunQueuedCallbacks(CallbackQueue& q, void* argument) {
    while (q.read != nullptr && q.read < q.end) {
        // Testing before the decrement lets a budget of 2 run two records; one without a function
        // uses up a call too.
        if (q.budget-- == 0) break;
        auto* record = reinterpret_cast<QueuedCallback*>(q.read);
        if (size_t(q.end - q.read) < sizeof(QueuedCallback) || record->size < sizeof(QueuedCallback) ||
            record->size > size_t(q.end - q.read)) {
            q.read = q.end; // a broken record: nothing after it can be trusted
            break;
        }
        if (record->function != nullptr) record->function(record, argument);
        // The size is read again after the call, so the record must still be readable when its
        // function returns.
        q.read += record->size;
    }
}

void eMatrixRowsFromObject(const float* object, float rows[3][4]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rows[r][c] = object[12 + 4 * r + c];
        rows[r][3] = 0;
    }
}

void eMatrixFromObject(const float* object, float matrix[4][4]) {
    eMatrixRowsFromObject(object, reinterpret_cast<float(*)[4]>(matrix));
    for (int c = 0; c < 3; ++c)
        matrix[3][c] = object[8 + c];
    matrix[3][3] = 1;
}

void eVec4Subtract(float a[4], const float b[4]) {
    for (int i = 0; i < 4; ++i)
        a[i] -= b[i];
}

void eVec4Scale(float a[4], float s) {
    for (int i = 0; i < 4; ++i)
        a[i] *= s;
}

float eGetRenderTime() {
    if (EventSys::GetGameFlowState() == kGameFlowState_InFrontEnd)
        return float(RealTimeTicks) * Sim::kSecondsPerTimeTick;
    const int32_t ticks = Sim::GetTickTime();
    return ticks == Sim::kTickTimeUnset ? 0.0f : float(ticks) * Sim::kSecondsPerTimeTick;
}

void eCountModelDrawn(ModelDrawCounts& category, const eModel* model) {
    if (model == nullptr || model->solid == nullptr) return;
    const eSolid& solid = *model->solid;
    int16_t statistic;
    std::memcpy(&statistic, reinterpret_cast<const uint8_t*>(&solid) + 20, 2);
    const auto* mesh = static_cast<const PlatformMeshHeader*>(solid.platformMesh);
    ++category.drawn;
    category.statistic += statistic;
    category.meshes += mesh != nullptr ? mesh->partCount : 1;
}

void eUnlockHeldMutex(platform::sys::Mutex* const* holder) {
    if (holder != nullptr && *holder != nullptr) (*holder)->Unlock();
}

} // namespace render
