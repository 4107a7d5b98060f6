#include "tools/mkdata/SampleParticles.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "core/Hash.h"
#include "render/effects/EffectDescriptors.h"
#include "render/frame/Sparks.h"
#include "render/particles/EffectPlacements.h"
#include "render/particles/EmitterCollections.h"
#include "render/particles/ParticleDrawing.h"
#include "render/writers/SolidPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace SampleParticles {
namespace {

constexpr uint32_t kEmitterClass = Attrib::StringToKey("emitterdata");
constexpr uint32_t kSmokeEmitter = Attrib::StringToKey("sample_stack_smoke");
constexpr uint32_t kSmokeGroup = Attrib::StringToKey("sample_stack");
// A grinder at the stack's foot: an emitter with no particles of its own
// that throws the sparks of one spark collection every frame.
constexpr uint32_t kSparkEmitter = Attrib::StringToKey("sample_stack_grinder");
constexpr uint32_t kSparkListClass = Attrib::StringToKey("sparklist");
constexpr uint32_t kSparkClass = Attrib::StringToKey("sparkdata");
constexpr uint32_t kSparks = Attrib::StringToKey("sample_grinder_sparks");
constexpr uint32_t kSparkShower = Attrib::StringToKey("sample_grinder_shower");
constexpr uint32_t kRef = Attrib::StringToKey("Attrib::RefSpec");
// Where the stack stands: 30 m ahead of the start line, 9 m left of the
// road's middle (render axes).
constexpr float kStackAt[3] = {30.0f, 9.0f, 0.5f};
// A burner on the other side of the road: sprite puffs and, around them,
// lit smoke balls drawn through the smoke buffer.
constexpr uint32_t kBurnerGroup = Attrib::StringToKey("sample_burner");
constexpr uint32_t kBallEmitter = Attrib::StringToKey("sample_burner_balls");
constexpr float kBurnerAt[3] = {22.0f, -7.0f, 0.5f};
constexpr const char* kBallModel = "XP_SMOKEBALL_PUFF";
// A burst the first car through a trigger on the road 45 m ahead of the
// start sets off at the roadside further on (80 m): one round of puffs and
// smoke balls (their emitters stop after one go), again 10 s after it has
// died away.
constexpr uint32_t kBurstGroup = Attrib::StringToKey("sample_burst");
constexpr uint32_t kBurstPuffs = Attrib::StringToKey("sample_burst_puffs");
constexpr uint32_t kBurstBalls = Attrib::StringToKey("sample_burst_balls");
constexpr float kBurstAt[3] = {80.0f, -6.0f, 0.5f};
constexpr float kBurstTriggerAt[3] = {45.0f, 0.0f, 0.5f};
constexpr const char* kBallTexture = "XP_SMOKEBALL";

// A colour control point: red, green, blue, alpha in bits 24-31 ... 0-7.
uint32_t Colour(float r, float g, float b, float a) {
    auto c = [](float v) { return uint32_t(std::lround(v * 255.0f)); };
    return c(r) << 24 | c(g) << 16 | c(b) << 8 | c(a);
}

// Orange streaks thrown up and out, falling back and bouncing on the ground.
void AddSparks(Attrib::VaultWriter& w) {
    w.AddClass(kSparkClass, render::kSparkLayoutSize);
    w.AddCollection(kSparkClass, kSparkShower);
    render::SparkDefinition d{};
    d.offsetRange[0] = d.offsetRange[1] = 0.3f;
    d.offsetCentre[2] = 0.2f;
    d.jitter[0] = d.jitter[1] = 3.0f, d.jitter[2] = 0.3f;
    d.velocityOffset[0] = d.velocityOffset[1] = 0.6f, d.velocityOffset[2] = 4.5f;
    d.colour[0] = 1.0f, d.colour[1] = 0.7f, d.colour[2] = 0.25f, d.colour[3] = 1.0f;
    d.countBase = 2;
    d.lifetime = 1.2f, d.lifetimeFraction = 0.2f;
    d.streakBase = 120, d.streakRange = 120; // 0.06 to 0.12 s long
    d.width = 100;                           // about 5 cm
    d.elasticity = 110;
    d.accelBase = -4.9f, d.accelRange = 0.5f; // half of gravity
    w.SetLayoutBytes(kSparkClass, kSparkShower, 0, &d, render::kSparkLayoutSize);

    w.AddClass(kSparkListClass, 4);
    w.Define(kSparkListClass, render::kSparkListKey, kRef, 12, true);
    w.AddCollection(kSparkListClass, kSparks);
    const uint32_t list[1][3] = {{kSparkClass, kSparkShower, 0}};
    w.SetArray(kSparkListClass, kSparks, render::kSparkListKey, 12, 1, list);

    w.Define(kEmitterClass, render::kEmitterSparksKey, kRef, 12, true);
    w.AddCollection(kEmitterClass, kSparkEmitter);
    w.SetLayout(kEmitterClass, kSparkEmitter, 236, 1.0f); // an endless emitter without particles
    const uint32_t sparks[1][3] = {{kSparkListClass, kSparks, 0}};
    w.SetArray(kEmitterClass, kSparkEmitter, render::kEmitterSparksKey, 12, 1, sparks);
}

// The stack's puffs: a soft grey cloud rising and spreading in the wind.
void SetPuffTuning(Attrib::VaultWriter& w, uint32_t emitter) {
    auto f = [&](uint32_t offset, float v) { w.SetLayout(kEmitterClass, emitter, offset, v); };
    auto i = [&](uint32_t offset, int32_t v) { w.SetLayout(kEmitterClass, emitter, offset, v); };
    f(0, 0.6f), f(4, 0.6f), f(8, 0.2f);                 // spawn box
    f(64, 0.8f), f(68, 1.6f), f(72, 2.6f), f(76, 3.6f); // sizes, birth to death
    f(96, 0.4f), f(100, 0.0f), f(104, 0.3f);            // drift with the wind, rising
    f(112, 0.2f), f(116, 0.2f), f(120, 0.1f);
    f(160, 20.0f);                                      // spread about local z
    f(164, 0.3f), f(168, 1.6f);                         // speed
    f(172, 0.25f), f(176, 0.5f), f(184, 25.0f);         // size and spin variation, spin
    i(188, 1);                                          // either way round
    f(212, 0.2f), f(216, 12.0f);                        // particles per second
    f(232, 0.2f), f(236, 3.0f);                         // lifetime
    f(244, 360.0f);                                     // any start angle
    f(260, 0.3f), f(264, 0.15f);                        // drag, brightness variation
    i(280, int32_t(Colour(0.55f, 0.55f, 0.58f, 0.0f))); // birth: faded in ...
    i(276, int32_t(Colour(0.6f, 0.6f, 0.62f, 0.9f)));
    i(272, int32_t(Colour(0.7f, 0.7f, 0.72f, 0.5f)));
    i(268, int32_t(Colour(0.8f, 0.8f, 0.82f, 0.0f))); // ... and out at death
}

// Smoke balls: the puffs' motion, fewer and smaller, drawn as instances of
// the smoke-ball model (draw mode 1) in a darker grey.
void AddSmokeBalls(Attrib::VaultWriter& w, uint32_t emitter) {
    w.AddCollection(kEmitterClass, emitter);
    SetPuffTuning(w, emitter);
    auto f = [&](uint32_t offset, float v) { w.SetLayout(kEmitterClass, emitter, offset, v); };
    auto i = [&](uint32_t offset, int32_t v) { w.SetLayout(kEmitterClass, emitter, offset, v); };
    f(64, 0.3f), f(68, 0.6f), f(72, 0.9f), f(76, 1.2f); // half-sizes, birth to death
    f(216, 8.0f);                                       // balls per second
    i(192, 1);                                          // smoke balls
    i(280, int32_t(Colour(0.35f, 0.35f, 0.38f, 0.0f)));
    i(276, int32_t(Colour(0.4f, 0.4f, 0.42f, 0.8f)));
    i(272, int32_t(Colour(0.45f, 0.45f, 0.48f, 0.5f)));
    i(268, int32_t(Colour(0.5f, 0.5f, 0.52f, 0.0f)));
    const struct {
        uint32_t hash;
        int32_t slot;
    } model{StringHash(kBallModel), 0};
    w.Set(kEmitterClass, emitter, render::kEmitterModelKey, model);
}

// An emitter group's fixed layout: its references and visibility radius.
void AddGroup(Attrib::VaultWriter& w, uint32_t group, uint32_t first, uint32_t second) {
    w.AddCollection(render::kEmitterGroupClass, group);
    struct {
        Attrib::Array header;
        uint32_t reference[2][3];
    } references{{6, 2, 12, 0}, {{kEmitterClass, first, 0}, {kEmitterClass, second, 0}}};
    w.SetLayoutBytes(render::kEmitterGroupClass, group, 0, &references, sizeof references);
    w.SetLayout(render::kEmitterGroupClass, group, 84, 40.0f); // visibility radius
}

// A placement made when the level data loads, unturned, at `at`.
render::EffectPlacement PlacedAtLoad(uint32_t group, const float at[3]) {
    render::EffectPlacement p{};
    p.key = group;
    p.kind = render::kPlacedAtLoad;
    for (int k = 0; k < 4; ++k)
        p.world[k * 5] = 1.0f;
    std::memcpy(&p.world[12], at, 3 * sizeof(float));
    return p;
}

// The smoke ball: a sphere of radius 1 in 8 slices and 6 stacks, the
// layout the smoke effect declares (position, uv, normal as four shorts,
// whose w the batches fill with the copy number).
FileWriters::Bytes SmokeBallVertices() {
    constexpr int kSlices = 8, kStacks = 6;
    constexpr float kPi = 3.14159265f;
    FileWriters::Bytes out;
    auto vertex = [&](int slice, int stack) {
        const float lon = 2.0f * kPi * float(slice) / kSlices, lat = kPi * float(stack) / kStacks;
        const float n[3] = {std::sin(lat) * std::cos(lon), std::sin(lat) * std::sin(lon), std::cos(lat)};
        const float uv[2] = {float(slice) / kSlices, float(stack) / kStacks};
        const int16_t shorts[4] = {int16_t(std::lround(n[0] * 32767.0f)),
                                   int16_t(std::lround(n[1] * 32767.0f)),
                                   int16_t(std::lround(n[2] * 32767.0f)), 0};
        const auto* a = reinterpret_cast<const uint8_t*>(n);
        const auto* b = reinterpret_cast<const uint8_t*>(uv);
        const auto* c = reinterpret_cast<const uint8_t*>(shorts);
        out.insert(out.end(), a, a + sizeof n);
        out.insert(out.end(), b, b + sizeof uv);
        out.insert(out.end(), c, c + sizeof shorts);
    };
    for (int stack = 0; stack < kStacks; ++stack)
        for (int slice = 0; slice < kSlices; ++slice) {
            vertex(slice, stack), vertex(slice, stack + 1), vertex(slice + 1, stack + 1);
            vertex(slice, stack), vertex(slice + 1, stack + 1), vertex(slice + 1, stack);
        }
    return out;
}

} // namespace

