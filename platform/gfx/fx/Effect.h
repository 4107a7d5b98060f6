#pragma once
// The effect runtime: an effect built from a manifest (EffectManifest.h),
// with parameters found by index or name, typed setters, samplers, techniques
// with annotations, and the Begin / BeginPass / CommitChanges / EndPass / End
// protocol whose pass states go through the installed state manager.
//
// A handle is the address of one of the effect's parameter, annotation or
// technique records. Any other non-null pointer is taken as a parameter
// name: it is accepted, never read, and a set through it fails with
// kInvalidCall and changes nothing.
//
// All calls belong to the thread that owns the device.
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/fx/EffectManifest.h"
#include "platform/gfx/fx/EffectStateManager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx::fx {

using Handle = const void*;

// Begin flag: the effect neither saves nor restores device state. It is the
// only mode this runtime offers, so Begin refuses flags without it.
constexpr uint32_t kDoNotSaveState = 0x1;

struct EffectDesc {
    uint32_t parameters = 0; // top-level parameters, samplers included
    uint32_t techniques = 0;
};

struct ParameterDesc {
    const char* name = nullptr;
    ParameterClass cls = ParameterClass::Scalar;
    ParameterType type = ParameterType::Float;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0;
    uint32_t bytes = 0;
};

struct TechniqueDesc {
    const char* name = nullptr;
    uint32_t passes = 0;
    uint32_t annotations = 0;
};

// The pool every effect of the renderer is created with. Effects hold a
// reference to it; no parameter is shared between effects.
class EffectPool {
public:
    uint32_t AddRef();
    uint32_t Release();

private:
    friend Result CreateEffectPool(EffectPool** out);
    EffectPool() = default;
    ~EffectPool() = default;
    uint32_t refs_ = 1;
};

Result CreateEffectPool(EffectPool** out);

class Effect {
public:
    uint32_t AddRef();
    uint32_t Release();

    // The name given at creation (the resource name), for logs.
    const char* Name() const { return name_.c_str(); }

    Result GetDesc(EffectDesc* out) const;
    // Top-level parameters only: `parent` must be null.
    Handle GetParameter(Handle parent, uint32_t index) const;
    Handle GetParameterByName(Handle parent, const char* name) const;
    Result GetParameterDesc(Handle parameter, ParameterDesc* out) const;

    Handle GetTechnique(uint32_t index) const;
    // The first technique of that name (exact, case-sensitive).
    Handle GetTechniqueByName(const char* name) const;
    Result GetTechniqueDesc(Handle technique, TechniqueDesc* out) const;
    // A technique is valid when it has at least one pass.
    Result ValidateTechnique(Handle technique) const;
    Result SetTechnique(Handle technique);
    Handle GetCurrentTechnique() const;

    Handle GetAnnotation(Handle technique, uint32_t index) const;
    Handle GetAnnotationByName(Handle technique, const char* name) const;

    Result Begin(uint32_t* passes, uint32_t flags);
    Result BeginPass(uint32_t pass);
    // Re-applies the states of the running pass whose parameters changed.
    Result CommitChanges();
    Result EndPass();
    Result End();

    // Holds a reference to the manager; null sends states to the device.
    Result SetStateManager(IEffectStateManager* manager);
    IEffectStateManager* GetStateManager() const { return stateManager_; }

    // A lost device ends a running technique and drops the effect's
    // references to DEFAULT-pool textures; Begin is refused until reset.
    Result OnLostDevice();
    Result OnResetDevice();

    // Setters write components from the first one on and fail with
    // kInvalidCall (changing nothing) when the parameter is not numeric or
    // holds fewer components than written. Values are converted to the
    // parameter's type (bool, int or float).
    Result SetBool(Handle parameter, bool value);
    Result SetInt(Handle parameter, int32_t value);
    Result SetFloat(Handle parameter, float value);
    Result SetFloatArray(Handle parameter, const float* values, uint32_t count);
    Result SetVector(Handle parameter, const float* vector4);
    Result SetVectorArray(Handle parameter, const float* vectors4, uint32_t count);
    Result SetMatrix(Handle parameter, const float* matrix16);
    Result SetMatrixArray(Handle parameter, const float* matrices16, uint32_t count);
    // The effect holds a reference to the texture it is given.
    Result SetTexture(Handle parameter, IBaseTexture* texture);
    // Raw bytes, no conversion: the whole value, or a part at a byte offset.
    Result SetValue(Handle parameter, const void* data, uint32_t bytes);
    Result SetRawValue(Handle parameter, const void* data, uint32_t byteOffset, uint32_t bytes);

