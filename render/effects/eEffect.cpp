/*
 * Wraps one runtime shader effect: builds its vertex declaration, loads it, binds its parameters
 * to numbered slots and sorts its techniques by detail. Recreate runs these steps in order, and
 * the constructor goes through it. To draw, Start picks a technique, ends whatever was running and
 * opens a pass that stays open until EndCurrentEffect. One effect at most is running, named by the
 * global CurrentEffect, and it is ended before its runtime effect is released or told of a lost
 * device. The forced names and mode globals are read at each Start, whichever effect it is called
 * on.
 */
#include "render/effects/eEffect.h"

#include "core/Hash.h"
#include "platform/sys/Process.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/lighting/Lighting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fx = platform::gfx::fx;
using platform::gfx::IBaseTexture;
using platform::gfx::VertexElement;

eEffect* CurrentEffect = nullptr;
// Held as a bare pointer that Start reads later, so the text has to stay alive until this is
// cleared or replaced.
const char* ForcedTechniqueName = nullptr;
const char* ForcedSkinnedTechniqueName = nullptr;
int32_t LowLodTechniqueMode = 0;
int32_t DepthOnlyMode = 0;
uint32_t EffectCommandLastValues[6] = {kNoEffectCommandValue, kNoEffectCommandValue, kNoEffectCommandValue,
                                       kNoEffectCommandValue, kNoEffectCommandValue, kNoEffectCommandValue};

namespace {

bool TechniqueErrorShownFlag = false;

constexpr uint32_t kResourceNameSize = 256;
constexpr uint32_t kMessageSize = 512;

// A missing or unreadable annotation counts as 0, so a technique without annotations has shader
// level 0 and shadow detail 0 and passes any limit of 0 or more.
int32_t AnnotationInt(fx::Effect* effect, fx::Handle technique, const char* name) {
    int32_t value = 0;
    if (fx::Handle annotation = effect->GetAnnotationByName(technique, name)) {
        if (platform::gfx::Failed(effect->GetInt(annotation, &value))) value = 0;
    }
    return value;
}

} // namespace

bool TechniqueErrorShown() {
    return TechniqueErrorShownFlag;
}

void ResetTechniqueErrorShown() {
    TechniqueErrorShownFlag = false;
}

void EndCurrentEffect() {
    eEffect* current = CurrentEffect;
    if (!current) return;
    if (current->effect_) {
        current->effect_->EndPass();
        current->effect_->End();
    }
    // Runs after the pass is closed but while CurrentEffect still names this effect, so calling
    // EndCurrentEffect from the hook would recurse.
    current->OnEndTechnique();
    CurrentEffect = nullptr;
}

// --- construction ---

eEffect::eEffect(uint32_t id, uint32_t flags, const EffectParameterTable* table,
                 const EffectDescriptor* descriptor)
    : id_(id), descriptor_(descriptor), parameterTable_(table), flags_(flags) {
    // Slots and the low-LOD index get their empty values before Recreate, because without a device
    // or a loaded effect it never reaches BindParameters or ScanTechniques.
    std::memset(slots_, 0, sizeof(slots_));
    lowLodTechnique_.index = -1;
    Recreate();
    // technique_ is set by ScanTechniques, which runs only with a runtime effect, so effect_ needs
    // no test of its own here.
    if (technique_) {
        effect_->SetTechnique(effect_->GetTechnique(techniqueIndex_));
        fx::TechniqueDesc desc;
        if (platform::gfx::Succeeded(effect_->GetTechniqueDesc(technique_, &desc))) passCount_ = desc.passes;
    }
}

eEffect::~eEffect() {
    // Ends this effect's technique if it is the running one, so CurrentEffect is not left pointing
    // at a destroyed object.
    OnLostDevice();
    if (vertexDeclaration_) vertexDeclaration_->Release();
    vertexDeclaration_ = nullptr;
    if (effect_) effect_->Release();
    effect_ = nullptr;
}

void eEffect::EndIfCurrent() {
    if (CurrentEffect == this) EndCurrentEffect();
}

