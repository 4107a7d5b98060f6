/*
 * Keeps one time-of-day record, refilled from an attribute collection at each update, and the sky
 * dome that goes with it. UpdateTimeOfDay picks the collection, fills the record and passes the
 * colours, the dome's rotation and its reflection texture to the lighting. It also sets the sky
 * style, and a changed style reloads the sky textures, but only once LoadSky has requested them.
 * SetUpSkyTextureReplacement then gives two of the dome models a table that swaps the stock
 * texture names for those of the style.
 */
#include "render/lighting/TimeOfDay.h"

#include "attrib/Database.h"
#include "core/Hash.h"
#include "core/Matrix.h"
#include "game/events/Events.h"
#include "render/lighting/Lighting.h"
#include "render/resources/Models.h"
#include "render/resources/Solids.h"
#include "render/resources/StreamingPacks.h"
#include "render/resources/Textures.h"
#include "world/streaming/Scenery.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace render {

namespace {

constexpr int kRaceFlowState = 6;
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr uint32_t kFrontEndTimeOfDay = Attrib::StringToKey("fe");

// Attribute keys of the record's values.
constexpr uint32_t kPitchKey = 0xB1CE58F1u;
constexpr uint32_t kSecondPitchKey = 0x0D1F88D6u;
constexpr uint32_t kSunColourKey = 0xDAE25361u;
constexpr uint32_t kSunIntensityKey = 0x6083E82Du;
constexpr uint32_t kAmbientColourKey = 0x52194D72u;
constexpr uint32_t kSunMuteKey = 0x066B1A4Cu;
constexpr uint32_t kAmbientMuteKey = 0xF72E50E6u;
constexpr uint32_t kFogColourKey = 0x4CB5C46Bu;
constexpr uint32_t kValuesAKeys[7] = {0x682C4AFCu, 0x87149D83u, 0xEFA7A9B8u, 0xF4AE17B0u,
                                      0x7BE9C950u, 0x593C37CDu, 0x6BC1D046u};
constexpr uint32_t kIntegerValueKey = 0x4EA45DFEu;
constexpr uint32_t kValuesBKeys[3] = {0x3583473Cu, 0x55BE4BF8u, 0x0E388CAAu};
constexpr uint32_t kSpecularColourKey = 0x5855B1E7u;
constexpr uint32_t kValuesCKeys[4] = {0x2260FD07u, 0x9355D0DBu, 0xE89F0123u, 0x8AAB54AFu};
constexpr uint32_t kSkyStyleKey = 0x295014E6u;

TimeOfDayLighting gRecord;
// For this key and the reference key, 0 means none is set, and UpdateTimeOfDay skips that step of
// its choice.
uint32_t gTrackKey = 0;
uint32_t gReferenceKey = 0;
// The value last passed to SetSkyStyle or, while the override is active, the override's; the
// record's skyValue keeps the collection's own.
float gSkyValue = 0.0f;

// Values read from data count only when finite: a damaged collection reads
// as missing.
float ReadFloat(const Attrib::Collection* c, uint32_t key, uint32_t index = 0) {
    const void* p = c->GetAttributePointer(key, index);
    if (p == nullptr) return 0.0f;
    float v;
    std::memcpy(&v, p, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}
uint32_t ReadWord(const Attrib::Collection* c, uint32_t key) {
    const void* p = c->GetAttributePointer(key, 0);
    uint32_t v = 0;
    if (p != nullptr) std::memcpy(&v, p, sizeof v);
    return v;
}
// Copies 16 bytes, so the attribute must hold four floats. Each component is checked alone: a
// non-finite one becomes 0 and the others stay.
void ReadVector(const Attrib::Collection* c, uint32_t key, float out[4]) {
    const void* p = c->GetAttributePointer(key, 0);
    float v[4] = {0, 0, 0, 0};
    if (p != nullptr) std::memcpy(v, p, sizeof v);
    for (int i = 0; i < 4; ++i)
        out[i] = std::isfinite(v[i]) ? v[i] : 0.0f;
}
// Reads a float by its word index in the collection's layout. The class's layout size is checked
// first: word 1 ends at byte 8, so a layout of 4 bytes gives 0.
float LayoutFloat(const Attrib::Collection* c, int word) {
    const void* layout = c->GetLayout();
    const Attrib::Class* cls = c->GetClass();
    if (layout == nullptr || cls == nullptr || cls->GetLayoutSize() < uint32_t(word + 1) * 4) return 0.0f;
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(layout) + word * 4, sizeof v);
    return std::isfinite(v) ? v : 0.0f;
}

// Makes a unit vector from angles in radians, with pitch measured from straight up: pitch 0 gives
// (0, 0, 1) at any heading, and a pitch of 90 degrees with heading 0 gives (1, 0, 0).
void Direction(float out[4], float heading, float pitch) {
    out[0] = std::sin(pitch) * std::cos(heading);
    out[1] = std::sin(pitch) * std::sin(heading);
    out[2] = std::cos(pitch);
    out[3] = 0.0f;
}

// Sky dome state.
eModel gDomes[kSkyDomeModelCount];
// Matrix 0 holds the placement of the domes that are not mirrored, 1 is a copy of it with the z
// term at -1, and 2 belongs to the mirrored dome.
Matrix4 gMatrices[3];
bool gSkyEnabled = true;
uint32_t gLayerStyle = 1, gEnvStyle = 1;
uint32_t gLoadedLayerStyle = 0, gLoadedEnvStyle = 0;
bool gTexturesRequested = false, gTexturesReady = false;
TextureInfo* gEnvMap = nullptr;
char gStock[5][128];
char gReplacement[5][128];
uint32_t gLoadList[10];
eReplacementTextureTable::Entry gTableEntries[10];
eReplacementTextureTable gTable;
bool gTableMade = false;

void BuildNameTable() {
    for (int layer = 1; layer <= 4; ++layer) {
        std::snprintf(gStock[layer - 1], sizeof gStock[0], "SKY_STYLE1_LAYER%d", layer);
        // The style is cut to two digits: style 3 and layer 2 give SKY_STYLE_03_LAYER2, and so
        // does style 103.
        std::snprintf(gReplacement[layer - 1], sizeof gReplacement[0], "SKY_STYLE_%02d_LAYER%d",
                      int(gLayerStyle % 100u), layer);
    }
    std::snprintf(gStock[4], sizeof gStock[0], "GL_SKY_STYLE1ENVMAP_01_D");
    std::snprintf(gReplacement[4], sizeof gReplacement[0], "SKY_STYLE_%02d_ENVMAP", int(gEnvStyle % 100u));
    for (int i = 0; i < 5; ++i)
        gLoadList[2 * i] = gLoadList[2 * i + 1] = StringHash(gReplacement[i]);
}

void OnSkyTexturesLoaded(void*) {
    gTexturesReady = true;
    gEnvMap = GetTextureInfo(StringHash(gReplacement[4]), 0);
}

void RequestSkyTextures() {
    gTexturesRequested = true;
    gEnvMap = nullptr;
    // The names must be built before the load starts, as the load reads gLoadList and the callback
    // looks up gReplacement[4].
    BuildNameTable();
    if (eLoadStreamingTextures(gLoadList, 10, &OnSkyTexturesLoaded, nullptr, 0, -1) == nullptr)
        OnSkyTexturesLoaded(nullptr); // no request free: what is resident is used
}

// Unloads by the hashes still in gLoadList, so it must run before BuildNameTable writes those of a
// new style.
void ReleaseSkyTextures() {
    eUnloadStreamingTextures(gLoadList, 10);
    gTexturesRequested = false;
    gTexturesReady = false;
}

void InitialRecord(TimeOfDayLighting& r) {
    r = TimeOfDayLighting{};
    r.collectionKey = kDefaultTimeOfDay;
    const float up[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 0};
    std::memcpy(r.sunDirection, up, sizeof up);
    std::memcpy(r.secondDirection, up, sizeof up);
    std::memcpy(r.sunColour, white, sizeof white);
    std::memcpy(r.ambientColour, white, sizeof white);
    r.BloomScale() = 1.0f;
}

// Fills the record and the matrices during static initialisation, so both hold usable values
// before the first update. It has to stay below them, because objects in one file are initialised
// in the order of their definitions.
struct InitOnce {
    InitOnce() {
        InitialRecord(gRecord);
        for (Matrix4& m : gMatrices)
            m = Matrix4Identity();
    }
} gInitOnce;

} // namespace

