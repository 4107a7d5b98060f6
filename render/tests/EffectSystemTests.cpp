/*
 * Checks how the effect system creates its effects, divides their techniques by detail level,
 * begins and ends them, and filters states and parameters on the way to the device. The fixture
 * installs a source that notes each name it is asked for and can swap a manifest or fail, so a
 * test first arranges source and options and then calls Init. Results are read from the technique
 * lists, the runtime effects, the current frame's log and the message boxes caught on stderr. The
 * closing mesh test checks that loading turns effect ids and usage names into effects and handles.
 */
#include "core/Hash.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/fx/Effect.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/handoff/RenderOptions.h"
#include "render/lighting/Lighting.h"
#include "render/tests/MeshFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fx = platform::gfx::fx;
using platform::gfx::RecordingDevice;
using platform::gfx::RecordingSystem;

namespace {

// The part of a technique the list comparisons look at. The index is left out, so WORLD's two
// techniques at 2/0 compare equal here; where it matters which one was chosen, the tests check the
// index as well.
struct TechniqueView {
    std::string name;
    int32_t shaderLevel;
    int32_t shadowDetail;
    // Lets whole vectors of views be compared in a single expectation.
    bool operator==(const TechniqueView&) const = default;
};

// Keeps the order of the list, which is part of what the tests check.
std::vector<TechniqueView> View(const std::vector<eEffect::Technique>& list) {
    std::vector<TechniqueView> out;
    for (const eEffect::Technique& t : list)
        out.push_back({t.name, t.shaderLevel, t.shadowDetail});
    return out;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of TechniqueView. A technique prints as "world 3/2".
void PrintTo(const TechniqueView& t, std::ostream* os) {
    *os << t.name << " " << t.shaderLevel << "/" << t.shadowDetail;
}

// Effects built from manifests given by the test, by resource name; other
// names come from the program's resources. It notes every name asked for.
struct TestEffectSource final : EffectSource {
    platform::gfx::Result Load(platform::gfx::IGfxDevice* device, const char* name, fx::EffectPool* pool,
                               fx::Effect** out) override {
        // Noted before anything can fail, so the list holds the names asked for and not just those
        // that loaded.
        loaded.push_back(name);
        if (fail) return platform::gfx::kFail;
        auto it = manifests.find(name);
        // With no manifest given for the name, the program's own resource is loaded. A test
        // replaces the effects it names and leaves the rest real.
        if (it == manifests.end()) return ResourceEffectSource().Load(device, name, pool, out);
        return fx::CreateEffect(device, it->second.data(), uint32_t(it->second.size()), name, pool, out,
                                nullptr);
    }
    std::map<std::string, std::string> manifests;
    std::vector<std::string> loaded;
    bool fail = false;
};

class EffectSystemTest : public ::testing::Test {
protected:
    // Stops short of creating the effects, so that a test can still change the manifests, the
    // failure switch or the options that creation reads.
    void SetUp() override {
        system_ = new RecordingSystem();
        platform::gfx::PresentParameters pp;
        pp.windowed = 1;
        platform::gfx::IGfxDevice* base = nullptr;
        EXPECT_EQ(system_->CreateDevice(0, platform::gfx::DeviceType::Hal, nullptr,
                                        platform::gfx::kCreateHardwareVertexProcessing, &pp, &base),
                  platform::gfx::kOk);
        device_ = system_->LastDevice();
        // Has to be in place before Init: techniques above the shadow detail at creation are
        // dropped for good. With 3, WORLD keeps its 3/3 technique.
        RenderPlatform::Options().shadowDetail = 3;
        testing::internal::CaptureStderr(); // the message boxes
        ResetRenderStateCache();
        ResetSamplerStateCache();
    }
    // ClearEffectDrawState ends a running technique and clears the forced names and modes, which
    // are global. The declarations are counted after the shutdown and before the device goes, so
    // an effect that kept its declaration is caught in the test that caused it.
    void TearDown() override {
        ClearEffectDrawState();
        ShutdownEffects();
        // Closes the capture opened by SetUp or reopened by Shown. One is open at any moment of a
        // test, and leaving it open would clash with the next test's SetUp.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(device_->LiveDeclarations(), 0u);
        RenderPlatform::ResetOptionsState();
        device_->Release();
        system_->Release();
    }
    // Called when the test has finished arranging its source and options, since creation loads
    // from the source and reads the shadow detail as they stand at that moment.
    void Init() { ASSERT_TRUE(InitEffects(device_)); }
    // The message boxes shown so far.
    const std::string& Shown() {
        // Fetching the captured text ends the capture, so a new one is begun at once. The text is
        // appended to what came before, and a later call returns everything shown since SetUp.
        shown_ += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return shown_;
    }
    // The technique the runtime effect runs.
    std::string Running(eEffect* effect) {
        fx::Handle current = effect->RuntimeEffect()->GetCurrentTechnique();
        fx::TechniqueDesc desc;
        // No current technique reads as an empty string.
        if (!current || platform::gfx::Failed(effect->RuntimeEffect()->GetTechniqueDesc(current, &desc)))
            return "";
        fx::EffectDesc ed;
        effect->RuntimeEffect()->GetDesc(&ed);
        // Names repeat within an effect, so the position is added: "world#2" and "world#3" are
        // different techniques of one name. The handle, not the name, is what gets matched.
        for (uint32_t i = 0; i < ed.techniques; ++i)
            if (effect->RuntimeEffect()->GetTechnique(i) == current)
                return desc.name + std::string("#") + std::to_string(i);
        return desc.name;
    }
    // Counts entries of the current frame's log that begin with the prefix. Present starts a new
    // log and so a new count. A trailing space in the prefix matters: "SetRenderState 7 " does not
    // match a state whose number merely starts with 7.
    size_t Count(const std::string& prefix) const {
        return size_t(std::count_if(device_->CurrentFrame().begin(), device_->CurrentFrame().end(),
                                    [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }

    RecordingSystem* system_ = nullptr;
    RecordingDevice* device_ = nullptr;
    TestEffectSource source;
    // Declared after the source, so it is constructed later and destroyed first; the installed
    // source stays alive for as long as it is installed, TearDown included.
    EffectSourceService::Scoped sourceInstalled{source};
    std::string shown_;
};

TEST_F(EffectSystemTest, CreatesAllThirtyTwoFromTheirResourceNames) {
    Init();
    const std::vector<std::string> expected = {
        "IDI_STANDARD_FX",
        "IDI_TREELEAVES_FX",
        "IDI_WORLD_FX",
        "IDI_WORLDBONE_FX",
        "IDI_WORLDNORMALMAP_FX",
        "IDI_CARNORMALMAP_FX",
        "IDI_CARVINYL_FX",
        "IDI_CAR_FX",
        "IDI_VISUALTREATMENT_FX",
        "IDI_PARTICLES_FX",
        "IDI_SKY_FX",
        "IDI_GRASSCARD_FX",
        "IDI_GRASSTERRAIN_FX",
        "IDI_WORLDDEPTH_FX",
        "IDI_SCREENEFFECT_FX",
        "IDI_UCAP_FX",
        "IDI_WATER_FX",
        "IDI_GHOSTCAR_FX",
        "IDI_ROAD_FX",
        "IDI_ROADLIGHTMAP_FX",
        "IDI_WORLDCONSTANT_FX",
        "IDI_TERRAIN_FX",
        "IDI_WORLDBAKEDLIGHTING_FX",
        "IDI_SHADOWMAPMESH_FX",
        "IDI_DEBUGPOLY_FX",
        "IDI_CROWD_FX",
        "IDI_WORLDDECAL_FX",
        "IDI_SMOKE_FX",
        "IDI_FLAG_FX",
        "IDI_TUNNEL_FX",
        "IDI_WORLDENVIROMAP_FX",
        "IDI_ALWAYSFACING_FX",
    };
    EXPECT_EQ(source.loaded, expected); // in id order; the two unused effects never asked for
    // The second call is refused and reports false, and the effects checked below are still those
    // of the first.
    EXPECT_FALSE(InitEffects(device_)); // once only

    for (uint32_t id = 0; id < kEffectCount; ++id) {
        eEffect* effect = GetEffect(id);
        ASSERT_NE(effect, nullptr);
        SCOPED_TRACE(effect->Descriptor()->name);
        EXPECT_EQ(effect->Id(), id);
        EXPECT_TRUE(effect->Valid());
        EXPECT_EQ(effect->PassCount(), 1u);
        EXPECT_NE(effect->VertexDeclaration(), nullptr);
        // SKY alone carries a flag, the one for its own indexed draw.
        EXPECT_EQ(effect->Flags(), id == EEFFECT_SKY ? kEffectFlagOwnIndexedDraw : 0u);
        // Every manifest declares every parameter: every slot is bound under
        // its own name and hash.
        for (uint32_t n = 0; n < kEffectParameterCount; ++n) {
            ASSERT_TRUE(effect->IsBound(n)) << EffectParameterName(n);
            EXPECT_STREQ(effect->Slot(n).name, EffectParameterName(n));
            platform::gfx::fx::ParameterDesc desc;
            ASSERT_EQ(effect->RuntimeEffect()->GetParameterDesc(effect->Slot(n).handle, &desc),
                      platform::gfx::kOk);
            EXPECT_NE(desc.type, platform::gfx::fx::ParameterType::Sampler) << EffectParameterName(n);
        }
    }
    // One declaration for each effect, none shared and none left over from building them.
    EXPECT_EQ(device_->LiveDeclarations(), kEffectCount);
    // The first id past the table gives null and does not read beyond the end.
    EXPECT_EQ(GetEffect(kEffectCount), nullptr);

    // The declaration of WORLDNORMALMAP: offsets run per stream, types and
    // usages translated, usage indices kept.
    platform::gfx::VertexElement elements[17];
    uint32_t count = 0;
    ASSERT_EQ(GetEffect(EEFFECT_WORLDNORMALMAP)->VertexDeclaration()->GetDeclaration(elements, &count),
              platform::gfx::kOk);
    // Eight real elements and the end marker, which is counted too.
    ASSERT_EQ(count, 9u);
    using platform::gfx::DeclType;
    using platform::gfx::DeclUsage;
    // Each offset is the one before plus that element's size: two Float3 of 12 bytes lead to 24,
    // the 4-byte colour to 28, two Float2 of 8 to 44, the Float4 of 16 to 60 and a UByte4 of 4 to
    // 64.
    const struct {
        uint16_t offset;
        DeclType type;
        DeclUsage usage;
        uint8_t index;
    } want[8] = {
        {0, DeclType::Float3, DeclUsage::Position, 0},  {12, DeclType::Float3, DeclUsage::Normal, 0},
        {24, DeclType::D3DColor, DeclUsage::Color, 0},  {28, DeclType::Float2, DeclUsage::TexCoord, 0},
        {36, DeclType::Float2, DeclUsage::TexCoord, 1}, {44, DeclType::Float4, DeclUsage::Tangent, 0},
        {60, DeclType::UByte4, DeclUsage::TexCoord, 2}, {64, DeclType::UByte4, DeclUsage::TexCoord, 3},
    };
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(elements[i].stream, 0);
        EXPECT_EQ(elements[i].offset, want[i].offset) << i;
        EXPECT_EQ(elements[i].type, uint8_t(want[i].type)) << i;
        EXPECT_EQ(elements[i].usage, uint8_t(want[i].usage)) << i;
        EXPECT_EQ(elements[i].usageIndex, want[i].index) << i;
    }
    // The end marker is recognised by its stream number, 0xFF.
    EXPECT_EQ(elements[8].stream, 0xFF);
    // What is left after the last element is the size of the stream's vertex: 64 + 4 = 68. The
    // second stream has no elements and stays at 0.
    EXPECT_EQ(GetEffect(EEFFECT_WORLDNORMALMAP)->StreamOffsets(), (std::vector<uint32_t>{68, 0}));
    EXPECT_EQ(GetEffect(EEFFECT_CAR)->StreamOffsets(), (std::vector<uint32_t>{32, 0}));

    // Creation defaults.
    int32_t value = 0;
    eEffect* world = GetEffect(EEFFECT_WORLD);
    world->RuntimeEffect()->GetInt(world->Slot(EffectParam::FECOLORWRITEFLAG).handle, &value);
    EXPECT_EQ(value, 15);
    world->RuntimeEffect()->GetInt(world->Slot(EffectParam::Cull_Mode).handle, &value);
    EXPECT_EQ(value, 1);
}

TEST_F(EffectSystemTest, WorldTechniquesFollowTheDetailLevels) {
    // Shadows at 2 when the effects are created: world 3/3 is dropped for good.
    RenderPlatform::Options().shadowDetail = 2;
    // The order with the line above is the point: a change of options after Init would move world
    // 3/3 to the rejected list, from which it could come back.
    Init();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    // These sit between the world techniques and depth in each list expected below. They are level
    // 2 with shadow detail 0, so none of the steps removes them.
    const std::vector<TechniqueView> shadows = {
        {"RenderLiSPSM", 2, 0}, {"RenderLiSPSMMatrixPalette", 2, 0}, {"RenderLiSPSMAlphaTex", 2, 0},
        {"RenderTSM", 2, 0},    {"RenderTSMMatrixPalette", 2, 0},    {"RenderTSMAlphaTex", 2, 0},
    };
    // Builds an expected list as head, shadow techniques, tail. Both vectors are taken by value,
    // so the head can be extended in place.
    auto with = [&](std::vector<TechniqueView> head, std::vector<TechniqueView> tail) {
        head.insert(head.end(), shadows.begin(), shadows.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The last two world entries look the same but are two techniques, at positions 3 and 4 of the
    // effect.
    const TechniqueView w32{"world", 3, 2}, w31{"world", 3, 1}, w20{"world", 2, 0}, w2{"world", 2, 0},
        depth{"depth", 2, 0};

    EXPECT_EQ(View(world->AcceptedTechniques()), with({w32, w31, w20, w2}, {depth}));
    EXPECT_TRUE(world->RejectedTechniques().empty());
    // Positions are those in the effect, not in the accepted list: the dropped 3/3 holds 0, 3/2 is
    // 1, 3/1 is 2, the two at 2/0 are 3 and 4, and lowlod is 5.
    EXPECT_EQ(world->DefaultTechnique().index, 1);
    // The low-LOD technique is kept apart and is missing from the accepted list above.
    EXPECT_EQ(world->LowLodTechnique().name, "lowlod");
    EXPECT_EQ(world->LowLodTechnique().index, 5);
    EXPECT_EQ(world->TechniqueIndex(), 0u); // the first valid, whatever its shadow detail

    // The steps build on one another: each starts from the two lists the step before left behind,
    // so their order cannot be changed without changing what is expected.
    struct Step {
        int32_t shader, shadow;
        std::vector<TechniqueView> accepted, rejected;
        int32_t defaultIndex;
    } steps[] = {
        // Shader detail 0: level 3 goes; depth stays whatever its level.
        {2, 2, with({w20, w2}, {depth}), {w32, w31}, 3},
        // Back to level 3: in front again, the list being sorted by level.
        {3, 2, with({w32, w31, w20, w2}, {depth}), {}, 1},
        // Shadows lowered: 3/2 goes to the rejected list...
        {3, 1, with({w31, w20, w2}, {depth}), {w32}, 2},
        // ...and comes back when they are raised; 3/3 never does.
        {3, 3, with({w32, w31, w20, w2}, {depth}), {}, 1},
        {2, 0, with({w20, w2}, {depth}), {w32, w31}, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "levels " << s.shader << "/" << s.shadow);
        SetEffectDetailLevels(s.shader, s.shadow);
        // The rejected techniques are kept and not destroyed, which is what allows a later step to
        // bring them back in their old order.
        EXPECT_EQ(View(world->AcceptedTechniques()), s.accepted);
        EXPECT_EQ(View(world->RejectedTechniques()), s.rejected);
        EXPECT_EQ(world->DefaultTechnique().index, s.defaultIndex);
        EXPECT_EQ(world->LowLodTechnique().index, 5); // never re-divided
    }

    // "world" finds the first of its name: the highest level that passed.
    SetEffectDetailLevels(3, 1);
    world->Start(0, "world", 0);
    // At levels 3/1 the 3/2 technique is rejected, so the first one left by that name is number 2.
    EXPECT_EQ(Running(world), "world#2");
    SetEffectDetailLevels(2, 1);
    world->Start(0, "world", 0);
    // At levels 2/1 both level-3 techniques are gone as well, and number 3 comes first.
    EXPECT_EQ(Running(world), "world#3");
    // A name missing from the accepted list would have shown a message box.
    EXPECT_EQ(Shown(), "");
}

TEST_F(EffectSystemTest, DetailLevelsLeaveTheScreenEffectsAlone) {
    Init();
    const std::vector<TechniqueView> before = View(GetEffect(EEFFECT_CAR)->AcceptedTechniques());
    // Low enough to reject nearly everything a car has, so an effect that keeps its whole list
    // here must be exempt.
    SetEffectDetailLevels(1, 0);
    for (uint32_t id : {EEFFECT_ScreenEffectShader, EEFFECT_VISUAL_TREATMENT}) {
        EXPECT_TRUE(GetEffect(id)->RejectedTechniques().empty()) << id;
        EXPECT_FALSE(GetEffect(id)->AcceptedTechniques().empty()) << id;
    }
    // A car keeps only its depth techniques at level 1.
    EXPECT_EQ(View(GetEffect(EEFFECT_CAR)->AcceptedTechniques()),
              (std::vector<TechniqueView>{{"depth", 2, 0}, {"DepthMatrixPalette", 2, 0}}));
    // The two that stay and the rejected ones add up to the original list: techniques move between
    // the lists and none is lost.
    EXPECT_EQ(GetEffect(EEFFECT_CAR)->RejectedTechniques().size() + 2, before.size());
}

TEST_F(EffectSystemTest, StartChoosesTheTechniqueName) {
    Init();
    eEffect* car = GetEffect(EEFFECT_CAR);
    eEffect* world = GetEffect(EEFFECT_WORLD);
    eEffect* standard = GetEffect(EEFFECT_STANDARD);
    // One start of an effect: name and flags are the arguments of Start, the next four fields go
    // into the globals it consults, and running is the technique expected, with its position.
    struct Case {
        const char* label;
        eEffect* effect;
        const char* name;
        uint32_t flags;
        const char* forced;
        const char* forcedSkinned;
        int32_t lowLodMode;
        int32_t depthOnly;
        const char* running;
    } cases[] = {
        {"named", world, "depth", 0, nullptr, nullptr, 0, 0, "depth#12"},
        {"no name: default", world, nullptr, 0, nullptr, nullptr, 0, 0, "world#0"},
        {"forced name replaces the given one", world, "depth", 0, "RenderTSM", nullptr, 0, 0, "RenderTSM#9"},
        {"forced name with no name given", world, nullptr, 0, "depth", nullptr, 1, 0, "depth#12"},
        {"low-LOD mode", world, nullptr, 0, nullptr, nullptr, 1, 0, "lowlod#5"},
        {"low-LOD by flags", world, nullptr, 0x1, nullptr, nullptr, 0, 0, "lowlod#5"},
        {"low-LOD mode without one", standard, nullptr, 0, nullptr, nullptr, 1, 0, "standard#0"},
        {"skinned", car, "NoMatrixPalette", kEffectStartSkinned, "depth", nullptr, 0, 0, "MatrixPalette#4"},
        {"skinned, depth only", car, nullptr, kEffectStartSkinned, nullptr, nullptr, 0, 1,
         "DepthMatrixPalette#15"},
        {"skinned, forced", car, nullptr, kEffectStartSkinned, nullptr, "RenderTSMMatrixPalette", 0, 1,
         "RenderTSMMatrixPalette#12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // All four globals are written for every case, null and 0 included, so nothing leaks from
        // one case into the next. After the last one TearDown clears them.
        ForcedTechniqueName = c.forced;
        ForcedSkinnedTechniqueName = c.forcedSkinned;
        LowLodTechniqueMode = c.lowLodMode;
        DepthOnlyMode = c.depthOnly;
        // No technique is ended between the cases, because Start ends the running one itself.
        c.effect->Start(0, c.name, c.flags);
        EXPECT_EQ(CurrentEffect, c.effect);
        EXPECT_EQ(Running(c.effect), c.running);
    }
    EXPECT_EQ(Shown(), "");
}

TEST_F(EffectSystemTest, StartEndsTheRunningTechniqueAndBindsTheDeclaration) {
    Init();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    eEffect* sky = GetEffect(EEFFECT_SKY);
    world->Start(0, nullptr, 0);
    world->Start(0, nullptr, 0); // the same technique is ended and begun again
    sky->Start(0, "sky", 0);
    std::vector<std::string> order;
    // Picks the technique and declaration calls out of a log that also holds the state sets
    // between them, and cuts each entry at its second space, so that just the call and its first
    // argument are compared.
    for (const std::string& e : device_->CurrentFrame())
        if (e.rfind("BeginTechnique", 0) == 0 || e.rfind("EndTechnique", 0) == 0 ||
            e.rfind("SetVertexDeclaration", 0) == 0)
            order.push_back(e.substr(0, e.find(' ', e.find(' ') + 1)));
    // The running technique is ended first, then the new effect's declaration is bound, then its
    // technique begins. The declaration is bound again even when the effect is the same. SKY's end
    // is absent because the log was read while SKY was still running.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "SetVertexDeclaration " + platform::gfx::RecordingLabel(world->VertexDeclaration()),
                         "BeginTechnique IDI_WORLD_FX", "EndTechnique IDI_WORLD_FX",
                         "SetVertexDeclaration " + platform::gfx::RecordingLabel(world->VertexDeclaration()),
                         "BeginTechnique IDI_WORLD_FX", "EndTechnique IDI_WORLD_FX",
                         "SetVertexDeclaration " + platform::gfx::RecordingLabel(sky->VertexDeclaration()),
                         "BeginTechnique IDI_SKY_FX"}));
    EXPECT_EQ(CurrentEffect, sky);
    EXPECT_EQ(sky->PassCount(), 1u);
    // Nothing follows SKY to end its technique, so it is ended explicitly.
    EndCurrentEffect();
    EXPECT_EQ(CurrentEffect, nullptr);
}

TEST_F(EffectSystemTest, MissingTechniqueShowsTheMessageOncePerRun) {
    Init();
    // The flag lasts for the whole run, and a message shown by an earlier test would silence the
    // one expected here.
    ResetTechniqueErrorShown();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    eEffect* tunnel = GetEffect(EEFFECT_TUNNEL);
    world->Start(0, "shiny", 0);
    EXPECT_EQ(Running(world), "world#0"); // the default technique
    // A second effect with another unknown name: it falls back to its own default technique, and
    // the message stays silent because the flag is global and not kept per effect.
    tunnel->Start(0, "missing", 0);
    EXPECT_EQ(Running(tunnel), "tunnel#0");
    world->Start(0, "shiny", 0);
    // Just the first failure appears, with its technique and shader. The comparison is with the
    // entire captured text, so a second box would fail it.
    EXPECT_EQ(Shown(), "Shader Error - Technique Not Found: Unable to find technique shiny in shader "
                       "fx\\world.efx\n"); // caption: text, once
    EXPECT_TRUE(TechniqueErrorShown());
    // HasTechnique answers from the accepted list, exactly.
    EXPECT_TRUE(world->HasTechnique("lowlod") == false);
    // The low-LOD technique exists and can run, but it is stored outside the accepted list and is
    // therefore not reported. The match is case-sensitive.
    EXPECT_TRUE(world->HasTechnique("world"));
    EXPECT_FALSE(world->HasTechnique("World"));
}

TEST_F(EffectSystemTest, CachedStatesMakeNoDeviceCall) {
    Init();
    // Straight through the caches.
    SetRenderStateCached(device_, platform::gfx::kRsZEnable, 1);
    // Equal to the cached value, so the call ends in the cache.
    SetRenderStateCached(device_, platform::gfx::kRsZEnable, 1);
    EXPECT_EQ(Count("SetRenderState 7 "), 1u);
    SetRenderStateCached(device_, platform::gfx::kRsZEnable, 0);
    EXPECT_EQ(Count("SetRenderState 7 "), 2u);
    // Forgetting the cache is what makes the next set go through, though the device already holds
    // 0. This is needed whenever the device's states may have changed without the cache knowing.
    ResetRenderStateCache();
    SetRenderStateCached(device_, platform::gfx::kRsZEnable, 0);
    EXPECT_EQ(Count("SetRenderState 7 "), 3u);
    // The default state is set whatever is cached, and cached.
    RecordRenderState(device_, platform::gfx::kRsZEnable, 0);
    // The value was cached already and the call was made all the same.
    EXPECT_EQ(Count("SetRenderState 7 "), 4u);
    EXPECT_EQ(RenderStateCache[platform::gfx::kRsZEnable], 0);

    SetSamplerStateCached(device_, 3, platform::gfx::kSsMinFilter, 2);
    SetSamplerStateCached(device_, 3, platform::gfx::kSsMinFilter, 2);
    SetSamplerStateCached(device_, 4, platform::gfx::kSsMinFilter, 2); // another sampler: its own entry
    EXPECT_EQ(Count("SetSamplerState "), 2u);
    // The cache is one flat array with 13 entries for each sampler, so sampler 3 begins at 39.
    EXPECT_EQ(SamplerStateCache[3 * 13 + platform::gfx::kSsMinFilter], 2);
    ResetSamplerStateCache();
    SetSamplerStateCached(device_, 3, platform::gfx::kSsMinFilter, 2);
    EXPECT_EQ(Count("SetSamplerState "), 3u);

    // Through the state manager: the pass states of a technique begun twice
    // reach the device once.
    ResetRenderStateCache();
    ResetSamplerStateCache();
    // Presenting starts an empty log, so the counts below begin at zero and not at the sets made
    // above.
    device_->Present(); // a new frame log
    eEffect* world = GetEffect(EEFFECT_WORLD);
    world->Start(0, "world", 0);
    const size_t renderStates = Count("SetRenderState ");
    const size_t samplerStates = Count("SetSamplerState ");
    // Without this the two equalities below would also hold if the technique set no states at all.
    EXPECT_GT(renderStates, 0u);
    world->Start(0, "world", 0);
    EXPECT_EQ(Count("SetRenderState "), renderStates);
    EXPECT_EQ(Count("SetSamplerState "), samplerStates);
    // A changed parameter state does reach it.
    world->SetInt(EffectParam::Cull_Mode, 3);
    // The technique is already running, so a changed parameter reaches the device's states when it
    // is committed, not when it is set. No new Start is needed.
    world->CommitChanges();
    EXPECT_EQ(Count("SetRenderState 22 3"), 1u);
    EXPECT_EQ(RenderStateCache[platform::gfx::kRsCullMode], 3);

    // Hand-through calls go straight to the device.
    const float m[16] = {};
    EXPECT_EQ(EffectStateManager.SetTransform(256, m), platform::gfx::kOk);
    // The same matrix again, and still a second device call: transforms are passed on without a
    // cache.
    EXPECT_EQ(EffectStateManager.SetTransform(256, m), platform::gfx::kOk);
    EXPECT_EQ(Count("SetTransform 256"), 2u);
    // The count answers 1 both ways: the state manager is not destroyed by Release, so the runtime
    // effects may take and drop references to it freely.
    EXPECT_EQ(EffectStateManager.AddRef(), 1u);
    EXPECT_EQ(EffectStateManager.Release(), 1u);
}

TEST_F(EffectSystemTest, SettersReachOnlyBoundSlots) {
    // Two small effects: WORLD declares a float4 and a matrix, STANDARD the
    // same float4 and a name outside the table.
    source.manifests["IDI_WORLD_FX"] = "fxmanifest 1\n"
                                       "param float4 cvDiffuseColour\n"
                                       "param float4x4 cmWorldMat\n"
                                       "param float4 cavFeatureHeights[4]\n"
                                       "param int Cull_Mode\n"
                                       "param texture DIFFUSE_TEXTURE\n"
                                       "sampler SHADOWMAP 0 DIFFUSE_TEXTURE\n"
                                       "technique world\nannotation int shader 2\npass p0\n";
    // Shares one parameter with WORLD. The other has no number in the effect parameter table and
    // can be reached by its name alone.
    source.manifests["IDI_STANDARD_FX"] = "fxmanifest 1\n"
                                          "param float4 cvDiffuseColour\n"
                                          "param float4 cvNotInTheTable\n"
                                          "technique standard\nannotation int shader 2\npass p0\n";
    // Comes after both manifests are in place, because the effects are built from them during
    // Init.
    Init();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    eEffect* standard = GetEffect(EEFFECT_STANDARD);
    fx::Effect* rw = world->RuntimeEffect();
    fx::Effect* rs = standard->RuntimeEffect();

    // The same name in two effects: the same slot, each its own handle.
    ASSERT_TRUE(world->IsBound(EffectParam::cvDiffuseColour));
    ASSERT_TRUE(standard->IsBound(EffectParam::cvDiffuseColour));
    EXPECT_NE(world->Slot(EffectParam::cvDiffuseColour).handle,
              standard->Slot(EffectParam::cvDiffuseColour).handle);
    // The slot holds the hash of its own name, so a lookup can compare numbers.
    EXPECT_EQ(world->Slot(EffectParam::cvDiffuseColour).nameHash, StringHash("cvDiffuseColour"));
    // Samplers and names outside the table stay unbound.
    uint32_t bound = 0;
    for (uint32_t n = 0; n < kEffectParameterCount; ++n)
        bound += standard->IsBound(n) ? 1 : 0;
    // Two parameters are declared and one is bound; the other has no slot to go to.
    EXPECT_EQ(bound, 1u);
    EXPECT_FALSE(world->IsBound(EffectParam::cmWorldView));
    EXPECT_FALSE(world->IsBound(EffectParam::SHADOWMAP)); // a sampler, though its name is in the table
    EXPECT_TRUE(world->IsBound(EffectParam::DIFFUSE_TEXTURE));

    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    world->SetVector(EffectParam::cvDiffuseColour, colour);
    float read[16] = {};
    ASSERT_EQ(rw->GetValue(world->Slot(EffectParam::cvDiffuseColour).handle, read, 16), platform::gfx::kOk);
    EXPECT_EQ(std::memcmp(read, colour, 16), 0);
    ASSERT_EQ(rs->GetValue(standard->Slot(EffectParam::cvDiffuseColour).handle, read, 16),
              platform::gfx::kOk);
    // Setting through WORLD leaves STANDARD at its initial zero, since slots share numbers between
    // effects but not storage.
    EXPECT_EQ(read[0], 0.0f); // the other effect's value is its own

    float matrix[16];
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    // Element i holds the value i, so the transposition can be read off: position 1 receives
    // element 4 and position 4 receives element 1, while the diagonal, such as 15, stays.
    world->SetMatrixTransposed(EffectParam::cmWorldMat, matrix);
    ASSERT_EQ(rw->GetValue(world->Slot(EffectParam::cmWorldMat).handle, read, 64), platform::gfx::kOk);
    EXPECT_EQ(read[1], 4.0f);
    EXPECT_EQ(read[4], 1.0f);
    EXPECT_EQ(read[15], 15.0f);

    const float heights[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two of the four vectors are given. The eight floats end at index 7, and index 8, the start
    // of the third vector, keeps its zero.
    world->SetVectorArray(EffectParam::cavFeatureHeights, heights, 2);
    float four[16] = {};
    ASSERT_EQ(rw->GetValue(world->Slot(EffectParam::cavFeatureHeights).handle, four, 64), platform::gfx::kOk);
    EXPECT_EQ(four[7], 8.0f);
    EXPECT_EQ(four[8], 0.0f);

    // Unbound numbers and numbers past the table do nothing.
    standard->SetVector(EffectParam::cmWorldMat, colour);
    standard->SetFloat(EffectParam::cfBloomScale, 2.0f);
    // There is nothing to read back for a number past the table. The call must return without
    // touching memory beyond the slots.
    standard->SetInt(kEffectParameterCount + 5, 1);
    standard->SetTexture(EffectParam::DIFFUSE_TEXTURE, nullptr);

    // Lookup by name: the handle, or the name itself, whose sets are ignored.
    EXPECT_EQ(standard->FindParameterByName("cvNotInTheTable"),
              rs->GetParameterByName(nullptr, "cvNotInTheTable"));
    // Kept in a variable because the result is compared as a pointer: two equal string literals
    // need not share an address.
    const char* missing = "cvMissing";
    EXPECT_EQ(standard->FindParameterByName(missing), static_cast<fx::Handle>(missing));
    // The name that comes back instead of a handle is refused by the runtime effect, so callers
    // may set through the result without testing it first.
    EXPECT_EQ(rs->SetFloat(standard->FindParameterByName(missing), 1.0f), platform::gfx::kInvalidCall);
}

TEST_F(EffectSystemTest, LostAndResetDevice) {
    Init();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    world->Start(0, nullptr, 0);
    // Remembered to show that the slots survive the reset. Handles stored elsewhere, such as those
    // in mesh materials, depend on it.
    const fx::Handle handle = world->Slot(EffectParam::cvDiffuseColour).handle;
    // Ends the running technique before the effects let go of the device's resources, and leaves
    // no current effect.
    LoseAllEffects();
    EXPECT_EQ(CurrentEffect, nullptr);
    EXPECT_EQ(Count("EndTechnique IDI_WORLD_FX"), 1u);
    ResetAllEffects();
    EXPECT_EQ(world->Slot(EffectParam::cvDiffuseColour).handle, handle);
    // A named start after the reset shows that the technique lists are still usable without
    // creating the effects anew.
    world->Start(0, "depth", 0);
    EXPECT_EQ(CurrentEffect, world);
    EXPECT_EQ(Running(world), "depth#12");
}

TEST_F(EffectSystemTest, AnEffectWithoutItsRuntimeEffectDrawsNothing) {
    // Set before Init so that every load fails. Init still succeeds: an effect object exists for
    // each id, and it is the effect that reports itself invalid.
    source.fail = true;
    Init();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    EXPECT_FALSE(world->Valid());
    EXPECT_EQ(world->PassCount(), 0u);
    EXPECT_EQ(world->RuntimeEffect(), nullptr);
    // The declaration is created independently of the runtime effect and is there even when the
    // load failed.
    EXPECT_NE(world->VertexDeclaration(), nullptr);
    EXPECT_FALSE(world->IsBound(EffectParam::Cull_Mode));
    EXPECT_TRUE(world->AcceptedTechniques().empty());
    world->SetInt(EffectParam::Cull_Mode, 2);
    // Start gives up before binding the declaration, and no effect becomes current. Callers can go
    // through the motions with such an effect.
    world->Start(0, "world", 0);
    EXPECT_EQ(CurrentEffect, nullptr);
    EXPECT_EQ(Count("SetVertexDeclaration"), 0u);
    // Both have to pass over effects that have no runtime effect behind them.
    LoseAllEffects();
    ResetAllEffects();
    const char* name = "Cull_Mode";
    EXPECT_EQ(world->FindParameterByName(name), static_cast<fx::Handle>(name));
}

// --- the time-of-day colours and the platform's calls ---

TEST_F(EffectSystemTest, ATechniqueBeginUploadsTheTimeOfDayColours) {
    Init();
    eEffect* sky = GetEffect(EEFFECT_SKY);
    fx::Effect* rs = sky->RuntimeEffect();
    float value[4] = {};
    // Without colours the effect keeps its own.
    sky->Start(0, nullptr, 0);
    rs->GetValue(sky->Slot(EffectParam::cvWorldSunColour).handle, value, 16);
    EXPECT_EQ(value[3], 0.0f);

    // The values all differ, so a colour or component that lands in the wrong parameter is
    // noticed.
    const EffectWorldColours colours = {
        {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, 0.5f, 16.0f, 32.0f,
    };
    render::SetTimeOfDayColours(colours);
    // The colours reach an effect when its technique begins. Setting them alone, as above, changes
    // no parameter.
    sky->Start(0, nullptr, 0);
    // Cleared at once because they are global and this fixture's TearDown does not clear them.
    // What Start uploaded stays in the effect and can be read afterwards.
    render::ClearTimeOfDayColours();
    rs->GetValue(sky->Slot(EffectParam::cvWorldSunColour).handle, value, 16);
    EXPECT_EQ(value[3], 4.0f);
    rs->GetValue(sky->Slot(EffectParam::cvWorldAmbientColour).handle, value, 16);
    EXPECT_EQ(value[0], 5.0f);
    rs->GetValue(sky->Slot(EffectParam::cvSpecularColour).handle, value, 16);
    EXPECT_EQ(value[2], 11.0f);
    EXPECT_EQ(value[3], 0.5f); // the intensity replaces the fourth component
    rs->GetValue(sky->Slot(EffectParam::cfSpecularPower).handle, value, 16);
    // The two powers share one parameter, in its first two components, and the third is written as
    // 0.
    EXPECT_EQ(value[0], 16.0f);
    EXPECT_EQ(value[1], 32.0f);
    EXPECT_EQ(value[2], 0.0f);
}

TEST_F(EffectSystemTest, ThePlatformsCallsReachTheEffects) {
    // Technique selection by level, as device creation makes it...
    Init();
    SetEffectDetailLevels(2, 3);
    EXPECT_FALSE(GetEffect(EEFFECT_WORLD)->RejectedTechniques().empty());
    SetEffectDetailLevels(3, 3);
    EXPECT_TRUE(GetEffect(EEFFECT_WORLD)->RejectedTechniques().empty());
    // ...and as the options screens' changes make it: shadows 1 drops world
    // 3/3 and 3/2, shader detail 0 every level-3 technique, shader detail 1
    // brings them back.
    auto rejected = [] { return View(GetEffect(EEFFECT_WORLD)->RejectedTechniques()); };
    // Option 30 is the shader detail, where 1 admits level 3 and 0 stops at level 2. Option 14 is
    // the shadow detail.
    RenderPlatform::SetOption(30, 1);
    RenderPlatform::SetOption(14, 1);
    EXPECT_EQ(rejected(), (std::vector<TechniqueView>{{"world", 3, 3}, {"world", 3, 2}}));
    RenderPlatform::SetOption(30, 0);
    // The technique rejected last joins at the end; the two already there keep their places.
    EXPECT_EQ(rejected(), (std::vector<TechniqueView>{{"world", 3, 3}, {"world", 3, 2}, {"world", 3, 1}}));
    RenderPlatform::SetOption(30, 1);
    RenderPlatform::SetOption(14, 3);
    // Here 3/3 comes back as well, since the fixture created the effects with shadow detail 3 and
    // it was never dropped.
    EXPECT_TRUE(rejected().empty());

    // Integer parameters by effect and parameter name.
    SetEffectInt("ROAD", "ciRoadMaxAnisotropy", 8);
    // An unknown parameter and, on the next line, an unknown effect are ignored without an error.
    SetEffectInt("WORLD", "NoSuchParameter", 1);
    SetEffectInt("NOSUCHEFFECT", "Cull_Mode", 1);
    int32_t value = 0;
    eEffect* road = GetEffect(EEFFECT_ROAD);
    road->RuntimeEffect()->GetInt(road->Slot(EffectParam::ciRoadMaxAnisotropy).handle, &value);
    EXPECT_EQ(value, 8);

    // The default state reaches the device even when the cache holds it.
    SetRenderStateCached(device_, platform::gfx::kRsLighting, 0);
    // The same value is already cached, so a cached set would make no call. The default goes to
    // the device regardless, which makes two.
    SetDefaultRenderState(platform::gfx::kRsLighting, 0);
    SetDefaultSamplerState(1, platform::gfx::kSsAddressU, 1);
    SetDefaultSamplerState(1, platform::gfx::kSsAddressU, 1);
    EXPECT_EQ(Count("SetRenderState 137 0"), 2u);
    EXPECT_EQ(Count("SetSamplerState 1 1 1"), 2u);
    // The default set was also noted in the cache, so this equal value is held back and the count
    // stays at 2.
    SetSamplerStateCached(device_, 1, platform::gfx::kSsAddressU, 1);
    EXPECT_EQ(Count("SetSamplerState 1 1 1"), 2u);

    // The draw state is cleared, the running technique ended.
    GetEffect(EEFFECT_WORLD)->Start(0, nullptr, 0);
    // Each global gets a value other than its cleared one, so the checks below cannot pass by
    // accident.
    ForcedTechniqueName = "depth";
    ForcedSkinnedTechniqueName = "MatrixPalette";
    LowLodTechniqueMode = 1;
    DepthOnlyMode = 1;
    ClearEffectDrawState();
    EXPECT_EQ(CurrentEffect, nullptr);
    EXPECT_EQ(ForcedTechniqueName, nullptr);
    EXPECT_EQ(ForcedSkinnedTechniqueName, nullptr);
    EXPECT_EQ(LowLodTechniqueMode, 0);
    EXPECT_EQ(DepthOnlyMode, 0);
    EXPECT_EQ(Count("EndTechnique IDI_WORLD_FX"), 1u);
}

} // namespace

namespace {

// A part-effect chunk's usage names: the count, then each name ended by a
// zero.
std::vector<uint8_t> UsageNames(const std::vector<std::string>& names) {
    // The count takes the first four bytes, in the machine's own byte order.
    std::vector<uint8_t> out(4);
    const uint32_t n = uint32_t(names.size());
    std::memcpy(out.data(), &n, 4);
    // The one extra byte copies the terminating zero that c_str guarantees. The loader relies on
    // it to find where the next name starts.
    for (const std::string& name : names)
        out.insert(out.end(), name.c_str(), name.c_str() + name.size() + 1);
    return out;
}

// A mesh of one material with the effect id and slots naming usages, and
// its part-effect chunk.
struct MaterialMesh {
    // Builds a mesh of one part in the form it has before loading: the effect is an id, and each
    // texture field holds the number of a usage name instead of a pointer.
    MaterialMesh(uint32_t effect, const std::vector<uint32_t>& slots, const std::vector<uint8_t>& names) {
        render::PlatformMeshHeader h{};
        h.partCount = 1;
        render::PlatformMeshPart part = render::testing::MakePart(32, 0, 0, 0);
        part.effect = effect;
        // The count is the true number of slots even when the loop below stores just five. A list
        // of six therefore reaches the loader with a count too large for the part.
        part.textureCount = uint8_t(slots.size());
        for (size_t i = 0; i < slots.size() && i < 5; ++i)
            part.textures[i] = reinterpret_cast<const void*>(uintptr_t(slots[i]));
        writer.Header(h).Parts({part}).Indices({}).Child(render::kMeshPartEffectChunk, 4, names.data(),
                                                         names.size());
        container = writer.Finish();
    }
    // Returns false when the loader refuses the mesh, which is what the damaged materials are
    // expected to produce.
    bool Load() { return render::LoadPlatformMesh(container, &mesh); }
    render::testing::MeshWriter writer;
    ChunkHeader* container = nullptr;
    render::PlatformMeshHeader* mesh = nullptr;
};

} // namespace

TEST_F(EffectSystemTest, MeshMaterialsTakeTheirEffectAndUsageHandles) {
    // Lengths on either side of a limit. With "_TEXTURE" added, 55 letters make 63 characters, or
    // 64 bytes with the terminating zero; 56 make one byte more.
    const std::string long55(55, 'U'), long56(56, 'V');
    source.manifests["IDI_WORLD_FX"] = "fxmanifest 1\n"
                                       "param texture DIFFUSE_TEXTURE\n"
                                       "param texture " +
                                       long55 + "_TEXTURE\nparam texture " + long56 +
                                       "_TEXTURE\n"
                                       "technique world\nannotation int shader 2\npass p0\n";
    const std::vector<uint8_t> names = UsageNames({"DIFFUSE", "MISSING", long55, long56});
    // The slots index the list of names above: slot 2 is the name that just fits and slot 3 the
    // one that is too long.
    const std::vector<uint32_t> slots = {0, 1, 2, 3};

    // Before the effect system has installed its hooks nothing changes.
    MaterialMesh early(EEFFECT_WORLD, slots, names);
    ASSERT_TRUE(early.Load());
    // The id and the slot numbers stay as they were in the file. Nothing has turned them into
    // pointers yet.
    EXPECT_EQ(early.mesh->parts[0].effect, uintptr_t(EEFFECT_WORLD));
    EXPECT_EQ(early.mesh->parts[0].textures[1], reinterpret_cast<const void*>(1));

    // Besides creating the effects, this installs the hooks that resolve materials, so meshes
    // loaded from here on are treated differently from the one above.
    Init();
    eEffect* world = GetEffect(EEFFECT_WORLD);
    MaterialMesh m(EEFFECT_WORLD, slots, names);
    ASSERT_TRUE(m.Load());
    const render::PlatformMeshPart& part = m.mesh->parts[0];
    // The field that held the id now holds the address of the effect, so a draw can use it without
    // a table lookup.
    EXPECT_EQ(part.effect, reinterpret_cast<uintptr_t>(world));
    const std::string diffuse = "DIFFUSE_TEXTURE", fits = long55 + "_TEXTURE";
    ASSERT_NE(part.textures[0], nullptr);
    EXPECT_EQ(part.textures[0], world->FindParameterByName(diffuse.c_str()));
    // A missing parameter becomes null here, unlike FindParameterByName, which would hand the name
    // itself back. A pointer to a name must not stay in the mesh, since the name is built in a
    // temporary buffer.
    EXPECT_EQ(part.textures[1], nullptr); // no such parameter
    EXPECT_EQ(part.textures[2], world->FindParameterByName(fits.c_str()));
    // Needed beside the comparison above, which would also hold if both sides were null.
    EXPECT_NE(part.textures[2], nullptr);
    EXPECT_EQ(part.textures[3], nullptr); // longer than the buffer allows, though the effect has it

    // An id past the effect table: no effect, no handles.
    MaterialMesh none(40, {0}, names);
    // An unknown effect does not refuse the mesh, in contrast to the damaged materials below. The
    // part loads with its effect and handles at zero.
    ASSERT_TRUE(none.Load());
    EXPECT_EQ(none.mesh->parts[0].effect, 0u);
    EXPECT_EQ(none.mesh->parts[0].textures[0], nullptr);

    // Damaged materials refuse the mesh.
    std::vector<uint8_t> unterminated = UsageNames({"DIFFUSE"});
    // Removes the final zero, so that the only name has no end within the chunk.
    unterminated.pop_back();
    std::vector<uint8_t> overcounted = UsageNames({"DIFFUSE"});
    // Changes the lowest byte of the count: two names are announced and one is present.
    overcounted[0] = 2;
    // The rows cover a slot index, a name and a count that would each lead past the data, and a
    // part with too many textures. In the last one the chunk is too short even for the count,
    // which is refused although the part has no slots that need a name.
    struct Bad {
        const char* what;
        std::vector<uint32_t> slots;
        std::vector<uint8_t> names;
    } bad[] = {
        {"slot past the names", {1}, UsageNames({"DIFFUSE"})},
        {"name running past the chunk", {0}, unterminated},
        {"more names counted than there are", {0}, overcounted},
        {"six texture slots", {0, 0, 0, 0, 0, 0}, UsageNames({"DIFFUSE"})},
        {"no name count", {}, {}},
    };
    for (const Bad& b : bad) {
        MaterialMesh mesh(EEFFECT_WORLD, b.slots, b.names);
        // The whole mesh is refused, in contrast to a merely missing parameter, which leaves a
        // null handle in a mesh that loads.
        EXPECT_FALSE(mesh.Load()) << b.what;
    }
}
