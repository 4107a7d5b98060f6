#pragma once
// Light sets and light contexts. A light context is the block of 96 shader
// constants that lights one drawn object: four directional lights and a
// second-order irradiance environment summing every light acting on it.
#include "core/Matrix.h"
#include "render/lighting/TimeOfDay.h"

#include <cstdint>

namespace render {

// A light of a light set. Types: 0 world direction from the angles; 1 the
// same relative to the viewing camera; 2 the sun (angles are offsets); 3 the
// light opposite the sun; 4 toward the set's point. Intensity 0 is off.
struct eLight {
    uint32_t type;
    float heading; // degrees
    float pitch;   // degrees
    float red, green, blue;
    float intensity;
};
static_assert(sizeof(eLight) == 28);

struct eLightSet {
    uint32_t reserved;
    eLight lights[4];
    float point[3];
};
static_assert(sizeof(eLightSet) == 128);

enum eLightSetId { kWorldLightSet, kFrontEndLightSet, kWorldModelLightSet, kLightSetCount };
eLightSet& GetStaticLightSet(eLightSetId id);
// Every set back to its built-in contents.
void ResetLightSets();
// The front-end set while the game is in the front end, else the world set.
eLightSet* eGetLightSet();
// Overwrites one light (1-4) of the world set (selector 3) or, for any
// selector but 2, the world-model set; selector 2 names a set nothing reads.
void ApplyLightRig(int selector, int light, int type, float heading, float pitch, float red, float green,
                   float blue, float intensity);

struct eLightContext {
    float reserved0[4];
    float colours[4][4];    // red, green, blue, 0
    float directions[3][4]; // x of lights 0-3, then y, then z
    float reserved1[4];
    float eye[4]; // object-space eye vector of length 4, then 1
    float matrix[4][4];
    float irradiance[10][4]; // red, green, blue, luminance
};
static_assert(sizeof(eLightContext) == 96 * 4);

void eClearLightContext(eLightContext* context);
// Fills the context for an object; 0 without context, set or matrix (the
// context is cleared when it and the set are given), else 1. `camera` is the
// viewing camera's matrix (optional); `viewCamera` the matrix of the view's
// own camera that camera-relative lights follow (the given camera when
// null). `viewer` is the eye's position.
int eBuildLightContext(eLightContext* context, const eLightSet* set, const Matrix4* object,
                       const Matrix4* camera, const float viewer[3], const Matrix4* viewCamera);
// Copies the source context re-expressed in the frame of `matrix`, with the
// eye vector and matrix recomputed for the viewer.
void eTransformLightContext(eLightContext* out, const Matrix4* matrix, const Matrix4* camera,
                            const float viewer[3], const eLightContext* source);

// Direction (from the object toward the light) of length `length` from a
// heading and pitch in degrees.
void eDirectionFromAngles(float out[3], float heading, float pitch, float length);
// The angles of a direction in degrees, such that the direction is rebuilt
// by eDirectionFromAngles(heading, pitch + 90): the heading and the polar
// angle's negation.
void eAnglesFromDirection(const float direction[3], float* heading, float* pitch);

// The irradiance of a context's environment for a unit normal, one channel.
float EvaluateIrradiance(const eLightContext& context, const float normal[3], int channel);

} // namespace render
