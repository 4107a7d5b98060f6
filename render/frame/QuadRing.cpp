/*
 * Gathers textured quads into fixed slots and later replays one slot on the device as triangle
 * lists. A group moves through one pending command: BeginQuadGroup opens it, NextQuad and the
 * setters fill it, and EndQuadGroup copies it into the write slot. RotateQuadRing then closes that
 * slot and returns its index for DrawQuadRing. No lock guards the ring, so the two threads stay
 * apart only while the slot being drawn is not the slot being written.
 */
#include "render/frame/QuadRing.h"

#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectDescriptors.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"

#include <cstring>
#include <vector>

namespace render {

namespace {

using namespace platform::gfx;

// Both vectors get their full size in CreateQuadRing. The two counters tell how much of them is in
// use, so emptying a slot means zeroing the counters while old vertices stay in place.
struct Slot {
    std::vector<QuadVertex> vertices; // quads x 4
    std::vector<QuadCommand> commands;
    uint32_t quadsUsed = 0;
    uint32_t commandCount = 0;
};

struct Ring {
    Slot slots[kQuadRingSlots];
    uint32_t quadCapacity = 0;
    uint32_t commandCapacity = 0;
    uint32_t writeSlot = 0;
    // The group being written.
    bool open = false;
    // Set for a group announced with zero quads, so that the matching EndQuadGroup returns without
    // committing.
    bool skipped = false;
    uint32_t groupSize = 0;
    uint32_t written = 0;
    QuadCommand group{};
};

Ring* gRing = nullptr;
// The render thread's triangle list.
std::vector<QuadVertex> gScratch;

// The quads' colour channels are written at half scale, 0x80 being full
// intensity (the front end halves its colours, a polygon's default grey is
// 0x80): the device gets them doubled, at most 0xFF. Alpha is as written.
uint32_t DeviceColour(uint32_t c) {
    // For example 0xFF80C040 becomes 0xFFFFFF80: 0x40 doubles to 0x80, while 0xC0 and 0x80 pass
    // 0xFF and are clamped. Without the clamp a doubled channel would spill into the one above it.
    uint32_t out = c & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t doubled = ((c >> shift) & 0xFF) * 2;
        out |= (doubled > 0xFF ? 0xFF : doubled) << shift;
    }
    return out;
}

} // namespace

void CreateQuadRing(int quads, int commands) {
    if (gRing != nullptr || quads <= 0 || commands <= 0) return;
    gRing = new Ring;
    gRing->quadCapacity = static_cast<uint32_t>(quads);
    gRing->commandCapacity = static_cast<uint32_t>(commands);
    for (Slot& s : gRing->slots) {
        s.vertices.resize(size_t(quads) * 4);
        s.commands.resize(size_t(commands));
    }
}

void DestroyQuadRing() {
    delete gRing;
    gRing = nullptr;
    gScratch.clear();
    gScratch.shrink_to_fit();
}

void ReleaseQuadRingBuffers() {}

void RecreateQuadRingBuffers() {}

void BeginQuadGroup(uint32_t quads) {
    if (gRing == nullptr) return;
    Ring& r = *gRing;
    r.open = false;
    r.skipped = quads == 0;
    if (r.skipped) return;
    Slot& s = r.slots[r.writeSlot];
    // The room is tested by subtraction, which cannot wrap because quadsUsed stays within the
    // capacity. With 100 quads and 90 used, a group of 10 fits and one of 11 is refused. A refused
    // group stays closed, so NextQuad returns null and the setters do nothing until the next
    // group.
    if (s.commandCount >= r.commandCapacity || quads > r.quadCapacity - s.quadsUsed) return;
    r.open = true;
    r.groupSize = quads;
    r.written = 0;
    r.group = QuadCommand{};
    r.group.firstIndex = s.quadsUsed * 4;
    r.group.effect = kNoQuadEffect;
}

QuadVertex* NextQuad() {
    if (gRing == nullptr || !gRing->open || gRing->written >= gRing->groupSize) return nullptr;
    Ring& r = *gRing;
    // The corners still hold whatever was last written there, so the caller has to fill every
    // field. With firstIndex 40 and two quads handed out, the third starts at vertex 48.
    QuadVertex* quad = &r.slots[r.writeSlot].vertices[r.group.firstIndex + 4 * r.written];
    ++r.written;
    return quad;
}

void SetQuadTexture(const TextureInfo* texture) {
    if (gRing == nullptr || !gRing->open) return;
    if (gRing->group.texture == nullptr) gRing->group.texture = texture;
}

void SetQuadSecondTexture(const TextureInfo* texture) {
    if (gRing == nullptr || !gRing->open) return;
    if (gRing->group.secondTexture == nullptr) gRing->group.secondTexture = texture;
}

