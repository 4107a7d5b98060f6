/*
 * Runs effects built from a parsed manifest: it stores parameter values, and turns the states,
 * samplers, programs and constants of a pass into calls on the installed state manager or, without
 * one, on the device. Creation parses the bytes, then lays parameters, annotations and techniques
 * out in vectors whose record addresses serve as handles. Setters convert and store a value and
 * stamp its parameter as changed, and nothing reaches the device until a pass runs. SetTechnique
 * comes before Begin. BeginPass then applies the whole pass, CommitChanges sends what was stamped
 * since, and EndPass and End close the sequence. The clean count shared by the setters and the
 * pass calls decides what counts as changed.
 */
#include "platform/gfx/fx/Effect.h"

#include "platform/gfx/ShaderProgram.h"
#include "platform/res/Resources.h"

#include <climits>
#include <cstring>
#include <functional>

namespace platform::gfx::fx {
namespace {

// Whether `p` is the address of one of the `count` records starting at `base`.
template <typename T> bool Points(const void* p, const T* base, size_t count) {
    if (count == 0) return false;
    // Built-in < between pointers into unrelated objects has no specified result, while std::less
    // gives a total order, and `p` may be any pointer a caller passes as a handle.
    std::less<const void*> less;
    const void* end = base + count;
    if (less(p, base) || !less(p, end)) return false;
    // An address inside the array but not at the start of a record is refused here. With 40-byte
    // records, offset 80 is record 2, while offset 84 leaves a remainder of 4 and fails.
    auto offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(base);
    return offset % sizeof(T) == 0;
}

// Truncation toward zero, saturated at the int range; NaN gives 0.
int32_t FloatToInt(float f) {
    // NaN is the one value that differs from itself.
    if (!(f == f)) return 0;
    // Converting an out-of-range float to int is undefined, so both ends are cut off before the
    // cast. INT32_MAX has no exact float form, hence the test against 2^31: 3e9 gives INT32_MAX,
    // and -2.7 reaches the cast and gives -2.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The types whose value bytes are read and written as 4-byte components. The setters and getters
// check this before touching `value`, since the other types carry a texture, text or sampler data
// instead.
bool IsNumeric(ParameterType type) {
    return type == ParameterType::Bool || type == ParameterType::Int || type == ParameterType::Float;
}

// Component i of a numeric value, read in the given form.
int32_t ReadInt(const ManifestParameter& p, size_t i) {
    if (p.type == ParameterType::Float) {
        float f;
        std::memcpy(&f, &p.value[i * 4], 4);
        return FloatToInt(f);
    }
    int32_t v;
    std::memcpy(&v, &p.value[i * 4], 4);
    // SetRawValue can leave any bits in a Bool, so it is normalized on reading: a stored 7 reads
    // as 1.
    return p.type == ParameterType::Bool ? (v != 0 ? 1 : 0) : v;
}

// Floats come back bit for bit. Bool and Int go through ReadInt, and integers beyond 2^24 may
// round: 16777217 becomes 16777216.
float ReadFloat(const ManifestParameter& p, size_t i) {
    if (p.type == ParameterType::Float) {
        float f;
        std::memcpy(&f, &p.value[i * 4], 4);
        return f;
    }
    return static_cast<float>(ReadInt(p, i));
}

} // namespace

// The count starts at 1 for the creator, and each effect made with the pool adds one for its
// lifetime.
uint32_t EffectPool::AddRef() {
    return ++refs_;
}

uint32_t EffectPool::Release() {
    // The count is copied to a local because refs_ no longer exists once the object has deleted
    // itself.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

Result CreateEffectPool(EffectPool** out) {
    if (out == nullptr) return kInvalidCall;
    *out = new EffectPool();
    return kOk;
}

// The marker text reads name_, which works because name_ is declared before endMark_ and members
// are initialized in declaration order. The device must not be null, which CreateEffect checks
// beforehand.
Effect::Effect(IGfxDevice* device, EffectPool* pool, const char* name, Manifest&& manifest)
    : device_(device), pool_(pool), name_(name ? name : ""), endMark_("EndTechnique " + name_) {
    device_->AddRef();
    if (pool_) pool_->AddRef();
    parameters_.reserve(manifest.parameters.size());
    for (ManifestParameter& p : manifest.parameters)
        parameters_.push_back(Parameter{std::move(p)});
    // Annotations of all techniques share one vector, so their total is counted first and the
    // storage allocated once.
    size_t annotations = 0;
    for (const ManifestTechnique& t : manifest.techniques)
        annotations += t.annotations.size();
    annotations_.reserve(annotations);
    techniques_.reserve(manifest.techniques.size());
    for (ManifestTechnique& t : manifest.techniques) {
        Technique technique;
        // A technique finds its annotations as a range in the shared vector. If the first has 2
        // and the second 3, their ranges start at 0 and 2.
        technique.firstAnnotation = uint32_t(annotations_.size());
        technique.annotationCount = uint32_t(t.annotations.size());
        for (ManifestParameter& a : t.annotations)
            annotations_.push_back(Parameter{std::move(a)});
        // The records have been moved from, so they are dropped before the technique itself is
        // moved. From here annotationCount, not m.annotations, gives the number.
        t.annotations.clear();
        for (const ManifestPass& pass : t.passes) {
            // One program name selects both halves. An empty name yields two null pointers, which
            // is how a pass without a program is stored.
            technique.programs.push_back({VertexShaderNamed(pass.program), PixelShaderNamed(pass.program)});
            technique.passMarks.push_back("BeginPass " + std::to_string(technique.passMarks.size()));
        }
        technique.beginMark = "BeginTechnique " + name_ + " " + t.name;
        // This has to come last, because the lines above still read the name and passes of `t`.
        technique.m = std::move(t);
        techniques_.push_back(std::move(technique));
    }
}

Effect::~Effect() {
    // Only parameters can own a texture reference, since SetTexture refuses annotation handles, so
    // annotations_ needs no such loop.
    for (Parameter& p : parameters_) {
        if (p.texture) p.texture->Release();
    }
    if (stateManager_) stateManager_->Release();
    if (pool_) pool_->Release();
    device_->Release();
}

uint32_t Effect::AddRef() {
    return ++refs_;
}

uint32_t Effect::Release() {
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

Effect::Parameter* Effect::FindParameter(Handle handle) {
    return const_cast<Parameter*>(static_cast<const Effect*>(this)->FindParameter(handle));
}

// Resolves a handle purely by its address, without reading what it points to, so an unknown
// pointer simply gives null. Annotations are found too. The getters rely on that, while the
// setters add a check of their own to keep annotations read-only.
const Effect::Parameter* Effect::FindParameter(Handle handle) const {
    if (handle == nullptr) return nullptr;
    if (Points(handle, parameters_.data(), parameters_.size())) return static_cast<const Parameter*>(handle);
    if (Points(handle, annotations_.data(), annotations_.size()))
        return static_cast<const Parameter*>(handle);
    return nullptr;
}

const Effect::Technique* Effect::FindTechnique(Handle handle) const {
    if (handle == nullptr || !Points(handle, techniques_.data(), techniques_.size())) return nullptr;
    return static_cast<const Technique*>(handle);
}

Result Effect::GetDesc(EffectDesc* out) const {
    if (out == nullptr) return kInvalidCall;
    out->parameters = uint32_t(parameters_.size());
    out->techniques = uint32_t(techniques_.size());
    return kOk;
}

Handle Effect::GetParameter(Handle parent, uint32_t index) const {
    // The returned address stays valid for the life of the effect because parameters_ does not
    // change size after construction.
    if (parent != nullptr || index >= parameters_.size()) return nullptr;
    return &parameters_[index];
}

// A linear, case-sensitive search in which the first match wins. Callers that set a parameter
// often can keep the handle instead of searching again.
Handle Effect::GetParameterByName(Handle parent, const char* name) const {
    if (parent != nullptr || name == nullptr) return nullptr;
    for (const Parameter& p : parameters_) {
        if (p.m.name == name) return &p;
    }
    return nullptr;
}

Result Effect::GetParameterDesc(Handle parameter, ParameterDesc* out) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr) return kInvalidCall;
    // The pointer refers to the effect's own string, so it must not be used after the effect is
    // destroyed.
    out->name = p->m.name.c_str();
    out->cls = p->m.cls;
    out->type = p->m.type;
    out->rows = p->m.rows;
    out->columns = p->m.columns;
    out->elements = p->m.elements;
    out->bytes = uint32_t(p->m.value.size());
    return kOk;
}

Handle Effect::GetTechnique(uint32_t index) const {
    return index < techniques_.size() ? &techniques_[index] : nullptr;
}

Handle Effect::GetTechniqueByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const Technique& t : techniques_) {
        if (t.m.name == name) return &t;
    }
    return nullptr;
}