void AddEffects(Attrib::VaultWriter& w) {
    w.AddClass(kEmitterClass, render::kEmitterLayoutSize);
    w.AddCollection(kEmitterClass, kSmokeEmitter);
    SetPuffTuning(w, kSmokeEmitter);
    // The model by name hash and its slot among the particle models.
    w.Define(kEmitterClass, render::kEmitterModelKey, Attrib::StringToKey("QZ::Reflection::UInt64"), 8);
    AddSmokeBalls(w, kBallEmitter);
    w.AddCollection(kEmitterClass, kBurstPuffs);
    SetPuffTuning(w, kBurstPuffs);
    AddSmokeBalls(w, kBurstBalls);
    for (uint32_t burst : {kBurstPuffs, kBurstBalls}) {
        w.SetLayout(kEmitterClass, burst, 216, 30.0f);      // a thick round ...
        w.SetLayout(kEmitterClass, burst, 200, 0.6f);       // ... for 0.6 s ...
        w.SetLayout(kEmitterClass, burst, 240, int32_t(1)); // ... once
    }
    AddSparks(w);

    w.AddClass(render::kEmitterGroupClass, render::kEmitterGroupLayoutSize);
    AddGroup(w, kSmokeGroup, kSmokeEmitter, kSparkEmitter);
    AddGroup(w, kBurnerGroup, kSmokeEmitter, kBallEmitter);
    AddGroup(w, kBurstGroup, kBurstPuffs, kBurstBalls);
}

