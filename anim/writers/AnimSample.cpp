// The sample data folder's animation bank and skeleton.
#include "anim/writers/AnimImageWriter.h"

#include <cmath>
#include <cstring>

namespace AnimWriters {

namespace {

void PutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutF32(Bytes& b, float v) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}
uint16_t Unit16(float v) { // v in [-1, 1] → u16
    return static_cast<uint16_t>(std::lround((v + 1.0f) * 65535.0f / 2.0f));
}

} // namespace

Bytes SampleSkeletonImage() {
    ImageWriter w;
    std::vector<BoneRecord> bones(kSampleBones);
    for (int i = 0; i < kSampleBones; ++i) {
        bones[i].parent = i - 1;
        bones[i].restTranslation[2] = i == 0 ? 0.0f : 0.25f;
        bones[i].mirror = i;
    }
    WriteSkeleton(w, "ROOT", bones, {});
    return w.Finish();
}

Bytes SampleBankImage() {
    ImageWriter w;
    constexpr int kFrames = 30;
    constexpr uint8_t kShift = 3;

    // Rotations of bones 1 .. 7 swinging about x; bone 0 held by a constant.
    DeltaQBlock rot;
    rot.type = 17;
    rot.shift = kShift;
    for (int b = 1; b < kSampleBones; ++b) {
        rot.bones.push_back(static_cast<uint8_t>(b));
        for (int j = 0; j < 3; ++j)
            PutU16(rot.params, Unit16(-0.02f)); // min
        for (int j = 0; j < 3; ++j)
            PutU16(rot.params, Unit16(0.04f - 1.0f)); // scale 0.04
    }
    for (int f = 0; f < kFrames; ++f) {
        Bytes frame;
        for (int b = 1; b < kSampleBones; ++b) {
            const float x = 0.2f * std::sin(f * 0.21f + b * 0.5f);
            if ((f & ((1 << kShift) - 1)) == 0) {
                const uint16_t k0 = static_cast<uint16_t>(std::lround((x + 1.0f) * 32767.0f / 2.0f) << 1);
                PutU16(frame, k0);
                PutU16(frame, Unit16(0));
                PutU16(frame, Unit16(0));
            } else {
                // x moves by about a fiftieth of a unit each frame; y and z stay.
                const float dx = 0.042f * std::cos(f * 0.21f + b * 0.5f);
                const int s0 = static_cast<int>(std::lround((dx + 0.02f) / 0.04f * 127.0f));
                frame.push_back(static_cast<uint8_t>((s0 < 0 ? 0 : s0 > 127 ? 127 : s0) << 1));
                frame.push_back(128);
                frame.push_back(128);
            }
        }
        rot.frames.push_back(frame);
    }
    rot.constBones = {0};
    PutU16(rot.constKeys, static_cast<uint16_t>(Unit16(0) & ~1u));
    PutU16(rot.constKeys, Unit16(0));
    PutU16(rot.constKeys, Unit16(0));
    const uint32_t rotations = WriteDeltaQ(w, rot);

    // The root's translation: forwards along y by a metre over the clip.
    DeltaFBlock move;
    move.f3 = true;
    move.shift = kShift;
    move.indices = {8};
    const float mins[3] = {0, 0, 0}, ranges[3] = {0.01f, 1.0f, 0.01f};
    for (float v : mins)
        PutF32(move.params, v);
    for (float v : ranges)
        PutF32(move.params, v);
    for (int j = 0; j < 3; ++j)
        PutU16(move.params, 32768);
    for (int j = 0; j < 3; ++j)
        PutU16(move.params, 256);
    for (int f = 0; f < kFrames; ++f) {
        Bytes frame;
        if ((f & ((1 << kShift) - 1)) == 0) {
            PutU16(frame, 0);
            PutU16(frame, static_cast<uint16_t>(std::lround(f / float(kFrames) * 65535.0f)));
            PutU16(frame, 0);
        } else {
            frame.push_back(128);
            frame.push_back(128 + 8);
            frame.push_back(128);
        }
        move.frames.push_back(frame);
    }
    const uint32_t translation = WriteDeltaF(w, move);
    const uint32_t walk = WriteCompound(w, 0, {{1, 30}}, kFrames, {translation, rotations});

    // A stateless idle: bone 1 nodding over four frames, the root held still.
    StatelessF3Block still;
    still.frames = 4;
    still.indices = {8};
    still.scales = {0.001f, 0.001f, 0.001f};
    for (int f = 0; f < 4; ++f)
        for (int j = 0; j < 3; ++j)
            still.values.push_back(static_cast<int16_t>(j == 2 ? 100 * f : 0));
    const uint32_t stillAt = WriteStatelessF3(w, still);
    StatelessQBlock idle;
    idle.frames = 4;
    idle.animated = 1;
    idle.bones = {1, 0};
    idle.translation = stillAt;
    idle.attributes = {{1, 30}};
    for (int f = 0; f < 4; ++f) {
        const float h = 0.05f * f;
        const float q[4] = {std::sin(h), 0, 0, std::cos(h)};
        for (float c : q) {
            uint32_t bits;
            std::memcpy(&bits, &c, 4);
            // The 16-bit form keeps the sign and the 15 bits below the exponent's top bit.
            idle.values.push_back(static_cast<uint16_t>(((bits >> 31) << 15) | ((bits >> 15) & 0x7FFF)));
        }
    }
    const float one = 1.0f;
    uint32_t oneBits;
    std::memcpy(&oneBits, &one, 4);
    idle.constants = {0, 0, 0, static_cast<uint16_t>((oneBits >> 15) & 0x7FFF)};
    const uint32_t idleAt = WriteStatelessQ(w, idle);

    WriteBank(w, "SampleBank", {{"SampleWalk", walk}, {"SampleIdle", idleAt}}, 0);
    return w.Finish();
}

} // namespace AnimWriters