TimeOfDayLighting* GetTimeOfDayLighting() {
    return &gRecord;
}

void ResetTimeOfDayLighting() {
    InitialRecord(gRecord);
    gTrackKey = gReferenceKey = 0;
    gSkyValue = 0.0f;
}

// Only notes the key. The next UpdateTimeOfDay looks it up and falls back to the default
// collection when it finds none; a track key, when set, replaces it.
void SelectTimeOfDay(uint32_t collectionKey) {
    gRecord.collectionKey = collectionKey;
}

void SetTimeOfDayTrackName(const char* name) {
    gTrackKey = name != nullptr && name[0] != '\0' ? Attrib::StringToKey(name) : 0;
}

void SetTimeOfDayReference(uint32_t collectionKey) {
    gReferenceKey = collectionKey;
}

float SkyValue() {
    return gSkyValue;
}

// The weights add up to 1, so greys keep their value. Amount 1 keeps the colour and 0 leaves only
// its grey: (1, 0, 0) at 0.5 has l = 0.2125 and becomes (0.60625, 0.10625, 0.10625).
void DesaturateColour(float out[4], const float c[4], float amount) {
    const float l = 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
    for (int i = 0; i < 3; ++i)
        out[i] = c[i] * amount + l * (1.0f - amount);
    out[3] = 1.0f;
}

