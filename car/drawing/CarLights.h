#pragma once
// A car's lights: the lamp, glass and window textures swapped by the light
// and damage state, the light list from its body models' markers, light
// flares at those markers (with the emergency lights' blinking rules), the
// headlight pool on the road, the "Car Lights" light context, and two small
// process-wide services: the customisation light-material pool and the
// texture mip-map bias table.
#include "core/Matrix.h"
#include "core/Service.h"

#include <cstdint>

struct CarLightNode;
namespace render {
struct eView;
}

// The flare drawing of the light-flare library. Until it is installed no
// car flare is drawn and the flare colour is white.
class CarFlareDrawing {
public:
    virtual ~CarFlareDrawing() = default;
    // One flare of a light node at intensity (0, 1]: kind 0 at the node
    // (on the car matrix), 1 an emergency light, 2 a ground reflection at
    // the ground height.
    virtual void DrawFlare(const render::eView& view, const CarLightNode& node, const Matrix4& car,
                           float intensity, int kind, bool reflection, float groundHeight) = 0;
    // The colour of flare element 0 (0 to 255 each).
    virtual void FlareColour(uint8_t rgb[3]) = 0;
};
class NullCarFlareDrawing final : public CarFlareDrawing {
public:
    void DrawFlare(const render::eView&, const CarLightNode&, const Matrix4&, float, int, bool,
                   float) override {}
    void FlareColour(uint8_t rgb[3]) override { rgb[0] = rgb[1] = rgb[2] = 255; }
};
using CarFlareDrawingService = Service<CarFlareDrawing, NullCarFlareDrawing>;
// The renderer's world light flares: each node a flare of its type at the
// node, mirrored at the ground height for a reflection; the colour that of
// flare element 0. Installed by the program entry.
CarFlareDrawing& TheLightFlareCarDrawing();

// A light marker of the car's body models: where it is and what it lights.
struct CarLightNode {
    CarLightNode* next;
    CarLightNode* prev;
    uint32_t marker;
    float position[3];
    float direction[3];
    uint8_t type;
    uint8_t sizeClass;
    uint16_t pad;
    uint32_t reserved[2];
};
static_assert(sizeof(CarLightNode) == 48);

namespace CarLights {

// The light state bits.
enum : uint32_t {
    kHeadlightLeft = 1u << 0,
    kHeadlightRight = 1u << 1,
    kBrakeLeft = 1u << 3,
    kBrakeRight = 1u << 4,
    kBrakeCentre = 1u << 5,
    kReverse = 1u << 6,
    kReverse2 = 1u << 7,
    kFlasherA = 1u << 12,
    kFlasherB = 1u << 13,
    kFlasherC = 1u << 14, // and alternating headlights
};

// The type of a light marker (-1 for a marker that is no light).
int MarkerType(uint32_t marker);
// cos(12 x (time + 1.5 k)).
float LightFlashPhase(float time, int k);
// Emergency lights: cos(24 t)^2 while cos(8 t + phase) is above 0.2.
float Flash(float time, float phase);

// The light values of the state words before the nodes are walked.
struct Values {
    float headlight[2];
    float brake[3]; // left, right, centre
    float reverse, reverse2;
    float flasher[3];
    bool alternate;
};
Values LightValues(uint32_t on, uint32_t broken, bool cinematic);
// A node's intensity by its marker (before the limit to 1).
float NodeIntensity(const CarLightNode& node, const Values& values, float time, int k);

// The headlight pool's alpha at a camera distance: 255, fading from 90;
// -1 (none) beyond 110, or beyond 50 when the camera is below the car's
// plane (`up`: the car's z axis against the unit vector to the camera).
int PoolAlpha(float distance, float up);

// Creates the "CustomizationLightMaterialPool" (512 slots of 284 bytes)
// once; the pool, or null before.
void InitCustomizationLightMaterials();
void* CustomizationLightMaterialPool();
void ShutdownCustomizationLightMaterials();

// The eight mip-map bias values from the "default" collection of the
// attribute class 0x63519000, words 5, 7, 6, 4, 3, 1, 0, 2; once a frame.
void UpdateMipMapBias();
const float* GetMipMapBiasTable();
float GetMipMapBias(const float* table, int index);

} // namespace CarLights