Result Effect::GetTechniqueDesc(Handle technique, TechniqueDesc* out) const {
    const Technique* t = FindTechnique(technique);
    if (t == nullptr || out == nullptr) return kInvalidCall;
    out->name = t->m.name.c_str();
    out->passes = uint32_t(t->m.passes.size());
    out->annotations = t->annotationCount;
    return kOk;
}

Result Effect::ValidateTechnique(Handle technique) const {
    const Technique* t = FindTechnique(technique);
    if (t == nullptr || t->m.passes.empty()) return kInvalidCall;
    return kOk;
}

Result Effect::SetTechnique(Handle technique) {
    const Technique* t = FindTechnique(technique);
    // Changing technique between Begin and End is refused because the pass calls index passes,
    // programs and marks through current_. A failed call keeps the earlier choice.
    if (t == nullptr || begun_) return kInvalidCall;
    current_ = t;
    return kOk;
}

Handle Effect::GetCurrentTechnique() const {
    return current_;
}

Handle Effect::GetAnnotation(Handle technique, uint32_t index) const {
    const Technique* t = FindTechnique(technique);
    // The index is relative to the technique and must be checked against its own count: the vector
    // goes on with the next technique's annotations, so a bound on the vector size would let those
    // through.
    if (t == nullptr || index >= t->annotationCount) return nullptr;
    return &annotations_[t->firstAnnotation + index];
}

