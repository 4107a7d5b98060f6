/*
 * Drives an effect through its public calls and checks what comes out as values, result codes and
 * logged text. The fixture builds a device, a pool and one effect from the manifest below, so the
 * tests that use it rely on its parameter names, state numbers and technique order. A pass runs as
 * SetTechnique, Begin, BeginPass, optional CommitChanges, EndPass and End. Its states go to an
 * installed state manager or, without one, to the recording device, and both keep text lines in
 * call order. The expected lists therefore pin the sequence as well as the values.
 */
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/ShaderProgram.h"
#include "platform/gfx/fx/Effect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace platform::gfx::fx {
namespace {

// A value written as $name is read from that parameter, so a later change to the parameter has to
// send the state again; a plain number is fixed. The ten param lines and the sampler make up the
// 11 parameters that a test counts. The techniques have one, two and no passes, and tests depend
// on each of these numbers.
const char kManifest[] = "fxmanifest 1\n"
                         "param int Cull_Mode = 1\n"
                         "param int ciMinFilter = 2\n"
                         "param bool cbEnabled\n"
                         "param float cfScale\n"
                         "param float4 cvColour\n"
                         "param float4x4 cmWorld\n"
                         "param float4 cavArray[4]\n"
                         "param float4x4 camPalette[2]\n"
                         "param texture DIFFUSE_TEXTURE\n"
                         "param texture OTHER_TEXTURE\n"
                         "sampler DiffuseSampler 2 DIFFUSE_TEXTURE\n"
                         "samplerstate 6 $ciMinFilter\n"
                         "samplerstate 1 3\n"
                         "technique world\n"
                         "annotation int shader 3\n"
                         "annotation int shadowDetail 2\n"
                         "annotation float weight 0.5\n"
                         "pass p0\n"
                         "renderstate 22 $Cull_Mode\n"
                         "renderstate 27 1\n"
                         "use DiffuseSampler\n"
                         "technique lowlod\n"
                         "annotation int shader 2\n"
                         "pass p0\n"
                         "renderstate 7 0\n"
                         "pass p1\n"
                         "renderstate 7 1\n"
                         "technique broken\n"
                         "annotation int shader 2\n";

// Records every call it receives; every call succeeds.
class RecordingStateManager final : public IEffectStateManager {
public:
    // The count is only a number to inspect: reaching zero deletes nothing, so a test can keep a
    // manager as a local variable.
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    Result SetTransform(uint32_t, const float*) override { return Log("SetTransform"); }
    Result SetMaterial(const Material*) override { return Log("SetMaterial"); }
    Result SetLight(uint32_t, const Light*) override { return Log("SetLight"); }
    Result LightEnable(uint32_t, bool) override { return Log("LightEnable"); }
    // Logs state then value, so a manifest line "renderstate 27 1" appears as "RS 27 1".
    Result SetRenderState(uint32_t state, uint32_t value) override {
        return Log("RS " + std::to_string(state) + " " + std::to_string(value));
    }
    Result SetTexture(uint32_t stage, IBaseTexture* texture) override {
        return Log("TEX " + std::to_string(stage) + " " + RecordingLabel(texture));
    }
    Result SetTextureStageState(uint32_t, uint32_t, uint32_t) override { return Log("SetTextureStageState"); }
    // The order is sampler, type, value: "SS 2 6 1" sets state 6 of sampler 2 to 1.
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override {
        return Log("SS " + std::to_string(sampler) + " " + std::to_string(type) + " " +
                   std::to_string(value));
    }
    Result SetNPatchMode(float) override { return Log("SetNPatchMode"); }
    Result SetFVF(uint32_t) override { return Log("SetFVF"); }
    Result SetVertexShader(IVertexShader* shader) override {
        return Log("VS " + (shader ? shader->Name() : std::string("null")));
    }
    // The count is in registers of four floats, so "VSF 0 4" leaves 16 values in registers. The
    // floats are copied because the pointer is only known to be good during the call.
    Result SetVertexShaderConstantF(uint32_t reg, const float* data, uint32_t count) override {
        registers.assign(data, data + size_t(count) * 4);
        return Log("VSF " + std::to_string(reg) + " " + std::to_string(count));
    }
    Result SetVertexShaderConstantI(uint32_t, const int32_t*, uint32_t) override { return Log("VSI"); }
    Result SetVertexShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return Log("VSB"); }
    Result SetPixelShader(IPixelShader* shader) override {
        return Log("PS " + (shader ? shader->Name() : std::string("null")));
    }
    // Overwrites the same vector as the vertex version. Only the latest upload of either stage can
    // be checked, so a test that compares registers must know which call came last.
    Result SetPixelShaderConstantF(uint32_t reg, const float* data, uint32_t count) override {
        registers.assign(data, data + size_t(count) * 4);
        return Log("PSF " + std::to_string(reg) + " " + std::to_string(count));
    }
    Result SetPixelShaderConstantI(uint32_t, const int32_t*, uint32_t) override { return Log("PSI"); }
    Result SetPixelShaderConstantB(uint32_t, const int32_t*, uint32_t) override { return Log("PSB"); }

