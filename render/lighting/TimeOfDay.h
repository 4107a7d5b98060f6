#pragma once
// The time of day: one global lighting record rebuilt once a frame from a
// collection of the time-of-day attribute class (sun and second-light
// directions, sun, ambient, fog and specular colours, scalar lighting
// values), and the sky dome it styles: the dome's three models, their
// matrices, and the sky textures of the chosen style swapped in for the
// dome's stock ones.
#include "core/Matrix.h"

#include <cstdint>

struct TextureInfo;

namespace render {

struct eModel;

constexpr uint32_t kTimeOfDayClass = 0x51C0E631u;
constexpr uint32_t kDefaultTimeOfDay = 0xEEC2271Au; // "default"

// The record, fields in their stored order. Where a reader knows a scalar
// by its meaning the field says it: valuesA[0] is the bloom scale, valuesB
// holds specular intensity, power and second power, valuesC[2] the sky dome's
// turn (degrees), integerValue the identity word the environment refresh
// compares. The light opposite the sun takes the ambient colour.
struct TimeOfDayLighting {
    uint32_t collectionKey;
    float sunDirection[4];
    float secondDirection[4];
    float sunPosition[4];
    float secondPosition[4];
    float sunColour[4];
    float ambientColour[4];
    float sunColourMuted[4];
    float ambientColourMuted[4];
    float fogColour[4];
    float valuesA[7];
    uint8_t overrideActive;
    float overrideHeading, overridePitch, overrideSkyValue;
    uint32_t integerValue;
    float skyValue;
    float valuesB[3];
    float specularColour[4];
    float valuesC[4];
    uint32_t skyStyle;

    float& BloomScale() { return valuesA[0]; }
    float BloomScale() const { return valuesA[0]; }
    const float* OppositeColour() const { return ambientColour; }
    float SpecularIntensity() const { return valuesB[0]; }
    float SpecularPower() const { return valuesB[1]; }
    float SpecularPower2() const { return valuesB[2]; }
    float SkyDomeRotation() const { return valuesC[2]; }
};

TimeOfDayLighting* GetTimeOfDayLighting();
// The record as at renderer start: a sun and a second light straight above
// in white, a bloom scale of 1, the "default" collection.
void ResetTimeOfDayLighting();
// The collection the next updates start from.
void SelectTimeOfDay(uint32_t collectionKey);
// Rebuilds the record and the effects' colours from the collection.
void UpdateTimeOfDay();
// rgb x amount + luminance x (1 - amount), alpha 1.
void DesaturateColour(float out[4], const float colour[4], float amount);
// The cinematic's sun: heading and pitch in degrees and a sky value.
void SetTimeOfDayOverride(float heading, float pitch, float skyValue);
void ClearTimeOfDayOverride();
// The track whose collection (by the attribute key of its name) wins over
// the selected one; null or empty for none.
void SetTimeOfDayTrackName(const char* name);
// A collection the time-of-day reference names (0: none).
void SetTimeOfDayReference(uint32_t collectionKey);

// The global sky value: the dome's turn in degrees.
float SkyValue();
// The sky distance the sun and second positions lie at.
constexpr float kSkyDistance = 100000.0f;

// Sky dome.
enum SkyDomeModel { kSkyDome, kSkyDomeEnvMap, kSkyDomeMirrored, kSkyDomeModelCount };
constexpr uint32_t kSkyDomeHash = 0xED85BA82u;
constexpr uint32_t kSkyDomeMirroredHash = 0x90F70174u;
eModel& SkyDomeModel(int which);
// The first two models' matrix, its mirrored copy, and the mirrored dome's.
const Matrix4& SkyDomeMatrix(int which);
bool& SkyEnabled();
// Requests the styles' textures (see the definition for when it reloads).
void SetSkyStyle(uint32_t layerStyle, uint32_t envStyle, float value);
// Binds the dome models whose solids are resident, places them and asks
// for the style's textures once.
void LoadSky();
void UnloadSky();
bool SkyTexturesReady();
bool SkyTexturesRequested();
// The style's environment-map texture, else the default texture.
TextureInfo* SkyEnvMapTexture();
// Fills the replacement table from the name table, resolves it and attaches
// it to the first two dome models (made on first use).
void SetUpSkyTextureReplacement();
// The name table: stock and replacement name of pair i (0-3 the layers, 4
// the environment map).
const char* SkyStockName(int pair);
const char* SkyReplacementName(int pair);
// Tests: sky state back as at start.
void ResetSkyDome();

} // namespace render