void WriteEffects(FileWriters::BundleWriter& bundle) {
    // A soft round puff, brightest in the middle.
    render::TextureSpec page;
    page.name = render::EmitterSystem::kParticlePageName;
    page.width = page.height = 32;
    page.blendType = 1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = (float(x) + 0.5f - 16.0f) / 16.0f, dy = (float(y) + 0.5f - 16.0f) / 16.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float a = r >= 1.0f ? 0.0f : (1.0f - r * r) * (1.0f - r * r);
            page.image.insert(page.image.end(), {255, 255, 255, uint8_t(a * 255.0f)});
        }
    render::TexturePackWriter pack("PARTICLES", "GLOBAL\\PARTICLES.BIN", 0);
    pack.Add(page);
    // The smoke ball's texture: plain white, the instances give the colour.
    render::TextureSpec white;
    white.name = kBallTexture;
    white.image.assign(size_t(4) * 4 * 4, 255);
    pack.Add(white);
    pack.WritePack(bundle);

    // The smoke ball, drawn with the smoke effect.
    render::SolidSpec ball{kBallModel, {kBallTexture}, {}, {}};
    ball.vertices = SmokeBallVertices();
    ball.vertexStride = 28;
    ball.effect = uint16_t(EEFFECT_SMOKE);
    ball.usages = {"DIFFUSE"};
    render::SolidPackWriter("PARTICLESOLIDS").Add(ball).WritePack(bundle);

    // The placement chunk: a prepared word, a count, then each placement
    // with its triggers: the two made when the level data loads and the
    // triggered burst.
    const render::EffectPlacement placed[2] = {PlacedAtLoad(kSmokeGroup, kStackAt),
                                               PlacedAtLoad(kBurnerGroup, kBurnerAt)};
    render::EffectPlacement burst = PlacedAtLoad(kBurstGroup, kBurstAt);
    burst.kind = 1;
    burst.triggerCount = 1;
    render::EffectTrigger trigger{};
    trigger.radius = 8.0f;
    std::memcpy(trigger.centre, kBurstTriggerAt, sizeof kBurstTriggerAt);
    trigger.rearmDelay = 10.0f;
    trigger.chance = 0xFFFF;
    FileWriters::Bytes bytes(16, 0);
    const int32_t count = 3;
    std::memcpy(bytes.data() + 8, &count, sizeof count);
    auto append = [&](const void* record, size_t size) {
        const auto* raw = static_cast<const uint8_t*>(record);
        bytes.insert(bytes.end(), raw, raw + size);
    };
    append(placed, sizeof placed);
    append(&burst, sizeof burst);
    append(&trigger, sizeof trigger);
    bundle.Chunk(render::kPlacementChunkId, bytes);
}

} // namespace SampleParticles