    // Hands back kOk so that an override can log and succeed in one return statement.
    Result Log(const std::string& entry) {
        calls.push_back(entry);
        return kOk;
    }
    // Starts at 1 for the test's own reference, so 2 means that an effect holds the manager as
    // well.
    uint32_t refs = 1;
    std::vector<std::string> calls;
    std::vector<float> registers; // the last constants uploaded
};

// Gives each test a fresh device, pool and effect, so parameter values and log entries do not
// carry over from one test to the next.
struct EffectFixture : ::testing::Test {
    // Uses EXPECT rather than ASSERT because a fatal assertion returns from the function, which a
    // constructor does not allow. A failed step is reported, but the steps after it still run.
    EffectFixture() {
        system = new RecordingSystem();
        pp.windowed = 1;
        EXPECT_EQ(
            system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &base),
            kOk);
        device = system->LastDevice();
        EXPECT_EQ(CreateEffectPool(&pool), kOk);
        std::string errors;
        // The size leaves out the terminating zero, so the parser is given the text alone.
        EXPECT_EQ(CreateEffect(base, kManifest, sizeof kManifest - 1, "TEST_FX", pool, &effect, &errors), kOk)
            << errors;
    }
    // The effect goes first, then the pool and device it was created with. The null check serves
    // the test that releases the effect itself and clears the pointer.
    ~EffectFixture() override {
        if (effect) effect->Release();
        pool->Release();
        base->Release();
        system->Release();
    }
    // Yields null for an undeclared name, which the setters answer with kInvalidCall. The handle
    // belongs to the fixture's effect; a test with a second effect looks up its own.
    Handle P(const char* name) const { return effect->GetParameterByName(nullptr, name); }
    // T decides how many bytes are asked for, so it has to match the stored form: a bool parameter
    // is read as int32_t, and a float4 as a struct of four floats. Starting from T{} makes a
    // failed read return zeros instead of indeterminate data.
    template <typename T> T Value(const char* name) const {
        T v{};
        EXPECT_EQ(effect->GetValue(P(name), &v, sizeof v), kOk);
        return v;
    }
    // Leaves the technique and its pass open, so the caller has to end them. A failed ASSERT
    // returns from this helper only; the calling test carries on.
    void BeginWorld() {
        ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("world")), kOk);
        uint32_t passes = 0;
        ASSERT_EQ(effect->Begin(&passes, kDoNotSaveState), kOk);
        ASSERT_EQ(passes, 1u);
        ASSERT_EQ(effect->BeginPass(0), kOk);
    }

    RecordingSystem* system;
    // Kept as a member because the lost-device test resets the device with the same parameters it
    // was created with.
    PresentParameters pp;
    IGfxDevice* base = nullptr;
    // The recording view of the device, used to read logs and states. It is borrowed: the
    // destructor releases base and not this pointer.
    RecordingDevice* device = nullptr;
    EffectPool* pool = nullptr;
    Effect* effect = nullptr;
};

// Looks up each parameter by index, reads its name from the description and expects the same
// handle back from the lookup by name. This ties the two ways of finding a parameter together.
TEST_F(EffectFixture, ParametersAreFoundByIndexAndByExactName) {
    EffectDesc desc;
    ASSERT_EQ(effect->GetDesc(&desc), kOk);
    EXPECT_EQ(desc.parameters, 11u);
    EXPECT_EQ(desc.techniques, 3u);
    for (uint32_t i = 0; i < desc.parameters; ++i) {
        Handle h = effect->GetParameter(nullptr, i);
        ParameterDesc pd;
        ASSERT_EQ(effect->GetParameterDesc(h, &pd), kOk);
        EXPECT_EQ(effect->GetParameterByName(nullptr, pd.name), h);
    }
    // Valid indices end at the count minus one, so 11 is the first that gives null.
    EXPECT_EQ(effect->GetParameter(nullptr, desc.parameters), nullptr);
    EXPECT_EQ(P("cull_mode"), nullptr); // names are case-sensitive
    // A prefix of a declared name must not match.
    EXPECT_EQ(P("Cull"), nullptr);

    // Elements is 0 for a parameter that is not an array, and bytes covers the whole array:
    // camPalette has 2 matrices of 16 floats, 2 * 16 * 4 = 128. Textures and samplers have no
    // value bytes, so they report 0.
    struct Case {
        const char* name;
        ParameterType type;
        ParameterClass cls;
        uint32_t elements, bytes;
    } cases[] = {
        {"Cull_Mode", ParameterType::Int, ParameterClass::Scalar, 0, 4},
        {"cvColour", ParameterType::Float, ParameterClass::Vector, 0, 16},
        {"cmWorld", ParameterType::Float, ParameterClass::Matrix, 0, 64},
        {"camPalette", ParameterType::Float, ParameterClass::Matrix, 2, 128},
        {"DIFFUSE_TEXTURE", ParameterType::Texture, ParameterClass::Object, 0, 0},
        {"DiffuseSampler", ParameterType::Sampler, ParameterClass::Object, 0, 0},
    };
    for (const Case& c : cases) {
        ParameterDesc pd;
        ASSERT_EQ(effect->GetParameterDesc(P(c.name), &pd), kOk) << c.name;
        EXPECT_EQ(pd.type, c.type) << c.name;
        EXPECT_EQ(pd.cls, c.cls) << c.name;
        EXPECT_EQ(pd.elements, c.elements) << c.name;
        EXPECT_EQ(pd.bytes, c.bytes) << c.name;
    }
}

