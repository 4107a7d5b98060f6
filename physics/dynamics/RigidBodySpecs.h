#pragma once
// The fixed layout of the "rigidbodyspecs" attribute class: how a complex
// body responds in contacts, drags, sleeps and falls. Vectors are four floats
// of which three are read. The three friction pairs are arrays of any length
// kept beside the layout (element 0 static, element 1 kinetic).
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

struct RigidBodySpecs {
    Vector4 objectInertiaScale;   // contacts with world objects and moving surfaces
    Vector4 objectRestitution;    //   and their restitution weights
    Vector3 bodyInertiaScale;     // contacts with other bodies
    float bodyMassScale;          //   mass multiplier there when positive
    Vector4 bodyRestitution;      //   and their restitution weights
    Vector4 triangleInertiaScale; // contacts with ground triangles
    Vector4 triangleRestitution;  //   and their restitution weights
    Vector4 angularDrag;          // per body axis
    Vector4 linearDrag;           // per body axis
    Vector4 primitiveOffset;      // added to the position of the default and bounds boxes
    Vector4 centerOfMass;         // body axes
    uint32_t shape;               // key of "SPHERE" for a sphere, else a box
    uint32_t surface;             // key of the default primitive's surface collection
    float sleepSpeed;
    uint8_t noObjectCollisions;
    uint8_t noBodyCollisions;
    uint8_t noWorldCollisions;
    uint8_t triangleQuery; // ground triangles through the world query, not the corner test
    uint8_t immobile;      // immovable in body contacts
    uint8_t reserved[3];
    float gravity; // vertical acceleration: negative pulls down
};
static_assert(sizeof(RigidBodySpecs) == 184, "the rigidbodyspecs layout is 184 bytes");
static_assert(offsetof(RigidBodySpecs, shape) == 160);
static_assert(offsetof(RigidBodySpecs, gravity) == 180);