void eEffect::Recreate() {
    // A running technique of the effect being dropped is ended first, so that
    // CurrentEffect never names a released runtime effect.
    EndIfCurrent();
    if (effect_) effect_->Release();
    effect_ = nullptr;
    technique_ = nullptr;
    techniqueIndex_ = 0;
    passCount_ = 0;
    // Both streams start again at offset 0. This has to precede BuildVertexDeclaration, which adds
    // to these totals; otherwise a second build would continue from the first one's offsets.
    streamOffsets_.assign(2, 0);
    BuildVertexDeclaration();
    CreateRuntimeEffect();
    if (effect_) ScanTechniques();
    // Valid means that some technique passed validation, not that one passed the detail limits.
    valid_ = technique_ != nullptr;
}

void eEffect::BuildVertexDeclaration() {
    if (vertexDeclaration_) vertexDeclaration_->Release();
    vertexDeclaration_ = nullptr;
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device || !descriptor_) return;

    // The extra place is for the end marker, which still fits when the layout uses the full
    // kMaxEffectVertexElements.
    VertexElement elements[kMaxEffectVertexElements + 1];
    uint32_t count = 0;
    for (const EffectVertexElement& e : descriptor_->vertexLayout) {
        if (e.type == kVertexTypeEnd || count == kMaxEffectVertexElements) break;
        platform::gfx::DeclType type;
        platform::gfx::DeclUsage usage;
        uint32_t size = 0;
        if (e.stream < 0 || uint32_t(e.stream) >= streamOffsets_.size() ||
            !TranslateVertexType(e.type, &type, &size) || !TranslateVertexUsage(e.usage, &usage))
            return; // a malformed layout gets no declaration
        // An element starts where its own stream stands: a 12-byte element and then an 8-byte one
        // on stream 0 get offsets 0 and 12 and leave the total at 20, while stream 1 counts
        // separately.
        elements[count++] = {uint16_t(e.stream), uint16_t(streamOffsets_[e.stream]),
                             uint8_t(type),      platform::gfx::kDeclMethodDefault,
                             uint8_t(usage),     uint8_t(e.usageIndex & 0xFF)};
        streamOffsets_[e.stream] += size;
    }
    elements[count] = platform::gfx::kVertexElementEnd;
    device->CreateVertexDeclaration(elements, &vertexDeclaration_);
}

void eEffect::CreateRuntimeEffect() {
    // These six words are shared by all effects, so building one effect resets them for the
    // others, even if the load below fails.
    for (uint32_t& word : EffectCommandLastValues)
        word = kNoEffectCommandValue;
    platform::gfx::IGfxDevice* device = EffectDevice();
    if (!device || !descriptor_) return;
    char name[kResourceNameSize];
    if (!MakeEffectResourceName(descriptor_->resourcePath, name, sizeof(name))) return;
    fx::Effect* created = nullptr;
    const platform::gfx::Result result =
        EffectSourceService::Get().Load(device, name, EffectPool(), &created);
    if (platform::gfx::Failed(result) || !created) return;
    effect_ = created;
    effect_->SetStateManager(&EffectStateManager);
    BindParameters();
    // Starting values have to follow BindParameters, because SetInt ignores a slot that is not
    // bound.
    SetInt(EffectParam::Cull_Mode, 1);
    SetInt(EffectParam::BaseAddressU, 1);
    SetInt(EffectParam::BaseAddressV, 1);
    SetInt(EffectParam::FECOLORWRITEFLAG, 15);
}