// Runs as one sequence in which later checks build on earlier writes. The 9 put into cvColour and
// the contents of cavArray are compared again at the end, to show that refused calls left them
// alone.
TEST_F(EffectFixture, TypedSettersConvertAndStayInsideTheParameter) {
    // 3e9 is above INT32_MAX (2147483647), and converting such a float, or NaN, straight to an
    // integer is undefined in C++. The range therefore has to be checked before the cast.
    struct ToInt {
        float in;
        int32_t out;
    } toInt[] = {{2.75f, 2}, {-2.75f, -2}, {3e9f, INT32_MAX}, {-3e9f, INT32_MIN}, {NAN, 0}};
    for (const ToInt& c : toInt) { // float into int: truncated, saturated, NaN as 0
        EXPECT_EQ(effect->SetFloat(P("Cull_Mode"), c.in), kOk);
        EXPECT_EQ(Value<int32_t>("Cull_Mode"), c.out) << c.in;
    }
    const float nan = NAN;
    // Offset and size are in bytes, so this stores the four bytes of the NaN unconverted. The read
    // as an int below must then do the conversion on the way out.
    EXPECT_EQ(effect->SetRawValue(P("cfScale"), &nan, 0, 4), kOk);
    // Starts at -1 so that a result of 0 shows that the call wrote it.
    int32_t asInt = -1;
    EXPECT_EQ(effect->GetInt(P("cfScale"), &asInt), kOk);
    EXPECT_EQ(asInt, 0);
    EXPECT_EQ(effect->SetInt(P("cfScale"), 7), kOk); // int into float
    EXPECT_EQ(Value<float>("cfScale"), 7.0f);
    EXPECT_EQ(effect->SetInt(P("cbEnabled"), 5), kOk); // any non-zero is true
    // The stored value is normalised to 1, not kept as 5.
    EXPECT_EQ(Value<int32_t>("cbEnabled"), 1);
    bool flag = false;
    EXPECT_EQ(effect->GetBool(P("cbEnabled"), &flag), kOk);
    EXPECT_TRUE(flag);

    const float v[4] = {1, 2, 3, 4};
    EXPECT_EQ(effect->SetVector(P("cvColour"), v), kOk);
    struct V4 {
        float x[4];
    };
    EXPECT_EQ(std::memcmp(Value<V4>("cvColour").x, v, 16), 0);
    EXPECT_EQ(effect->SetFloat(P("cvColour"), 9.0f), kOk); // the first component only
    EXPECT_EQ(Value<V4>("cvColour").x[0], 9.0f);
    EXPECT_EQ(Value<V4>("cvColour").x[1], 2.0f);

    // Each float equals its index, so a misplaced copy shows up at once. 32 floats fill both
    // matrices of camPalette; the four vectors of cavArray use the first 16.
    float m[32];
    for (int i = 0; i < 32; ++i)
        m[i] = float(i);
    EXPECT_EQ(effect->SetMatrix(P("cmWorld"), m), kOk);
    EXPECT_EQ(effect->SetMatrixArray(P("camPalette"), m, 2), kOk);
    struct M2 {
        float x[32];
    };
    EXPECT_EQ(std::memcmp(Value<M2>("camPalette").x, m, sizeof m), 0);
    EXPECT_EQ(effect->SetVectorArray(P("cavArray"), m, 4), kOk);
    // Byte 48 is 3 * 16, the start of the fourth vector, so floats 12 to 15 are replaced by m[0]
    // to m[3]. Element 12 changes from 12 to 0 while element 11 keeps its 11.
    EXPECT_EQ(effect->SetRawValue(P("cavArray"), m, 48, 16), kOk); // last vector
    struct A4 {
        float x[16];
    };
    EXPECT_EQ(Value<A4>("cavArray").x[12], 0.0f);
    EXPECT_EQ(Value<A4>("cavArray").x[11], 11.0f);

    // Writes that do not fit, or to the wrong kind of parameter, change nothing.
    const A4 before = Value<A4>("cavArray");
    // The calls run while the table is being initialised, so all of them are done before the first
    // result is checked, and the copy in before has to be taken ahead of it. Two rows aim at
    // 32-bit wraparound: 0x10000000 matrices of 64 bytes multiply to 0, and 0xFFFFFFF0 + 32 adds
    // up to 16. Either would pass a bounds check that computed the end in 32 bits.
    struct Bad {
        const char* what;
        Result result;
    } bad[] = {
        {"vector array past the end", effect->SetVectorArray(P("cavArray"), m, 5)},
        {"matrix into a vector", effect->SetMatrix(P("cvColour"), m)},
        {"matrix array past the end", effect->SetMatrixArray(P("camPalette"), m, 3)},
        {"huge count", effect->SetMatrixArray(P("camPalette"), m, 0x10000000u)},
        {"raw past the end", effect->SetRawValue(P("cavArray"), m, 56, 16)},
        {"raw offset past the end", effect->SetRawValue(P("cavArray"), m, 0xFFFFFFF0u, 32)},
        {"raw of no bytes", effect->SetRawValue(P("cavArray"), m, 0, 0)},
        {"float into a texture", effect->SetFloat(P("DIFFUSE_TEXTURE"), 1.0f)},
        {"float into a sampler", effect->SetFloat(P("DiffuseSampler"), 1.0f)},
        {"texture into a float", effect->SetTexture(P("cfScale"), nullptr)},
        {"null vector", effect->SetVector(P("cvColour"), nullptr)},
        {"null handle", effect->SetInt(nullptr, 1)},
    };
    for (const Bad& b : bad)
        EXPECT_EQ(b.result, kInvalidCall) << b.what;
    EXPECT_EQ(std::memcmp(Value<A4>("cavArray").x, before.x, sizeof before), 0);
    EXPECT_EQ(Value<V4>("cvColour").x[0], 9.0f);
}

