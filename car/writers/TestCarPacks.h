#pragma once
// The test car's geometry and texture packs, written from the project's own
// content for the tests and the sample data folder: "CARS\TESTCAR\GEOMETRY.BIN"
// (the part models of the body, front bumper and wheel at three levels of
// detail, a damage model with a variant, and the rear bumper, hood and
// exhaust that a ride may be given, the bumper with six morph targets and
// the hood with one) and "CARS\TESTCAR\TEXTURES.BIN" (the car's skins,
// wheel, badging and shadows). Both are streaming packs whose entries load
// on demand.
#include "render/writers/SolidPackWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TestCarPacks {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kGeometryPack = "CARS\\TESTCAR\\GEOMETRY.BIN";
inline constexpr const char* kTexturePack = "CARS\\TESTCAR\\TEXTURES.BIN";
inline constexpr int kLods = 3;
inline constexpr int kRearBumperTargets = 6;

// A part's model names: per LOD, the base model (k = 0) and its morph
// targets (k = 1 to 11, "_T0" to "_T10"); empty where there is none.
struct PartModels {
    std::string lods[kLods];
    int targets = 0;       // targets "_T0".. at LOD 0
    bool baseCopy = false; // "_T10" at LOD 0 holds the untouched base
    int variants = 0;      // damage variants "_D1".. at LOD 0
};
// The models of the body, the front and rear bumpers, the wheel, the hood,
// the exhaust and the front damage part.
PartModels BodyModels();
PartModels BumperFrontModels();
PartModels BumperRearModels();
PartModels WheelModels();
PartModels HoodModels();
PartModels ExhaustModels();
PartModels DamageFrontModels();
// A model-table row (60 entries) for the models: 12 x LOD + k.
std::vector<int32_t> ModelRow(const PartModels& models);
// The name of model k of a part at LOD 0 ("_T%d" of k - 1, "_D%d").
std::string TargetName(const PartModels& models, int k);
std::string VariantName(const PartModels& models, int v);

// Every solid of the pack.
std::vector<render::SolidSpec> Solids();
// A closed box of packed 32-byte vertices (render/handoff/VertexEditing.h),
// two triangles a side wound to face out, each side showing the whole
// texture; every vertex at full damage weight.
Bytes PackedBox(const float lo[3], const float hi[3]);
// The markers of the exhaust tips ("EXHAUST_LEFT", "EXHAUST_RIGHT"), on the
// rear bumper's back face.
std::vector<render::SolidSpec::PlacedMarkerSpec> ExhaustMarkers();
// The streaming pack files; the geometry pack of the given solids, the
// texture pack with each texture filled with its colour (0xAARRGGBB; by
// default shades of grey).
Bytes GeometryPack();
Bytes GeometryPack(std::vector<render::SolidSpec> solids);
Bytes TexturePack();
Bytes TexturePack(const std::vector<uint32_t>& colours);
// The texture names the texture pack holds.
std::vector<std::string> TextureNames();

} // namespace TestCarPacks