// Both angles are in degrees, and nothing moves until the next UpdateTimeOfDay converts and
// applies them.
void SetTimeOfDayOverride(float heading, float pitch, float skyValue) {
    gRecord.overrideHeading = heading;
    gRecord.overridePitch = pitch;
    gRecord.overrideSkyValue = skyValue;
    gRecord.overrideActive = 1;
}

void ClearTimeOfDayOverride() {
    gRecord.overrideActive = 0;
}

void UpdateTimeOfDay() {
    TimeOfDayLighting& r = gRecord;
    // Later finds win: the record's key or the default, then the reference, then the track, and
    // outside the race state the front end's. A key without a collection leaves the earlier choice
    // standing.
    const Attrib::Collection* c = Attrib::FindCollection(kTimeOfDayClass, r.collectionKey);
    if (c == nullptr) c = Attrib::FindCollection(kTimeOfDayClass, kDefaultTimeOfDay);
    if (gReferenceKey != 0)
        if (const Attrib::Collection* ref = Attrib::FindCollection(kTimeOfDayClass, gReferenceKey)) c = ref;
    if (gTrackKey != 0) {
        // Stored even when the track has no collection, and it stays in the record after the track
        // name is cleared.
        r.collectionKey = gTrackKey;
        if (const Attrib::Collection* track = Attrib::FindCollection(kTimeOfDayClass, gTrackKey)) c = track;
    }
    if (EventSys::GetGameFlowState() != kRaceFlowState)
        if (const Attrib::Collection* fe = Attrib::FindCollection(kTimeOfDayClass, kFrontEndTimeOfDay))
            c = fe;
    // Without any time-of-day data the record keeps what it holds.
    if (c == nullptr) return;

    r.skyStyle = ReadWord(c, kSkyStyleKey);
    r.skyValue = LayoutFloat(c, 1);
    // Must come before the override below, because it sets gSkyValue to the collection's value and
    // the override then replaces it.
    SetSkyStyle(r.skyStyle, r.skyStyle, r.skyValue);

    const float h = LayoutFloat(c, 0) * kDegreesToRadians;
    float p = ReadFloat(c, kPitchKey) * kDegreesToRadians;
    const float t = ReadFloat(c, kSecondPitchKey) * kDegreesToRadians;
    if (r.overrideActive) {
        p = r.overridePitch * kDegreesToRadians;
        gSkyValue = r.overrideSkyValue;
    }
    Direction(r.sunDirection, h, p);
    Direction(r.secondDirection, h, t);
    for (int i = 0; i < 3; ++i) {
        r.sunPosition[i] = r.sunDirection[i] * kSkyDistance;
        r.secondPosition[i] = r.secondDirection[i] * kSkyDistance;
    }
    r.sunPosition[3] = 1.0f;
    r.secondPosition[3] = 0.0f;
    // Done after the positions, so sunPosition takes the override's pitch with the collection's
    // heading, while the direction takes both from the override.
    if (r.overrideActive) Direction(r.sunDirection, r.overrideHeading * kDegreesToRadians, p);

    ReadVector(c, kSunColourKey, r.sunColour);
    const float intensity = ReadFloat(c, kSunIntensityKey);
    // Only red, green and blue are scaled, with no upper limit: 0.9 at intensity 2 becomes 1.8.
    // The muted sun colour below is made from this scaled one.
    for (int i = 0; i < 3; ++i)
        r.sunColour[i] *= intensity;
    ReadVector(c, kAmbientColourKey, r.ambientColour);
    DesaturateColour(r.sunColourMuted, r.sunColour, ReadFloat(c, kSunMuteKey));
    DesaturateColour(r.ambientColourMuted, r.ambientColour, ReadFloat(c, kAmbientMuteKey));
    ReadVector(c, kFogColourKey, r.fogColour);
    for (int i = 0; i < 7; ++i)
        r.valuesA[i] = ReadFloat(c, kValuesAKeys[i]);
    r.integerValue = ReadWord(c, kIntegerValueKey);
    for (int i = 0; i < 3; ++i)
        r.valuesB[i] = ReadFloat(c, kValuesBKeys[i]);
    ReadVector(c, kSpecularColourKey, r.specularColour);
    for (int i = 0; i < 4; ++i)
        r.valuesC[i] = ReadFloat(c, kValuesCKeys[i]);

    // What the effects upload as a technique begins.
    EffectWorldColours colours{};
    std::memcpy(colours.sunColour, r.sunColour, sizeof colours.sunColour);
    std::memcpy(colours.ambientColour, r.ambientColour, sizeof colours.ambientColour);
    std::memcpy(colours.specularColour, r.specularColour, sizeof colours.specularColour);
    colours.specularIntensity = r.SpecularIntensity();
    colours.specularPower = r.SpecularPower();
    colours.specularPower2 = r.SpecularPower2();
    SetTimeOfDayColours(colours);
    // The reflection is null until the load has ended and the environment map has a platform
    // texture.
    SetSkyDome(r.SkyDomeRotation(), gTexturesReady && gEnvMap != nullptr && gEnvMap->platform != nullptr
                                        ? gEnvMap->platform->texture
                                        : nullptr);
}