    // Getters read annotations as well as parameters.
    Result GetBool(Handle parameter, bool* out) const;
    Result GetInt(Handle parameter, int32_t* out) const;
    Result GetFloat(Handle parameter, float* out) const;
    Result GetString(Handle parameter, const char** out) const;
    Result GetValue(Handle parameter, void* out, uint32_t bytes) const;
    // Adds a reference to the texture returned (null when none is set).
    Result GetTexture(Handle parameter, IBaseTexture** out) const;

private:
    friend Result CreateEffect(IGfxDevice* device, const void* data, uint32_t size, const char* name,
                               EffectPool* pool, Effect** out, std::string* errors);

    struct Parameter {
        ManifestParameter m;
        IBaseTexture* texture = nullptr;
        // Changed since the last pass began or committed: when it equals the
        // effect's clean count (so that every parameter is made clean at
        // once by counting on).
        uint32_t changedAt = 0;
    };
    struct PassProgram {
        IVertexShader* vertex = nullptr; // both null: the device's plain program
        IPixelShader* pixel = nullptr;
    };
    struct Technique {
        ManifestTechnique m; // its annotations live in annotations_
        uint32_t firstAnnotation = 0;
        uint32_t annotationCount = 0;
        std::vector<PassProgram> programs; // one per pass
        // The device markers of its begin and of each pass's, made once.
        std::string beginMark;
        std::vector<std::string> passMarks;
    };

    Effect(IGfxDevice* device, EffectPool* pool, const char* name, Manifest&& manifest);
    ~Effect();

    Parameter* FindParameter(Handle handle);
    const Parameter* FindParameter(Handle handle) const;
    const Technique* FindTechnique(Handle handle) const;
    Result WriteComponents(Handle handle, uint32_t count, const float* floats, int32_t intValue, bool isInt);
    Result ApplyState(bool sampler, uint32_t target, const ManifestState& state);
    Result ApplySampler(const Parameter& sampler, bool onlyChanged);
    Result SetProgram(const PassProgram& program);
    // Uploads the constants the pass's program reads (only those whose
    // parameter changed when `onlyChanged`).
    Result UploadConstants(const ManifestPass& pass, bool onlyChanged);
    int32_t StateValue(const ManifestState& state) const;
    bool StateChanged(const ManifestState& state) const;
    void Mark(const char* text);
    bool Changed(const Parameter& p) const { return p.changedAt == cleanCount_; }
    void SetChanged(Parameter& p) const { p.changedAt = cleanCount_; }
    // Every parameter unchanged from here on.
    void MarkAllClean();

    uint32_t refs_ = 1;
    IGfxDevice* device_;
    EffectPool* pool_;
    IEffectStateManager* stateManager_ = nullptr;
    std::string name_;
    std::string endMark_;
    std::vector<Parameter> parameters_;  // fixed after creation: handles point into it
    std::vector<Parameter> annotations_; // every technique's, in technique order
    std::vector<Technique> techniques_;
    const Technique* current_ = nullptr;
    bool begun_ = false;
    int32_t pass_ = -1;
    bool lost_ = false;
    uint32_t cleanCount_ = 1;
    std::vector<float> registers_; // constant upload scratch
};

// Builds an effect from manifest bytes. On failure *out is unchanged and
// `errors`, when given, tells why.
Result CreateEffect(IGfxDevice* device, const void* data, uint32_t size, const char* name, EffectPool* pool,
                    Effect** out, std::string* errors);
// The same from the program's resource table, by resource name.
Result CreateEffectFromResource(IGfxDevice* device, const char* resourceName, EffectPool* pool, Effect** out,
                                std::string* errors);

} // namespace platform::gfx::fx