void SetQuadMatrix(const float* matrix16) {
    if (gRing == nullptr || !gRing->open || matrix16 == nullptr || gRing->group.hasMatrix) return;
    // The matrix is copied, so the caller's array need not outlive the call.
    std::memcpy(gRing->group.matrix, matrix16, sizeof(gRing->group.matrix));
    gRing->group.hasMatrix = true;
}

void SetQuadEffect(uint32_t effect) {
    if (gRing == nullptr || !gRing->open) return;
    if (gRing->group.effect == kNoQuadEffect) gRing->group.effect = effect;
}

void EndQuadGroup() {
    if (gRing == nullptr) return;
    Ring& r = *gRing;
    if (r.skipped) {
        r.skipped = false;
        return;
    }
    if (!r.open) return;
    r.open = false;
    // A group without texture or effect is dropped: its quads are written
    // over by the next group.
    if (r.written == 0 || r.group.texture == nullptr || r.group.effect == kNoQuadEffect) return;
    Slot& s = r.slots[r.writeSlot];
    // Only the quads handed out are charged to the slot. A group opened for 8 that took 3 uses 3,
    // and the next group starts 12 vertices further on.
    r.group.quadCount = r.written;
    s.commands[s.commandCount++] = r.group;
    s.quadsUsed += r.written;
}

uint32_t RotateQuadRing() {
    if (gRing == nullptr) return 0;
    Ring& r = *gRing;
    const uint32_t read = r.writeSlot;
    // If this call returns slot 0, the fourth rotation after it empties slot 0 for writing, so its
    // drawing has to be over by then. A group still open at a rotation is lost.
    r.writeSlot = (r.writeSlot + 1) % kQuadRingSlots;
    r.slots[r.writeSlot].quadsUsed = 0;
    r.slots[r.writeSlot].commandCount = 0;
    r.open = false;
    return read;
}

void DrawQuadRing(uint32_t slotIndex, const ViewRenderState* view) {
    IGfxDevice* device = RenderDevice();
    if (gRing == nullptr || slotIndex >= kQuadRingSlots || device == nullptr || !IsRenderThread()) return;
    const Slot& s = gRing->slots[slotIndex];
    for (uint32_t c = 0; c < s.commandCount; ++c) {
        const QuadCommand& command = s.commands[c];
        eEffect* effect = GetEffect(command.effect);
        if (effect != nullptr) {
            effect->Start(0, nullptr, 0);
            effect->SetMaterialTextures(command.texture);
            if (command.hasMatrix) effect->SetTransforms(command.matrix, view, false);
            effect->CommitChanges();
        } else {
            // Without an effect the device has to be told the vertex layout directly.
            device->SetFVF(kQuadVertexFvf);
        }
        auto deviceTexture = [](const TextureInfo* t) {
            return t != nullptr && t->platform != nullptr ? t->platform->texture : nullptr;
        };
        device->SetTexture(0, deviceTexture(command.texture));
        if (command.secondTexture != nullptr) device->SetTexture(1, deviceTexture(command.secondTexture));
        // Each quad (corners in order around it) as two triangles.
        gScratch.resize(size_t(command.quadCount) * 6);
        const QuadVertex* q = &s.vertices[command.firstIndex];
        for (uint32_t i = 0; i < command.quadCount; ++i, q += 4) {
            QuadVertex* t = &gScratch[size_t(i) * 6];
            // Corners 0, 1, 2 form the first triangle and 2, 3, 0 the second, which keeps the same
            // winding for both.
            t[0] = q[0];
            t[1] = q[1];
            t[2] = q[2];
            t[3] = q[2];
            t[4] = q[3];
            t[5] = q[0];
            // The doubling is done on the scratch copy. Done in the slot, it would brighten the
            // quads again if the slot were drawn twice.
            for (int k = 0; k < 6; ++k)
                t[k].colour = DeviceColour(t[k].colour);
        }
        device->DrawPrimitiveUP(PrimitiveType::TriangleList, command.quadCount * 2, gScratch.data(),
                                sizeof(QuadVertex));
        // Unbinds the second layer so that a following command with one texture does not inherit
        // it.
        if (command.secondTexture != nullptr) device->SetTexture(1, nullptr);
    }
    if (s.commandCount != 0) EndCurrentEffect();
}

uint32_t QuadRingWriteSlot() {
    return gRing != nullptr ? gRing->writeSlot : 0;
}

uint32_t QuadRingCommandCount(uint32_t slot) {
    return gRing != nullptr && slot < kQuadRingSlots ? gRing->slots[slot].commandCount : 0;
}

const QuadCommand* QuadRingCommand(uint32_t slot, uint32_t index) {
    if (gRing == nullptr || slot >= kQuadRingSlots || index >= gRing->slots[slot].commandCount)
        return nullptr;
    return &gRing->slots[slot].commands[index];
}

const QuadVertex* QuadRingVertices(uint32_t slot) {
    return gRing != nullptr && slot < kQuadRingSlots ? gRing->slots[slot].vertices.data() : nullptr;
}

} // namespace render