eModel& SkyDomeModel(int which) {
    return gDomes[which];
}

const Matrix4& SkyDomeMatrix(int which) {
    return gMatrices[which];
}

bool& SkyEnabled() {
    return gSkyEnabled;
}

void SetSkyStyle(uint32_t layerStyle, uint32_t envStyle, float value) {
    gSkyValue = value;
    gLayerStyle = layerStyle;
    gEnvStyle = envStyle;
    // UpdateTimeOfDay comes here at each update, so an unchanged style must not reload anything.
    // Before the first request the styles are only noted, and LoadSky picks them up.
    if ((layerStyle == gLoadedLayerStyle && envStyle == gLoadedEnvStyle) || !gTexturesRequested) return;
    ReleaseSkyTextures();
    RequestSkyTextures();
    gLoadedLayerStyle = layerStyle;
    gLoadedEnvStyle = envStyle;
}

void LoadSky() {
    if (!gSkyEnabled) return;
    const uint32_t hashes[kSkyDomeModelCount] = {kSkyDomeHash, StringHash("SKYDOME_ENVMAP_XENON"),
                                                 kSkyDomeMirroredHash};
    for (int i = 0; i < kSkyDomeModelCount; ++i) {
        eModel& dome = gDomes[i];
        // Domes already set up are skipped, and those whose solid is not loaded are passed over,
        // so a later call can complete the set.
        if (dome.solid != nullptr) continue;
        if (eFindSolid(hashes[i], nullptr) == nullptr) continue;
        dome.Init(hashes[i]);
        Matrix4& m = gMatrices[i == kSkyDomeMirrored ? 2 : 0];
        m = Matrix4Identity();
        // The track's scenery may place the dome: it takes that placement,
        // and the scenery no longer draws it itself.
        if (const SceneryInstance* placed = FindSceneryInstanceByModelKey(hashes[i])) {
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    m.m[row][col] = placed->rotation[row][col];
            for (int col = 0; col < 3; ++col)
                m.m[3][col] = placed->position[col];
        }
        if (const SceneryModelInfo* info = FindSceneryModelInfoByModelKey(hashes[i]))
            for (::eModel* model : info->models)
                if (model != nullptr) reinterpret_cast<eModel*>(model)->UnInit();
    }
    gMatrices[1] = gMatrices[0];
    // The term is set, not negated, so whatever a placement's rotation had there is replaced by
    // -1.
    gMatrices[1].m[2][2] = -1.0f;
    gMatrices[2].m[2][2] = -1.0f;
    if (!gTexturesRequested) {
        RequestSkyTextures();
        gLoadedLayerStyle = gLayerStyle;
        gLoadedEnvStyle = gEnvStyle;
    }
}