// A string converts to a handle without a compiler error, so the mistake can only be caught at run
// time. Each such call returns kInvalidCall and the parameter keeps its 1.5.
TEST_F(EffectFixture, ANameUsedAsHandleIsAcceptedAndItsSetIgnored) {
    const char name[] = "cfScale"; // a declared name, but not a handle
    EXPECT_EQ(effect->SetFloat(P("cfScale"), 1.5f), kOk);
    // Sixteen floats, enough for the largest of the calls below, the matrix.
    const float v[16] = {};
    EXPECT_EQ(effect->SetFloat(name, 3.0f), kInvalidCall);
    EXPECT_EQ(effect->SetInt(name, 3), kInvalidCall);
    EXPECT_EQ(effect->SetVector(name, v), kInvalidCall);
    EXPECT_EQ(effect->SetMatrix(name, v), kInvalidCall);
    EXPECT_EQ(effect->SetRawValue(name, v, 0, 4), kInvalidCall);
    EXPECT_EQ(effect->SetTexture("DIFFUSE_TEXTURE", nullptr), kInvalidCall);
    EXPECT_EQ(Value<float>("cfScale"), 1.5f);
    // A pointer into the middle of a record is not a handle either.
    EXPECT_EQ(effect->SetFloat(static_cast<const char*>(P("cfScale")) + 1, 3.0f), kInvalidCall);
    // Annotations are read-only.
    Handle shader = effect->GetAnnotationByName(effect->GetTechniqueByName("world"), "shader");
    EXPECT_EQ(effect->SetInt(shader, 9), kInvalidCall);
}

