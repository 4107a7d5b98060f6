#pragma once
// Writes rigid-body specs into a vault being built: their class with its
// friction arrays, the surface class with the default surface (both
// friction multipliers 1), and named specs collections. Shared by the tests
// and tarmac-mkdata (no test framework).
#include "attrib/writers/VaultWriter.h"
#include "core/Vector.h"

#include <cstdint>
#include <vector>

namespace RigidBodySpecsWriter {

// The surface class and the surface every body and ground uses unless told.
inline constexpr uint32_t kSurfaceClass = 0xFB111FEFu;
inline constexpr uint32_t kDefaultSurface = 0x90A4D09Au;

// A specs collection (the resting cube's figures unless changed).
struct Specs {
    Vector3 objectInertiaScale{1, 1, 1};
    Vector3 objectRestitution{};
    Vector3 bodyInertiaScale{1, 1, 1};
    float bodyMassScale = 0.0f;
    Vector3 bodyRestitution{};
    Vector3 triangleInertiaScale{6, 6, 6};
    Vector3 triangleRestitution{};
    Vector3 angularDrag{};
    Vector3 linearDrag{};
    Vector3 primitiveOffset{};
    Vector3 centerOfMass{};
    bool sphere = false;
    float sleepSpeed = 0.1f;
    uint8_t noObjectCollisions = 0, noBodyCollisions = 0, noWorldCollisions = 0, triangleQuery = 0,
            immobile = 0;
    float gravity = -9.81f;
    std::vector<float> surfaceFriction{0.8f, 0.6f};
    std::vector<float> bodyFriction{0.8f, 0.6f};
    std::vector<float> triangleFriction{0.8f, 0.6f};
};

// The specs class and the surface class with the default surface.
void DefineClasses(Attrib::VaultWriter& w);
// A specs collection under a name.
void AddSpecs(Attrib::VaultWriter& w, const char* name, const Specs& specs);

} // namespace RigidBodySpecsWriter