void eEffect::BindParameters() {
    // Cleared even if nothing can be bound, so no slot keeps a handle from an earlier binding.
    std::memset(slots_, 0, sizeof(slots_));
    if (!effect_ || !parameterTable_) return;
    fx::EffectDesc desc;
    if (platform::gfx::Failed(effect_->GetDesc(&desc))) return;
    for (uint32_t i = 0; i < desc.parameters; ++i) {
        fx::Handle handle = effect_->GetParameter(nullptr, i);
        fx::ParameterDesc pd;
        if (!handle || platform::gfx::Failed(effect_->GetParameterDesc(handle, &pd))) continue;
        if (!pd.name || !pd.name[0] || pd.type == fx::ParameterType::Sampler) continue;
        const uint32_t hash = StringHash(pd.name);
        const int32_t n = parameterTable_->Find(hash);
        // A parameter whose name is not in the table gets no slot; FindParameterByName can still
        // find it.
        if (n < 0) continue;
        ParameterSlot& slot = slots_[n];
        slot.handle = handle;
        slot.nameHash = hash;
        // A name too long for the slot is cut and still terminated. The table look-up has already
        // used the full name.
        std::snprintf(slot.name, sizeof(slot.name), "%s", pd.name);
    }
}

void eEffect::ScanTechniques() {
    defaultTechnique_ = Technique{};
    lowLodTechnique_ = Technique{};
    acceptedTechniques_.clear();
    rejectedTechniques_.clear();
    fx::EffectDesc desc;
    if (platform::gfx::Failed(effect_->GetDesc(&desc))) return;
    const int32_t shadowOption = EffectShadowDetailLimit();

    std::vector<Technique> gathered;
    bool firstFound = false;
    for (uint32_t i = 0; i < desc.techniques; ++i) {
        fx::Handle handle = effect_->GetTechnique(i);
        if (!handle || platform::gfx::Failed(effect_->ValidateTechnique(handle))) continue;
        if (!firstFound) {
            // The first valid technique, whatever its annotations.
            firstFound = true;
            // Chosen before the shadow limit is applied, so an effect can have a technique_ while
            // its accepted list is empty.
            techniqueIndex_ = i;
            technique_ = handle;
        }
        fx::TechniqueDesc td;
        if (platform::gfx::Failed(effect_->GetTechniqueDesc(handle, &td))) continue;
        Technique record;
        record.name = td.name ? td.name : "";
        record.index = int32_t(i);
        record.shadowDetail = AnnotationInt(effect_, handle, "shadowDetail");
        // Dropped from both lists, so SetDetailLevels cannot bring it back; only another scan can.
        if (record.shadowDetail > shadowOption) continue;
        record.shaderLevel = AnnotationInt(effect_, handle, "shader");
        // Any name beginning with "lowlod" is kept apart from the lists, so Start cannot find it
        // by name. If several match, the last one stays.
        if (record.name.compare(0, 6, "lowlod") == 0)
            lowLodTechnique_ = record;
        else
            gathered.push_back(record);
    }
    acceptedTechniques_ = std::move(gathered);
    if (!acceptedTechniques_.empty()) defaultTechnique_ = acceptedTechniques_.front();
}

// Pools both lists before dividing them again, so raising the limits brings back techniques that
// an earlier call rejected. With limits 2 and 1, a technique of shader level 3 is rejected, and
// one of level 2 with shadow detail 1 is accepted.
void eEffect::SetDetailLevels(int32_t maxShaderLevel, int32_t maxShadowDetail) {
    std::vector<Technique> all = std::move(rejectedTechniques_);
    all.insert(all.end(), acceptedTechniques_.begin(), acceptedTechniques_.end());
    rejectedTechniques_.clear();
    acceptedTechniques_.clear();
    defaultTechnique_.name.clear();
    for (Technique& record : all) {
        // The two depth techniques stay whatever the limits are, and are not taken as the default
        // here.
        if (record.name == "depth" || record.name == "DepthMatrixPalette") {
            acceptedTechniques_.push_back(record);
        } else if (record.shaderLevel > maxShaderLevel || record.shadowDetail > maxShadowDetail) {
            rejectedTechniques_.push_back(record);
        } else {
            acceptedTechniques_.push_back(record);
            // An empty name means no default has been picked yet. The pick precedes the sort:
            // levels 1, 3, 2 in that order with a limit of 2 give the level 1 technique as
            // default, while the accepted list ends up as 2, 1.
            if (defaultTechnique_.name.empty()) defaultTechnique_ = record;
        }
    }
    // Start takes the first record with a matching name, so among techniques of the same name the
    // highest shader level wins. Equal levels keep their order.
    std::stable_sort(acceptedTechniques_.begin(), acceptedTechniques_.end(),
                     [](const Technique& a, const Technique& b) { return a.shaderLevel > b.shaderLevel; });
}