// Techniques are found by name or by manifest position, and annotations are read with the same
// getters as parameters. Handles of the wrong kind and plain strings are refused here too.
TEST_F(EffectFixture, TechniquesCarryAnnotationsAndValidation) {
    Handle world = effect->GetTechniqueByName("world");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(effect->GetTechnique(0), world);
    TechniqueDesc desc;
    ASSERT_EQ(effect->GetTechniqueDesc(world, &desc), kOk);
    EXPECT_STREQ(desc.name, "world");
    EXPECT_EQ(desc.passes, 1u);
    EXPECT_EQ(desc.annotations, 3u);

    int32_t value = 0;
    EXPECT_EQ(effect->GetInt(effect->GetAnnotationByName(world, "shader"), &value), kOk);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(effect->GetInt(effect->GetAnnotationByName(world, "shadowDetail"), &value), kOk);
    EXPECT_EQ(value, 2);
    float weight = 0;
    // Annotations are numbered in manifest order from 0, so index 2 of world is weight.
    EXPECT_EQ(effect->GetFloat(effect->GetAnnotation(world, 2), &weight), kOk);
    EXPECT_EQ(weight, 0.5f);
    Handle lowlod = effect->GetTechniqueByName("lowlod");
    // Annotations belong to one technique: world declares shadowDetail, but lowlod has only
    // shader.
    EXPECT_EQ(effect->GetAnnotationByName(lowlod, "shadowDetail"), nullptr);
    EXPECT_EQ(effect->GetAnnotation(lowlod, 1), nullptr);
    EXPECT_EQ(effect->GetAnnotationByName(P("cfScale"), "shader"), nullptr); // not a technique
    EXPECT_EQ(effect->GetInt(nullptr, &value), kInvalidCall);

    EXPECT_EQ(effect->ValidateTechnique(world), kOk);
    EXPECT_EQ(effect->ValidateTechnique(lowlod), kOk);
    EXPECT_EQ(effect->ValidateTechnique(effect->GetTechniqueByName("broken")), kInvalidCall); // no pass
    EXPECT_EQ(effect->ValidateTechnique("world"), kInvalidCall);
    EXPECT_EQ(effect->GetTechnique(3), nullptr);
    EXPECT_EQ(effect->SetTechnique("world"), kInvalidCall);
    // Neither validating a technique nor a refused SetTechnique selects one.
    EXPECT_EQ(effect->GetCurrentTechnique(), nullptr);
}

// Follows one effect through a full application, partial updates by CommitChanges, and then the
// same technique without a manager. Parameter values set in the first half are still in force in
// the second.
TEST_F(EffectFixture, PassStatesGoThroughTheInstalledStateManager) {
    RecordingStateManager manager;
    ASSERT_EQ(effect->SetStateManager(&manager), kOk);
    EXPECT_EQ(manager.refs, 2u);
    ITexture* texture = nullptr;
    ASSERT_EQ(base->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture), kOk);
    ASSERT_EQ(effect->SetTexture(P("DIFFUSE_TEXTURE"), texture), kOk);
    const std::string label = RecordingLabel(texture);
    // Drops the entries made by creating the device and texture, so the log can be compared as a
    // whole further down.
    device->ClearLog();

    BeginWorld();
    // Render states come first, then the states of the used sampler in manifest order, then its
    // texture. $Cull_Mode has become 1 and $ciMinFilter 2, their declared defaults.
    EXPECT_EQ(manager.calls,
              (std::vector<std::string>{"RS 22 1", "RS 27 1", "SS 2 6 2", "SS 2 1 3", "TEX 2 " + label}));
    // Nothing reached the device directly but the markers, which the frame log keeps.
    EXPECT_EQ(device->Log(), (std::vector<std::string>{"BeginTechnique TEST_FX world", "BeginPass 0"}));
    const std::vector<std::string>& frame = device->CurrentFrame();
    EXPECT_NE(std::find(frame.begin(), frame.end(), "BeginTechnique TEST_FX world"), frame.end());

    // CommitChanges re-applies only what depends on changed parameters.
    manager.calls.clear();
    EXPECT_EQ(effect->CommitChanges(), kOk);
    // BeginPass has just sent the current values, so nothing is left to commit.
    EXPECT_TRUE(manager.calls.empty());
    EXPECT_EQ(effect->SetInt(P("Cull_Mode"), 3), kOk);
    EXPECT_EQ(effect->SetInt(P("ciMinFilter"), 1), kOk);
    EXPECT_EQ(effect->SetFloat(P("cfScale"), 1.0f), kOk); // used by no state
    EXPECT_EQ(effect->CommitChanges(), kOk);
    // The fixed states "RS 27 1" and "SS 2 1 3" are not sent again, and the calls come in pass
    // order.
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"RS 22 3", "SS 2 6 1"}));
    manager.calls.clear();
    EXPECT_EQ(effect->SetTexture(P("DIFFUSE_TEXTURE"), nullptr), kOk);
    EXPECT_EQ(effect->CommitChanges(), kOk);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"TEX 2 null"}));

    EXPECT_EQ(effect->EndPass(), kOk);
    EXPECT_EQ(effect->End(), kOk);
    EXPECT_EQ(device->Log().back(), "EndTechnique TEST_FX");

    // Uninstalled, states go to the device.
    ASSERT_EQ(effect->SetStateManager(nullptr), kOk);
    EXPECT_EQ(manager.refs, 1u);
    BeginWorld();
    // BeginPass reads the parameter afresh, so the 3 set during the earlier run is used and not
    // the default of 1.
    EXPECT_EQ(device->RenderState(kRsCullMode), 3u);
    EXPECT_EQ(device->RenderState(kRsAlphaBlendEnable), 1u);
    EXPECT_EQ(device->SamplerStateValue(2, kSsMinFilter), 1u);
    // The pass is still open here; End closes it as well.
    EXPECT_EQ(effect->End(), kOk);
    texture->Release();
}