Handle Effect::GetAnnotationByName(Handle technique, const char* name) const {
    const Technique* t = FindTechnique(technique);
    if (t == nullptr || name == nullptr) return nullptr;
    for (uint32_t i = 0; i < t->annotationCount; ++i) {
        const Parameter& a = annotations_[t->firstAnnotation + i];
        if (a.m.name == name) return &a;
    }
    return nullptr;
}

void Effect::Mark(const char* text) {
    device_->SetMarker(text);
}

// A negative parameter index marks a state with a fixed value. Otherwise the first component of
// the parameter is read as an integer, so a Float holding 2.9 gives 2.
int32_t Effect::StateValue(const ManifestState& state) const {
    if (state.parameter < 0) return state.constant;
    return ReadInt(parameters_[size_t(state.parameter)].m, 0);
}

// Fixed values never count as changed, so CommitChanges leaves them as BeginPass set them.
bool Effect::StateChanged(const ManifestState& state) const {
    return state.parameter >= 0 && Changed(parameters_[size_t(state.parameter)]);
}

// Sends one state to the manager if there is one, else to the device. `target` is the sampler
// register and is ignored for render states. Negative values keep their bit pattern in the cast,
// so -1 becomes 0xFFFFFFFF.
Result Effect::ApplyState(bool sampler, uint32_t target, const ManifestState& state) {
    uint32_t value = static_cast<uint32_t>(StateValue(state));
    if (sampler) {
        return stateManager_ ? stateManager_->SetSamplerState(target, state.state, value)
                             : device_->SetSamplerState(target, state.state, value);
    }
    return stateManager_ ? stateManager_->SetRenderState(state.state, value)
                         : device_->SetRenderState(state.state, value);
}