// --- begin / end ---

bool eEffect::HasTechnique(const char* name) const {
    // Looks at accepted techniques alone, so the answer for one name can change after
    // SetDetailLevels.
    if (!name) return false;
    for (const Technique& record : acceptedTechniques_)
        if (record.name == name) return true;
    return false;
}

// A skinned start ignores techniqueName and uses the forced skinned name or a matrix-palette name;
// any other start lets ForcedTechniqueName override the argument.
void eEffect::Start(uint32_t pass, const char* techniqueName, uint32_t flags) {
    const char* name = techniqueName;
    if (flags & kEffectStartSkinned) {
        if (ForcedSkinnedTechniqueName)
            name = ForcedSkinnedTechniqueName;
        else
            name = DepthOnlyMode ? "DepthMatrixPalette" : "MatrixPalette";
    } else if (ForcedTechniqueName) {
        name = ForcedTechniqueName;
    }

    int32_t index = defaultTechnique_.index;
    if (name) {
        const Technique* found = nullptr;
        for (const Technique& record : acceptedTechniques_)
            if (record.name == name) {
                found = &record;
                break;
            }
        // An unknown name is not fatal: index keeps the default technique. The message appears
        // once for all effects, until ResetTechniqueErrorShown.
        if (found) {
            index = found->index;
        } else if (!TechniqueErrorShownFlag) {
            char text[kMessageSize];
            std::snprintf(text, sizeof(text), kTechniqueErrorFormat, name,
                          descriptor_ ? descriptor_->resourcePath : "");
            platform::sys::ShowMessageBox(kTechniqueErrorCaption, text);
            TechniqueErrorShownFlag = true;
        }
    } else if ((LowLodTechniqueMode == 1 || flags != 0) && lowLodTechnique_.index != -1) {
        // Reached only without a name, so the skinned bit is not set here. Any other flag bit
        // selects the low-LOD technique, even when LowLodTechniqueMode is not 1.
        index = lowLodTechnique_.index;
    }

    // Needed even when the same effect is started twice in a row, since its earlier pass is still
    // open.
    EndCurrentEffect();
    // An effect whose runtime effect could not be built draws nothing.
    if (!effect_) return;
    effect_->SetTechnique(index >= 0 ? effect_->GetTechnique(uint32_t(index)) : nullptr);
    CurrentEffect = this;
    // Placed ahead of BeginPass so that the parameters written by the hook are already set when
    // the pass opens.
    OnBeginTechnique();
    if (platform::gfx::IGfxDevice* device = EffectDevice()) device->SetVertexDeclaration(vertexDeclaration_);
    uint32_t passes = 0;
    effect_->Begin(&passes, fx::kDoNotSaveState);
    passCount_ = passes;
    effect_->BeginPass(pass);
}

// --- virtual operations ---

void eEffect::DrawIndexedOverride(uint32_t, int32_t, uint32_t, uint32_t) {}

void eEffect::OnBeginTechnique() {
    const EffectWorldColours* colours = render::TimeOfDayColours();
    // Without colours the parameters keep the values they had.
    if (!colours) return;
    SetVector(EffectParam::cvWorldSunColour, colours->sunColour);
    SetVector(EffectParam::cvWorldAmbientColour, colours->ambientColour);
    const float specular[4] = {colours->specularColour[0], colours->specularColour[1],
                               colours->specularColour[2], colours->specularIntensity};
    SetVector(EffectParam::cvSpecularColour, specular);
    const float power[4] = {colours->specularPower, colours->specularPower2, 0.0f, 0.0f};
    SetVector(EffectParam::cfSpecularPower, power);
}

void eEffect::OnEndTechnique() {}

