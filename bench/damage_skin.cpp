// Deformation of 20,000 skinned vertices by a dented cage of 256 triangles
// over a car-sized box, after their binding (reported, not timed: binding
// happens once per car). Vertices per second.
#include "car/drawing/DamageSkin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace DamageSkin;

constexpr int kVertices = 20000;

// The cage holds bare pointers into these vectors, so after the constructor has attached them
// their elements may change but the vectors must not be reallocated.
struct Scene {
    std::vector<CageVertex> vertices;
    std::vector<CageFace> faces;
    std::vector<Matrix4> rest, current;
    std::vector<float> corner;
    std::vector<uint8_t> mesh, out;
    std::vector<SkinBinding> bindings;
    DamageCage cage;

    Scene() {
        // A 17 x 9 sheet of vertices over 4.4 m x 1.8 m, 256 triangles.
        constexpr int kW = 17, kH = 9;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Runs from edge to edge: x = 0 gives -2.2 and x = 16 gives 2.2; y = 0 gives -0.9
                // and y = 8 gives 0.9.
                const float rx = -2.2f + 4.4f * float(x) / (kW - 1), ry = -0.9f + 1.8f * float(y) / (kH - 1);
                const float rz = 0.3f * std::sin(rx) * std::cos(ry);
                // Cage vertices use another axis order than the mesh: the mesh's (rx, ry, rz) is
                // stored here as (-ry, rz, rx), so height is y and length is z. The last value
                // cycles through 0, 0.5 and 1.
                vertices.push_back(CageVertex{-ry, rz, rx, {0, 0, 0}, float((x + y) % 3) / 2.0f});
            }
        // 16 x 8 cells of two triangles each. The indices fit a byte because the sheet has 153
        // vertices; the last cell has i = 134 and reaches i + 18 = 152.
        for (int y = 0; y + 1 < kH; ++y)
            for (int x = 0; x + 1 < kW; ++x) {
                const auto i = uint8_t(y * kW + x);
                faces.push_back(CageFace{i, uint8_t(i + 1), uint8_t(i + kW + 1), 0});
                faces.push_back(CageFace{i, uint8_t(i + kW + 1), uint8_t(i + kW), 0});
            }
        // Placeholders: the inverses can be taken only after the first UpdateCage has filled the
        // current frames.
        rest.assign(faces.size(), Matrix4Identity());
        current.resize(faces.size());
        corner.resize(faces.size() * 4);
        cage.faces = faces.data();
        cage.faceCount = int32_t(faces.size());
        cage.vertices = vertices.data();
        cage.vertexCount = int32_t(vertices.size());
        cage.restInverse = rest.data();
        cage.current = current.data();
        cage.cornerDamage = reinterpret_cast<float(*)[4]>(corner.data());
        // In the mesh's axis order, not the cage vertices'. The height 0.3 sin cos cannot leave
        // +-0.3.
        const float lo[4] = {-2.2f, -0.9f, -0.3f, 0}, hi[4] = {2.2f, 0.9f, 0.3f, 0};
        std::memcpy(cage.boundsMin, lo, sizeof lo);
        std::memcpy(cage.boundsMax, hi, sizeof hi);
        // The rest frames' inverses from the undented cage.
        cage.changeCounter = 1;
        UpdateCage(cage, 1);
        // Has to come before the dent, or the dented shape would count as the rest shape.
        for (size_t i = 0; i < faces.size(); ++i)
            Matrix4InvertAffine(rest[i], current[i]);
        mesh.resize(size_t(kVertices) * kVertexStride);
        for (int v = 0; v < kVertices; ++v) {
            // 200 columns by 100 rows; v / 200 is an integer division. The last vertex, 19999, is
            // column 199 of row 99, at (2.2, 0.9).
            const float rx = -2.2f + 4.4f * float(v % 200) / 199.0f,
                        ry = -0.9f + 1.8f * float(v / 200) / 99.0f;
            // The same height formula as the cage, so the vertices lie close to its triangles. The
            // largest coordinate is 2.2, so kPositionScale must not exceed 14,894 or the 16-bit
            // value overflows.
            const int16_t p[4] = {int16_t(rx * kPositionScale), int16_t(ry * kPositionScale),
                                  int16_t(0.3f * std::sin(rx) * std::cos(ry) * kPositionScale), 0};
            // Fills bytes 16 to 31 of the vertex, so the stride must be at least 32. Bytes 8 to 15
            // keep the zeros from resize.
            const int16_t n[8] = {0, 0, 32767, 0, 32767, 0, 0, 32767};
            std::memcpy(&mesh[size_t(v) * kVertexStride], p, sizeof p);
            std::memcpy(&mesh[size_t(v) * kVertexStride + 16], n, sizeof n);
        }
        bindings.resize(kVertices);
        BindVertices(cage, mesh.data(), kVertices, 0.2f, bindings.data());
        // Dent the middle.
        for (CageVertex& c : vertices)
            if (std::fabs(c.z) < 1.0f) c.y -= 0.05f;
        // The dent lowered columns 5 to 11 of the sheet, 63 of the 153 vertices. The bindings were
        // made before it, so deforming has a real displacement to apply.
        cage.changeCounter = 2;
        UpdateCage(cage, 2);
        out.resize(mesh.size());
    }
    ~Scene() {
        FreeGrid(cage);
        FreeTriangles(cage);
    }
};

void BM_Deform(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        // Writes to a separate buffer, so each pass starts from the same undeformed mesh.
        DeformVertices(scene.cage, scene.bindings.data(), scene.mesh.data(), kVertices,
                       scene.cage.cornerDamage, false, scene.out.data());
        benchmark::DoNotOptimize(scene.out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Deform)->Unit(benchmark::kMicrosecond);

void BM_CageRebuild(benchmark::State& state) {
    Scene scene;
    int32_t frame = 3;
    for (auto _ : state) {
        // The counter and the frame number both advance on each pass, carrying on from the 1 and 2
        // the constructor used.
        ++scene.cage.changeCounter;
        UpdateCage(scene.cage, frame++);
        benchmark::DoNotOptimize(scene.cage.current);
    }
    state.SetItemsProcessed(state.iterations() * scene.cage.faceCount);
}
BENCHMARK(BM_CageRebuild)->Unit(benchmark::kMicrosecond);

void BM_Bind(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        // Drops the grid left by the previous binding, so that no pass starts with one. The
        // binding here is to the cage already dented.
        FreeGrid(scene.cage);
        BindVertices(scene.cage, scene.mesh.data(), kVertices, 0.2f, scene.bindings.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Bind)->Unit(benchmark::kMillisecond);

} // namespace