// Applies a sampler's states and then its texture, to the same register. The two are tested
// separately: a new texture on an otherwise unchanged sampler costs one SetTexture call and no
// state calls. A failure does not stop the rest, and the first one is returned.
Result Effect::ApplySampler(const Parameter& sampler, bool onlyChanged) {
    Result first = kOk;
    uint32_t reg = sampler.m.samplerRegister;
    for (const ManifestState& s : sampler.m.samplerStates) {
        if (onlyChanged && !StateChanged(s)) continue;
        Result r = ApplyState(true, reg, s);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    const Parameter& texture = parameters_[size_t(sampler.m.textureParameter)];
    if (!onlyChanged || Changed(texture)) {
        Result r = stateManager_ ? stateManager_->SetTexture(reg, texture.texture)
                                 : device_->SetTexture(reg, texture.texture);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    return first;
}

// Both halves are set even if the first call fails, and the vertex result takes precedence when
// both do.
Result Effect::SetProgram(const PassProgram& program) {
    Result v = stateManager_ ? stateManager_->SetVertexShader(program.vertex)
                             : device_->SetVertexShader(program.vertex);
    Result p =
        stateManager_ ? stateManager_->SetPixelShader(program.pixel) : device_->SetPixelShader(program.pixel);
    return Failed(v) ? v : p;
}

Result Effect::UploadConstants(const ManifestPass& pass, bool onlyChanged) {
    Result first = kOk;
    for (const ManifestConstant& c : pass.constants) {
        const Parameter& parameter = parameters_[c.parameter];
        if (onlyChanged && !Changed(parameter)) continue;
        const ManifestParameter& p = parameter.m;
        // Each register takes one row of `columns` components, the rest 0.
        if (p.type == ParameterType::Float && p.columns == 4 && p.value.size() >= size_t(c.registers) * 16) {
            // Rows of four floats are the registers as they stand (matrices
            // and vectors, nearly every constant): one copy.
            registers_.resize(size_t(c.registers) * 4);
            std::memcpy(registers_.data(), p.value.data(), size_t(c.registers) * 16);
        } else {
            // The scratch buffer still holds the previous constant, so it is zeroed before the
            // partial rows go in. With 3 columns and 2 registers, components 0 to 5 become (v0,
            // v1, v2, 0) and (v3, v4, v5, 0). Bool and Int components are converted to float on
            // the way.
            registers_.assign(size_t(c.registers) * 4, 0.0f);
            for (uint32_t r = 0; r < c.registers; ++r) {
                for (uint32_t k = 0; k < p.columns; ++k)
                    registers_[size_t(r) * 4 + k] = ReadFloat(p, size_t(r) * p.columns + k);
            }
        }
        Result result;
        if (c.pixel) {
            result = stateManager_
                         ? stateManager_->SetPixelShaderConstantF(c.reg, registers_.data(), c.registers)
                         : device_->SetPixelShaderConstantF(c.reg, registers_.data(), c.registers);
        } else {
            result = stateManager_
                         ? stateManager_->SetVertexShaderConstantF(c.reg, registers_.data(), c.registers)
                         : device_->SetVertexShaderConstantF(c.reg, registers_.data(), c.registers);
        }
        if (Failed(result) && Succeeded(first)) first = result;
    }
    return first;
}

Result Effect::Begin(uint32_t* passes, uint32_t flags) {
    // Needs a chosen technique, no sequence already running and a device that is not lost.
    if (current_ == nullptr || begun_ || lost_ || (flags & kDoNotSaveState) == 0) return kInvalidCall;
    begun_ = true;
    // -1 means that no pass is open. BeginPass requires it, and CommitChanges and EndPass require
    // the opposite.
    pass_ = -1;
    if (passes) *passes = uint32_t(current_->m.passes.size());
    Mark(current_->beginMark.c_str());
    return kOk;
}

// Applies everything the pass names, changed or not, because other drawing may have altered the
// device since. Failures are collected rather than ending the work, and the first is returned.
Result Effect::BeginPass(uint32_t pass) {
    if (!begun_ || pass_ >= 0 || pass >= current_->m.passes.size()) return kInvalidCall;
    // The pass counts as open from here even if a state below fails, so EndPass or End is still
    // needed to close it.
    pass_ = int32_t(pass);
    Mark(current_->passMarks[pass].c_str());
    const ManifestPass& p = current_->m.passes[pass];
    Result first = kOk;
    for (const ManifestState& s : p.renderStates) {
        Result r = ApplyState(false, 0, s);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    for (uint32_t index : p.samplers) {
        Result r = ApplySampler(parameters_[index], false);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    // A pass without a program leaves the bound shaders and their constants alone.
    if (!p.program.empty()) {
        Result r = SetProgram(current_->programs[pass]);
        if (Failed(r) && Succeeded(first)) first = r;
        r = UploadConstants(p, false);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    // All values this pass uses have just been sent, so a CommitChanges right after it finds no
    // changed parameter.
    MarkAllClean();
    return first;
}

void Effect::MarkAllClean() {
    // Raising the count makes every stamp stale at once, without visiting the parameters. A setter
    // at count 5 stamps 5 and the parameter is changed; after this step the count is 6 and the
    // stamp no longer matches.
    if (++cleanCount_ == 0) {
        // After four billion passes the count starts again from a clean slate.
        for (Parameter& parameter : parameters_)
            parameter.changedAt = 0;
        // The stamps were just set to 0, so the count must be something else or every parameter
        // would read as changed.
        cleanCount_ = 1;
    }
}

// Meant for parameter changes between draws of one pass. It uses the same helpers as BeginPass but
// skips whatever has no fresh stamp, and does not bind the program again.
Result Effect::CommitChanges() {
    if (!begun_ || pass_ < 0) return kInvalidCall;
    const ManifestPass& p = current_->m.passes[size_t(pass_)];
    Result first = kOk;
    for (const ManifestState& s : p.renderStates) {
        if (!StateChanged(s)) continue;
        Result r = ApplyState(false, 0, s);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    for (uint32_t index : p.samplers) {
        // The sampler is visited each time because ApplySampler itself tests its states and
        // texture for changes.
        Result r = ApplySampler(parameters_[index], true);
        if (Failed(r) && Succeeded(first)) first = r;
    }
    Result r = UploadConstants(p, true);
    if (Failed(r) && Succeeded(first)) first = r;
    MarkAllClean();
    return first;
}

Result Effect::EndPass() {
    if (!begun_ || pass_ < 0) return kInvalidCall;
    // A pass with a program of its own leaves the plain one bound, so that
    // draws outside effects keep drawing as before.
    if (!current_->m.passes[size_t(pass_)].program.empty()) SetProgram(PassProgram{});
    // Reset only after the program test above, which uses pass_ as an index. Render states,
    // samplers and textures stay as the pass left them.
    pass_ = -1;
    Mark("EndPass");
    return kOk;
}

Result Effect::End() {
    if (!begun_) return kInvalidCall;
    // Closes a pass left open, so that its program is unbound and its marker comes before the
    // technique's end marker.
    if (pass_ >= 0) EndPass();
    begun_ = false;
    Mark(endMark_.c_str());
    return kOk;
}

Result Effect::SetStateManager(IEffectStateManager* manager) {
    // The new reference is taken before the old one is dropped. In the other order, installing the
    // same manager again could destroy it if the effect held the last reference.
    if (manager) manager->AddRef();
    if (stateManager_) stateManager_->Release();
    stateManager_ = manager;
    return kOk;
}

Result Effect::OnLostDevice() {
    // Must come first, while the sequence is still open, so that the plain program is put back and
    // the end markers are written.
    if (begun_) End();
    // DEFAULT-pool textures must all be released before the device can be
    // reset; their contents are gone anyway, and the renderer binds again.
    for (Parameter& p : parameters_) {
        // Textures in other pools stay bound to their parameters across the reset.
        if (p.texture && p.texture->GetPool() == Pool::Default) {
            p.texture->Release();
            p.texture = nullptr;
            SetChanged(p);
        }
    }
    lost_ = true;
    return kOk;
}

Result Effect::OnResetDevice() {
    // Only lifts the ban on Begin. Parameters whose textures were dropped stay null until
    // SetTexture is called again.
    lost_ = false;
    return kOk;
}

// The common path of the typed setters: `floats` supplies one value per component, or, with
// `isInt`, intValue goes into each of them. All checks come before the first write, so a refused
// call leaves the value and its stamp untouched.
Result Effect::WriteComponents(Handle handle, uint32_t count, const float* floats, int32_t intValue,
                               bool isInt) {
    Parameter* p = FindParameter(handle);
    // Annotations are read-only; names used as handles change nothing.
    if (p == nullptr || !Points(handle, parameters_.data(), parameters_.size())) return kInvalidCall;
    // The count is widened before multiplying, because in 32 bits 0x40000001 * 4 wraps to 4 and
    // would pass as one component.
    if (!IsNumeric(p->m.type) || count == 0 || size_t(count) * 4 > p->m.value.size()) return kInvalidCall;
    if (!isInt && floats == nullptr) return kInvalidCall;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* slot = &p->m.value[size_t(i) * 4];
        if (p->m.type == ParameterType::Float) {
            float f = isInt ? static_cast<float>(intValue) : floats[i];
            std::memcpy(slot, &f, 4);
        } else {
            // A float is truncated before it is reduced to a Bool, so 0.5 stores 0 and 1.5 stores
            // 1.
            int32_t v = isInt ? intValue : FloatToInt(floats[i]);
            if (p->m.type == ParameterType::Bool) v = v != 0 ? 1 : 0;
            std::memcpy(slot, &v, 4);
        }
    }
    SetChanged(*p);
    return kOk;
}

Result Effect::SetBool(Handle parameter, bool value) {
    return WriteComponents(parameter, 1, nullptr, value ? 1 : 0, true);
}

Result Effect::SetInt(Handle parameter, int32_t value) {
    return WriteComponents(parameter, 1, nullptr, value, true);
}

Result Effect::SetFloat(Handle parameter, float value) {
    return WriteComponents(parameter, 1, &value, 0, false);
}

Result Effect::SetFloatArray(Handle parameter, const float* values, uint32_t count) {
    return WriteComponents(parameter, count, values, 0, false);
}

// Reads four floats and needs room for all of them: a three-component parameter has 12 bytes, less
// than the 16 required, so the call fails and writes nothing.
Result Effect::SetVector(Handle parameter, const float* vector4) {
    return WriteComponents(parameter, 4, vector4, 0, false);
}

Result Effect::SetVectorArray(Handle parameter, const float* vectors4, uint32_t count) {
    // The limit is tested before the 32-bit product is formed. A count of 0x40000001 would
    // otherwise wrap to 4 components and write a single vector.
    if (count > kManifestMaxElements) return kInvalidCall;
    return WriteComponents(parameter, count * 4, vectors4, 0, false);
}

Result Effect::SetMatrix(Handle parameter, const float* matrix16) {
    return WriteComponents(parameter, 16, matrix16, 0, false);
}

Result Effect::SetMatrixArray(Handle parameter, const float* matrices16, uint32_t count) {
    // The same guard for sixteen components: 0x10000001 * 16 would wrap to 16 and pass for one
    // matrix.
    if (count > kManifestMaxElements) return kInvalidCall;
    return WriteComponents(parameter, count * 16, matrices16, 0, false);
}

Result Effect::SetTexture(Handle parameter, IBaseTexture* texture) {
    Parameter* p = FindParameter(parameter);
    if (p == nullptr || !Points(parameter, parameters_.data(), parameters_.size()) ||
        p->m.type != ParameterType::Texture) {
        return kInvalidCall;
    }
    // Taking the new reference first keeps the texture alive when it is the one already set.
    if (texture) texture->AddRef();
    if (p->texture) p->texture->Release();
    p->texture = texture;
    SetChanged(*p);
    return kOk;
}

Result Effect::SetValue(Handle parameter, const void* data, uint32_t bytes) {
    return SetRawValue(parameter, data, 0, bytes);
}

// Copies bytes without regard to component borders or type, then marks the whole parameter
// changed. Later reads interpret the bytes by the parameter's own type.
Result Effect::SetRawValue(Handle parameter, const void* data, uint32_t byteOffset, uint32_t bytes) {
    Parameter* p = FindParameter(parameter);
    if (p == nullptr || !Points(parameter, parameters_.data(), parameters_.size())) return kInvalidCall;
    if (!IsNumeric(p->m.type) || data == nullptr || bytes == 0) return kInvalidCall;
    size_t size = p->m.value.size();
    // The offset is tested first so that the subtraction cannot wrap below zero. For a 64-byte
    // value, offset 48 leaves room for at most 16 bytes.
    if (byteOffset > size || bytes > size - byteOffset) return kInvalidCall;
    std::memcpy(&p->m.value[byteOffset], data, bytes);
    SetChanged(*p);
    return kOk;
}

// Goes through the integer reading, so a Float of 0.5 truncates to 0 and gives false.
Result Effect::GetBool(Handle parameter, bool* out) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr || !IsNumeric(p->m.type)) return kInvalidCall;
    *out = ReadInt(p->m, 0) != 0;
    return kOk;
}

Result Effect::GetInt(Handle parameter, int32_t* out) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr || !IsNumeric(p->m.type)) return kInvalidCall;
    *out = ReadInt(p->m, 0);
    return kOk;
}

Result Effect::GetFloat(Handle parameter, float* out) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr || !IsNumeric(p->m.type)) return kInvalidCall;
    *out = ReadFloat(p->m, 0);
    return kOk;
}