void eEffect::UpdateTextures() {}

// --- parameters ---

void eEffect::SetFloat(uint32_t n, float value) {
    // A write to an unbound slot is dropped, so a caller can set a parameter without knowing
    // whether this effect uses it. The other setters follow the same rule.
    if (IsBound(n) && effect_) effect_->SetFloat(slots_[n].handle, value);
}

void eEffect::SetInt(uint32_t n, int32_t value) {
    if (IsBound(n) && effect_) effect_->SetInt(slots_[n].handle, value);
}

void eEffect::SetTexture(uint32_t n, IBaseTexture* texture) {
    if (IsBound(n) && effect_) effect_->SetTexture(slots_[n].handle, texture);
}

void eEffect::SetRaw(uint32_t n, const void* data, uint32_t bytes) {
    if (IsBound(n) && effect_ && data) effect_->SetRawValue(slots_[n].handle, data, 0, bytes);
}

void eEffect::SetVector(uint32_t n, const float* vector4) {
    SetRaw(n, vector4, 16);
}

void eEffect::SetVectorArray(uint32_t n, const float* vectors4, uint32_t count) {
    // Four floats, or 16 bytes, for each vector: 3 vectors send 48 bytes.
    SetRaw(n, vectors4, count * 16);
}

void eEffect::SetMatrixArray(uint32_t n, const float* matrices16, uint32_t count) {
    // Sixteen floats, or 64 bytes, for each matrix, sent in the order given: rows and columns are
    // not exchanged as in SetMatrixTransposed.
    SetRaw(n, matrices16, count * 64);
}

// Exchanges rows and columns in a local copy and leaves the caller's matrix alone: the value at
// row 1, column 3 moves from index 7 to index 13.
void eEffect::SetMatrixTransposed(uint32_t n, const float* matrix16) {
    if (!matrix16) return;
    float transposed[16];
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            transposed[column * 4 + row] = matrix16[row * 4 + column];
    SetRaw(n, transposed, sizeof(transposed));
}

void eEffect::CommitChanges() {
    if (effect_) effect_->CommitChanges();
}

// Falls back to the name pointer itself as the handle, so a non-null result does not prove that
// the parameter exists, and in that case the text must live as long as the handle is used.
fx::Handle eEffect::FindParameterByName(const char* name) const {
    if (!effect_ || !name) return name;
    fx::EffectDesc desc;
    if (platform::gfx::Failed(effect_->GetDesc(&desc))) return name;
    for (uint32_t i = 0; i < desc.parameters; ++i) {
        fx::Handle handle = effect_->GetParameter(nullptr, i);
        fx::ParameterDesc pd;
        if (handle && platform::gfx::Succeeded(effect_->GetParameterDesc(handle, &pd)) && pd.name &&
            std::strcmp(pd.name, name) == 0)
            return handle;
    }
    return name;
}

// Adds up the sizes of the entries ahead of the first one with this usage: after a 12-byte and an
// 8-byte entry the answer is 20. Gives -1 when the usage is absent or an earlier type cannot be
// translated.
int32_t eEffect::GetVertexElementOffset(int32_t usageCode) const {
    if (!descriptor_) return -1;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < kMaxEffectVertexElements; ++i) {
        const EffectVertexElement& e = descriptor_->vertexLayout[i];
        if (e.type == kVertexTypeEnd) break;
        if (e.usage == usageCode) return int32_t(offset);
        platform::gfx::DeclType type;
        uint32_t size = 0;
        if (!TranslateVertexType(e.type, &type, &size)) return -1;
        offset += size;
    }
    return -1;
}

// --- device loss ---

void eEffect::OnLostDevice() {
    // The open pass has to be closed before the runtime effect is told of the loss.
    EndIfCurrent();
    if (effect_) effect_->OnLostDevice();
}

void eEffect::OnResetDevice() {
    if (!effect_) return;
    effect_->OnResetDevice();
    // Fetches the handles again after the reset, so the slots do not rely on those from before it.
    BindParameters();
}