// Once the textures are released, style changes are only noted again until the next LoadSky
// requests textures.
void UnloadSky() {
    for (eModel& dome : gDomes) {
        if (dome.nameHash != 0 || dome.solid != nullptr) dome.UnInit();
        dome.replacements = nullptr;
    }
    for (Matrix4& m : gMatrices)
        m = Matrix4Identity();
    if (gTexturesRequested) ReleaseSkyTextures();
    gEnvMap = nullptr;
}

bool SkyTexturesReady() {
    return gTexturesReady;
}

bool SkyTexturesRequested() {
    return gTexturesRequested;
}

// Gives the default texture while there is no environment map, whereas UpdateTimeOfDay passes null
// in that case.
TextureInfo* SkyEnvMapTexture() {
    return gEnvMap != nullptr ? gEnvMap : GetDefaultTexture();
}

// The entries are attached once, but their hashes are written at each call, since the replacement
// names follow the style. The names come from the texture request, so LoadSky has to run first.
// The mirrored dome gets no table.
void SetUpSkyTextureReplacement() {
    if (!gTableMade) {
        gTable.Init(gTableEntries, 10);
        gTableMade = true;
    }
    // Each pair fills two consecutive entries, as the load list names each
    // replacement twice.
    for (int i = 0; i < 10; ++i) {
        gTable.SetReplacedHash(i, StringHash(gStock[i / 2]));
        gTable.SetReplacementHash(i, StringHash(gReplacement[i / 2]));
    }
    gTable.Resolve();
    gDomes[kSkyDome].replacements = &gTable;
    gDomes[kSkyDomeEnvMap].replacements = &gTable;
}

// Here and in SkyReplacementName, pairs 0 to 3 are the layers 1 to 4 and pair 4 is the environment
// map; the index is not checked.
const char* SkyStockName(int pair) {
    return gStock[pair];
}

const char* SkyReplacementName(int pair) {
    return gReplacement[pair];
}

void ResetSkyDome() {
    // Comes first because it takes the domes off gTable before the table is released, and unloads
    // the textures by gLoadList before that list is cleared.
    UnloadSky();
    if (gTableMade) gTable.Release();
    gTableMade = false;
    gSkyEnabled = true;
    gLayerStyle = gEnvStyle = 1;
    gLoadedLayerStyle = gLoadedEnvStyle = 0;
    std::memset(gStock, 0, sizeof gStock);
    std::memset(gReplacement, 0, sizeof gReplacement);
    std::memset(gLoadList, 0, sizeof gLoadList);
}

} // namespace render
