#pragma once
// Damage skins: the detailed meshes of a car's body panels skinned to their
// slot's damage cage, a coarse triangle mesh the damage simulation dents.
// Binding attaches every vertex of a mesh to the nearest cage triangle with
// barycentric weights (through a grid of at most 256 cells over the cage);
// deformation rebuilds one matrix per triangle from its rest and current
// frames when the cage changed and moves the bound vertices with it, with a
// damage weight the car shaders blend damage textures by.
//
// Skinned vertices are 32 bytes: position (3 x int16, metres x 3276.7),
// damage weight (int16, 0..32767), 8 bytes left alone, normal and tangent
// (4 x int16 each, unit x 32767). Cages and meshes are outside data: every
// index and count is checked before use.
#include "core/Matrix.h"

#include <cstdint>

namespace DamageSkin {

constexpr int kMaxFaces = 256;
constexpr int kMaxGridCells = 256;
constexpr int kCellCapacity = 127;
constexpr int kVertexStride = 32;
constexpr float kPositionScale = 3276.7f; // 32767 / 10
constexpr int kMaxRememberedCages = 500;

// A cage vertex in simulation axes, with its damage amount.
struct CageVertex {
    float x, y, z;
    float other[3];
    float damage;
};
static_assert(sizeof(CageVertex) == 28);

struct CageFace {
    uint8_t a, b, c, spare;
};

// A cage triangle in render axes: corners, the triangle's plane and its
// three edge planes (points inside have negative distances), edges, unit
// normal and the inverse of twice its area.
struct alignas(16) CageTriangle {
    float a[4], b[4], c[4];
    float plane[4];
    float edgePlane[3][4];
    float edge[3][4];
    float normal[4];
    float invArea;
    float pad[3];
};
static_assert(sizeof(CageTriangle) == 192);

// The cells of a cage: each holds up to 127 triangle indices and its entry
// count in its last byte.
struct BindingGrid {
    uint8_t* cells;
    float origin[4];
    float scale[4];
    int32_t dim[3];
    int32_t cellCount;
    int32_t filledCells;
    float radius;
    uint32_t pad[5];
};
static_assert(sizeof(BindingGrid) == 80 || sizeof(void*) != 4);

struct DamageCage {
    const CageFace* faces = nullptr;
    int32_t faceCount = 0;
    int32_t stamp = 0;
    int32_t influences = 1;
    const Matrix4* restInverse = nullptr; // faceCount
    Matrix4* current = nullptr;           // faceCount
    float (*cornerDamage)[4] = nullptr;   // faceCount rows
    float boundsMin[4] = {};
    float boundsMax[4] = {};
    BindingGrid* grid = nullptr;
    CageTriangle* triangles = nullptr;
    // The damage model's vertices and change counter.
    const CageVertex* vertices = nullptr;
    int32_t vertexCount = 0;
    int32_t changeCounter = 0;
};

// One vertex's attachment: influence weights, triangle indices and the
// barycentric weights of its nearest point, x 255.
struct SkinBinding {
    uint8_t weights[4];
    uint8_t triangles[4];
    uint8_t unused[8];
    uint8_t barycentric[4];
    uint8_t tail[12];
};
static_assert(sizeof(SkinBinding) == 32);

struct SkinParameters {
    float radius;
    int32_t influences;
};

// The grid's cells per axis for a cage extent: 2.5 cells a metre, then the
// axes taken down in turn, the largest first, until at most 256 cells.
void GridDimensions(const float extent[3], int32_t dim[3]);

// Builds the cage's triangle records from its faces (once). False when the
// cage has no faces or memory is short.
bool BuildTriangles(DamageCage& cage);
// Builds (or keeps, when built for at least radius r) the cage's grid.
// False when it cannot be built.
bool BuildGrid(DamageCage& cage, float r);
void FreeGrid(DamageCage& cage);
void FreeTriangles(DamageCage& cage);

// Binds n 32-byte vertices to the cage; the cage's triangles and grid are
// built first. False (bindings untouched) when the cage has no faces or its
// grid cannot be built.
bool BindVertices(DamageCage& cage, const uint8_t* vertices, int n, float radius, SkinBinding* out);

// The damage weights of n vertices of a stride: 0 when the format has the
// damage-weight element, 32767 otherwise (only for 32-byte vertices).
void ResetDamageWeights(uint8_t* vertices, int n, int stride, bool hasDamageWeight);

// The frame of a face over the vertices (render axes): rows B - A, C - A,
// their unit normal, and A as the origin.
Matrix4 FaceFrame(const CageFace& face, const CageVertex* vertices, int count);
// The rest-inverse matrix of every face: the inverse of its frame over the
// rest vertices. A degenerate face gets the identity; false when any did.
bool RestInverseFrames(const CageFace* faces, int faceCount, const CageVertex* rest, int count, Matrix4* out);

// Rebuilds the cage's matrices and corner damage when the damage model
// changed since the last rebuild; the frame becomes the cage's stamp.
void UpdateCage(DamageCage& cage, int32_t frame);

// Moves n bound vertices from src to dst (bytes 8-15 of dst untouched).
// cornerDamage: faceCount rows (null: 1.0 for every corner). With one
// influence (and the multi-influence switch off) only the first triangle
// counts.
void DeformVertices(const DamageCage& cage, const SkinBinding* bindings, const uint8_t* src, int n,
                    const float (*cornerDamage)[4], bool multiInfluence, uint8_t* dst);

} // namespace DamageSkin