// The text returned belongs to the effect and must not be freed or kept beyond its life.
Result Effect::GetString(Handle parameter, const char** out) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr || p->m.type != ParameterType::String) return kInvalidCall;
    *out = p->m.text.c_str();
    return kOk;
}

// Copies the first `bytes` bytes as stored, without conversion. Asking for fewer than the value
// holds is allowed, asking for more fails.
Result Effect::GetValue(Handle parameter, void* out, uint32_t bytes) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr || !IsNumeric(p->m.type) || bytes > p->m.value.size())
        return kInvalidCall;
    std::memcpy(out, p->m.value.data(), bytes);
    return kOk;
}

Result Effect::GetTexture(Handle parameter, IBaseTexture** out) const {
    const Parameter* p = FindParameter(parameter);
    if (p == nullptr || out == nullptr || p->m.type != ParameterType::Texture) return kInvalidCall;
    // The caller receives a reference of its own and must release it.
    if (p->texture) p->texture->AddRef();
    *out = p->texture;
    return kOk;
}

// Parses first and constructs only on success, so no reference to the device or pool is taken for
// a bad manifest. The new effect starts with one reference, which belongs to the caller.
Result CreateEffect(IGfxDevice* device, const void* data, uint32_t size, const char* name, EffectPool* pool,
                    Effect** out, std::string* errors) {
    if (device == nullptr || out == nullptr) {
        if (errors) *errors = "effect creation without a device or an output";
        return kInvalidCall;
    }
    Manifest manifest;
    std::string error;
    if (!ParseManifest(data, size, &manifest, &error)) {
        if (errors) *errors = std::string(name ? name : "effect") + ": " + error;
        return kInvalidCall;
    }
    *out = new Effect(device, pool, name, std::move(manifest));
    return kOk;
}

Result CreateEffectFromResource(IGfxDevice* device, const char* resourceName, EffectPool* pool, Effect** out,
                                std::string* errors) {
    const res::Resource* resource = res::FindResource(resourceName);
    if (resource == nullptr) {
        // A null name is replaced by text because appending a null char pointer to a std::string
        // is undefined.
        if (errors) *errors = std::string("no resource named ") + (resourceName ? resourceName : "(null)");
        return kInvalidCall;
    }
    // The name from the resource table, not the caller's string, becomes the effect's name in
    // markers and parse errors.
    return CreateEffect(device, resource->data, resource->size, resource->name, pool, out, errors);
}

} // namespace platform::gfx::fx
