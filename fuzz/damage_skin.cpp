// Damage cages, skinned vertices and their binding from arbitrary bytes:
// the cage's vertices, faces and bounds, then the mesh's 32-byte vertices,
// through binding, the cage's rebuild and the deformation. Bindings name
// only the cage's triangles, the deformation writes only the vertices'
// bytes, and nothing is read past the cage or the mesh.
#include "car/drawing/DamageSkin.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace DamageSkin;

// The first four bytes choose the vertex count (0 to 63), the face count (0 to 39), one or two
// influences, and a radius from 0 to 1. What follows is consumed strictly in order, so moving a
// take() call changes what every saved input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 1 << 16) return 0;
    const int vertexCount = data[0] % 64;
    const int faceCount = data[1] % 40;
    const bool multi = (data[2] & 1) != 0;
    const float radius = float(data[3]) / 255.0f;
    size_t at = 4;
    // Zero-fills the target first, so a short input still gives defined values. The position
    // advances by the full n even past the end: with 2 bytes left and n = 4, two bytes are copied,
    // two stay 0, and later calls copy nothing.
    auto take = [&](void* out, size_t n) {
        if (n == 0) return;
        std::memset(out, 0, n);
        const size_t k = at < size ? (size - at < n ? size - at : n) : 0;
        if (k != 0) std::memcpy(out, data + at, k);
        at += n;
    };
    // The spare element keeps data() pointing at real storage when the count is 0.
    std::vector<CageVertex> vertices(size_t(vertexCount) + 1);
    take(vertices.data(), sizeof(CageVertex) * size_t(vertexCount));
    std::vector<CageFace> faces(size_t(faceCount) + 1);
    take(faces.data(), sizeof(CageFace) * size_t(faceCount));
    DamageCage cage;
    take(cage.boundsMin, sizeof cage.boundsMin);
    take(cage.boundsMax, sizeof cage.boundsMax);
    std::vector<Matrix4> rest(size_t(faceCount) + 1), current(size_t(faceCount) + 1);
    // Only the first four rest matrices consume input; the remaining ones are identity, which
    // leaves those bytes to the mesh.
    for (int i = 0; i < faceCount && i < 4; ++i)
        take(&rest[size_t(i)], sizeof(Matrix4));
    for (int i = 4; i < faceCount; ++i)
        rest[size_t(i)] = Matrix4Identity();
    std::vector<float> corner(size_t(faceCount + 1) * 4);
    cage.faces = faces.data();
    cage.faceCount = faceCount;
    cage.vertices = vertices.data();
    cage.vertexCount = vertexCount;
    cage.restInverse = rest.data();
    cage.current = current.data();
    cage.cornerDamage = reinterpret_cast<float(*)[4]>(corner.data());
    cage.influences = multi ? 2 : 1;

    // Only whole vertices count, and the test on the position keeps the unsigned subtraction from
    // wrapping once the cage has used up the input.
    const int n = at < size ? int((size - at) / kVertexStride) : 0;
    std::vector<uint8_t> mesh(size_t(n) * kVertexStride);
    take(mesh.data(), mesh.size());
    std::vector<SkinBinding> bindings(size_t(n) + 1);
    if (BindVertices(cage, mesh.data(), n, radius, bindings.data())) {
        for (int v = 0; v < n; ++v)
            if (bindings[size_t(v)].triangles[0] >= faceCount) __builtin_trap();
        if (cage.grid == nullptr || cage.grid->cellCount > kMaxGridCells) __builtin_trap();
        cage.changeCounter = 1;
        UpdateCage(cage, 7);
        constexpr size_t kGuard = 16;
        // The 16 bytes of 0xA5 after the last vertex must survive the deformation; a changed one
        // means a write past the mesh.
        std::vector<uint8_t> out(mesh.size() + kGuard, 0xA5);
        DeformVertices(cage, bindings.data(), mesh.data(), n, cage.cornerDamage, multi, out.data());
        for (size_t k = mesh.size(); k < out.size(); ++k)
            if (out[k] != 0xA5) __builtin_trap();
        // The signed 16-bit value at byte 6 of each deformed vertex must not be negative.
        for (int v = 0; v < n; ++v) {
            int16_t weight;
            std::memcpy(&weight, &out[size_t(v) * kVertexStride + 6], 2);
            if (weight < 0) __builtin_trap();
        }
    } else if (faceCount > 0 && n > 0) {
        // Binding may refuse only when there is no face or no vertex to bind.
        __builtin_trap();
    }
    FreeGrid(cage);
    FreeTriangles(cage);
    return 0;
}