// Uses a second effect whose pass names a shader program and binds parameters to constant
// registers. It checks the upload order, the conversion to four-float registers and what is sent
// again after a change.
TEST_F(EffectFixture, APassProgramAndTheConstantsItReadsGoThroughTheStateManager) {
    // In a vsconst or psconst line the number is the first register. The matrix takes vertex
    // registers 0 to 3, while cavTaps takes pixel registers 0 and 1, next to cvTint in 2 and
    // ciCount in 3.
    const char text[] = "fxmanifest 1\n"
                        "param float4x4 WorldViewProj\n"
                        "param float3 cvTint = 0.5 0.25 2\n"
                        "param int ciCount = 3\n"
                        "param float4 cavTaps[2] = 1 2 3 4 5 6 7 8\n"
                        "technique screen\n"
                        "pass p0\n"
                        "program blur\n"
                        "vsconst 0 WorldViewProj\n"
                        "psconst 2 cvTint\n"
                        "psconst 3 ciCount\n"
                        "psconst 0 cavTaps\n"
                        "technique plain\n"
                        "pass p0\n"
                        "renderstate 7 1\n";
    Effect* programs = nullptr;
    ASSERT_EQ(CreateEffect(base, text, sizeof text - 1, "PROGRAM_FX", pool, &programs, nullptr), kOk);
    RecordingStateManager manager;
    programs->SetStateManager(&manager);
    // Looks names up in this effect, where P would search the fixture's.
    auto handle = [&](const char* name) { return programs->GetParameterByName(nullptr, name); };
    float world[16];
    for (int i = 0; i < 16; ++i)
        world[i] = float(i + 1);
    ASSERT_EQ(programs->SetMatrix(handle("WorldViewProj"), world), kOk);

    ASSERT_EQ(programs->SetTechnique(programs->GetTechniqueByName("screen")), kOk);
    // The pass count is optional, so null is accepted for it.
    ASSERT_EQ(programs->Begin(nullptr, kDoNotSaveState), kOk);
    ASSERT_EQ(programs->BeginPass(0), kOk);
    // Both shaders are set before any constant, and the constants follow in manifest order. A
    // float3 and an int each take one whole register.
    EXPECT_EQ(manager.calls,
              (std::vector<std::string>{"VS blur", "PS blur", "VSF 0 4", "PSF 2 1", "PSF 3 1", "PSF 0 2"}));
    // Holds the last upload, cavTaps, whose two registers make eight floats.
    EXPECT_EQ(manager.registers, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));

    // Only changed parameters go again; a matrix goes in its stored order,
    // a short vector padded with 0, an int as a float.
    struct Change {
        const char* parameter;
        std::vector<float> value;
        const char* call;
        std::vector<float> registers;
    } changes[] = {
        {"WorldViewProj",
         {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         "VSF 0 4",
         {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"cvTint", {0.75f, 1, 1.5f}, "PSF 2 1", {0.75f, 1, 1.5f, 0}},
        {"ciCount", {7}, "PSF 3 1", {7, 0, 0, 0}},
    };
    for (const Change& c : changes) {
        // Cleared for each row, so that the single expected call must come from this row's change.
        manager.calls.clear();
        // One setter covers all three kinds: 16 floats for the matrix, 3 for the vector and 1 for
        // the int, which is stored as 7 and uploaded as {7, 0, 0, 0}.
        ASSERT_EQ(programs->SetFloatArray(handle(c.parameter), c.value.data(), uint32_t(c.value.size())),
                  kOk);
        ASSERT_EQ(programs->CommitChanges(), kOk);
        EXPECT_EQ(manager.calls, std::vector<std::string>{c.call}) << c.parameter;
        EXPECT_EQ(manager.registers, c.registers) << c.parameter;
    }
    // The commit in the last row used up its change, so a repeated commit has nothing to send.
    manager.calls.clear();
    EXPECT_EQ(programs->CommitChanges(), kOk);
    EXPECT_TRUE(manager.calls.empty());

    // Ending the pass leaves the plain program; a pass without a program
    // sets none.
    EXPECT_EQ(programs->EndPass(), kOk);
    EXPECT_EQ(manager.calls, (std::vector<std::string>{"VS null", "PS null"}));
    EXPECT_EQ(programs->End(), kOk);
    manager.calls.clear();
    ASSERT_EQ(programs->SetTechnique(programs->GetTechniqueByName("plain")), kOk);
    ASSERT_EQ(programs->Begin(nullptr, kDoNotSaveState), kOk);
    ASSERT_EQ(programs->BeginPass(0), kOk);
    EXPECT_EQ(programs->End(), kOk);
    // The list is read after End, so it also shows that closing a pass without a program does not
    // unset any shader.
    EXPECT_EQ(manager.calls, std::vector<std::string>{"RS 7 1"});

    // Without a manager the device gets them, and its log names the program.
    programs->SetStateManager(nullptr);
    ASSERT_EQ(programs->SetTechnique(programs->GetTechniqueByName("screen")), kOk);
    ASSERT_EQ(programs->Begin(nullptr, kDoNotSaveState), kOk);
    ASSERT_EQ(programs->BeginPass(0), kOk);
    // This must stay a reference: the checks after End read entries that are added to the log
    // later.
    const std::vector<std::string>& log = device->CurrentFrame();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetVertexShader blur"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SetPixelShaderConstantF 0 2"), log.end());
    EXPECT_EQ(programs->End(), kOk);
    EXPECT_EQ(log.back(), "EndTechnique PROGRAM_FX");
    // Third from the end, with the EndPass and EndTechnique markers after it: the shaders are
    // unset before the pass is marked as ended.
    EXPECT_EQ(*(log.end() - 3), "SetPixelShader null");
    programs->Release();
    // One half per name, kept: equal names give equal pointers.
    EXPECT_EQ(VertexShaderNamed("blur"), VertexShaderNamed(std::string("blur")));
    EXPECT_EQ(VertexShaderNamed(""), nullptr);
}

// Walks through the calls in wrong and right order. Each refused call must leave the state as it
// was, or the valid call that follows would fail.
TEST_F(EffectFixture, ProtocolOrderIsEnforced) {
    uint32_t passes = 0;
    EXPECT_EQ(effect->Begin(&passes, kDoNotSaveState), kInvalidCall); // no technique
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName("lowlod")), kOk);
    EXPECT_EQ(effect->BeginPass(0), kInvalidCall); // not begun
    EXPECT_EQ(effect->CommitChanges(), kInvalidCall);
    EXPECT_EQ(effect->EndPass(), kInvalidCall);
    EXPECT_EQ(effect->End(), kInvalidCall);
    EXPECT_EQ(effect->Begin(&passes, 0), kInvalidCall); // saving state is not offered
    ASSERT_EQ(effect->Begin(&passes, kDoNotSaveState), kOk);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(effect->Begin(&passes, kDoNotSaveState), kInvalidCall);
    EXPECT_EQ(effect->SetTechnique(effect->GetTechniqueByName("world")), kInvalidCall);
    // lowlod has passes 0 and 1, so 2 is the first invalid index.
    EXPECT_EQ(effect->BeginPass(2), kInvalidCall);
    ASSERT_EQ(effect->BeginPass(1), kOk);
    EXPECT_EQ(device->RenderState(kRsZEnable), 1u);
    EXPECT_EQ(effect->BeginPass(0), kInvalidCall); // a pass is running
    EXPECT_EQ(effect->End(), kOk);                 // ends the running pass too
    // Ending a technique does not deselect it, so Begin could follow again directly.
    EXPECT_EQ(effect->GetCurrentTechnique(), effect->GetTechniqueByName("lowlod"));
    // Only the last five entries are compared, since the log also holds earlier ones. They show as
    // well that the refused BeginPass calls in between logged nothing.
    std::vector<std::string> tail(device->Log().end() - 5, device->Log().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"BeginTechnique TEST_FX lowlod", "BeginPass 1",
                                              "SetRenderState 7 1", "EndPass", "EndTechnique TEST_FX"}));
}

// Loses the device in the middle of a pass, with one texture in each pool. The order on recovery
// is OnLostDevice, Reset, OnResetDevice, and only then Begin.
TEST_F(EffectFixture, LostDeviceEndsTheTechniqueAndBlocksBeginUntilReset) {
    const float v[4] = {1, 2, 3, 4};
    ASSERT_EQ(effect->SetVector(P("cvColour"), v), kOk);
    ITexture* target = nullptr;
    ITexture* managed = nullptr;
    ASSERT_EQ(base->CreateTexture(4, 4, 1, kUsageRenderTarget, Format::A8R8G8B8, Pool::Default, &target),
              kOk);
    ASSERT_EQ(base->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &managed), kOk);
    ASSERT_EQ(effect->SetTexture(P("DIFFUSE_TEXTURE"), target), kOk);
    ASSERT_EQ(effect->SetTexture(P("OTHER_TEXTURE"), managed), kOk);
    // Gives up the test's references so that the effect holds the remaining ones. The texture in
    // the DEFAULT pool can then disappear when the effect lets go, while the pointers stay usable
    // until that point.
    target->Release();
    managed->Release();
    // Has to be read before OnLostDevice, which destroys the texture.
    const std::string targetLabel = RecordingLabel(target);
    BeginWorld();
    EXPECT_EQ(effect->OnLostDevice(), kOk);
    // The technique ends and the DEFAULT-pool texture is let go, so that the
    // device can be reset.
    std::vector<std::string> tail(device->Log().end() - 3, device->Log().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"EndPass", "EndTechnique TEST_FX", "Release " + targetLabel}));
    EXPECT_EQ(device->LiveCount(Pool::Default), 0u);
    EXPECT_EQ(base->Reset(&pp), kOk);
    IBaseTexture* kept = nullptr;
    EXPECT_EQ(effect->GetTexture(P("OTHER_TEXTURE"), &kept), kOk);
    EXPECT_EQ(kept, managed);
    // GetTexture adds a reference for the caller, which is returned here.
    kept->Release();
    EXPECT_EQ(effect->EndPass(), kInvalidCall);
    uint32_t passes = 0;
    // Resetting the device is not enough; the effect stays blocked until it is told through
    // OnResetDevice.
    EXPECT_EQ(effect->Begin(&passes, kDoNotSaveState), kInvalidCall);
    EXPECT_EQ(effect->OnResetDevice(), kOk);
    // Works without another SetTechnique, because the selection outlives the loss.
    EXPECT_EQ(effect->Begin(&passes, kDoNotSaveState), kOk);
    EXPECT_EQ(effect->End(), kOk);
    float out[4] = {};
    EXPECT_EQ(effect->GetValue(P("cvColour"), out, 16), kOk); // values survive
    EXPECT_EQ(std::memcmp(out, v, 16), 0);
}

// Puts one texture into two parameters, so each must hold its own reference, and then follows the
// counts down as the effect is released.
TEST_F(EffectFixture, TexturesAndManagerAreHeldUntilTheEffectGoes) {
    ITexture* texture = nullptr;
    ASSERT_EQ(base->CreateTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, &texture), kOk);
    ASSERT_EQ(effect->SetTexture(P("DIFFUSE_TEXTURE"), texture), kOk);
    ASSERT_EQ(effect->SetTexture(P("OTHER_TEXTURE"), texture), kOk);
    IBaseTexture* got = nullptr;
    ASSERT_EQ(effect->GetTexture(P("DIFFUSE_TEXTURE"), &got), kOk);
    EXPECT_EQ(got, texture);
    // Without this release the count below would be 3 instead of 2.
    got->Release();
    RecordingStateManager manager;
    effect->SetStateManager(&manager);
    EXPECT_EQ(texture->Release(), 2u); // the effect's two references remain
    EXPECT_EQ(device->LiveCount(Pool::Managed), 1u);
    effect->Release();
    // Keeps the fixture's destructor from releasing the effect a second time.
    effect = nullptr;
    EXPECT_EQ(device->LiveCount(Pool::Managed), 0u);
    EXPECT_EQ(manager.refs, 1u);
}

// Creates its own device instead of using the fixture, and leaves it to each call to supply a good
// or bad argument.
TEST(EffectCreation, RefusesBadInputWithoutTouchingTheOutput) {
    RecordingSystem* system = new RecordingSystem();
    PresentParameters pp;
    IGfxDevice* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &device), kOk);
    // A marker that is compared but not dereferenced. It shows that a failed creation leaves the
    // output alone, where a null start could not tell that from being cleared.
    Effect* effect = reinterpret_cast<Effect*>(0x4);
    std::string errors;
    // The second "a" is a duplicate on the third line of the text, which is the line number the
    // error has to name.
    const char bad[] = "fxmanifest 1\nparam float4 a\nparam float4 a\n";
    EXPECT_EQ(CreateEffect(device, bad, sizeof bad - 1, "BAD_FX", nullptr, &effect, &errors), kInvalidCall);
    EXPECT_EQ(effect, reinterpret_cast<Effect*>(0x4));
    EXPECT_NE(errors.find("BAD_FX: manifest line 3"), std::string::npos) << errors;
    EXPECT_EQ(CreateEffect(nullptr, bad, sizeof bad - 1, "X", nullptr, &effect, &errors), kInvalidCall);
    EXPECT_EQ(CreateEffect(device, nullptr, 0, "X", nullptr, &effect, &errors), kInvalidCall);
    // A pool is optional.
    const char good[] = "fxmanifest 1\n";
    ASSERT_EQ(CreateEffect(device, good, sizeof good - 1, nullptr, nullptr, &effect, &errors), kOk);
    // A null name is accepted and reads back as an empty string.
    EXPECT_STREQ(effect->Name(), "");
    effect->Release();
    device->Release();
    system->Release();
}

} // namespace
} // namespace platform::gfx::fx
