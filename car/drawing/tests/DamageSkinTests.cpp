// Damage skins: the binding grid, the nearest-triangle binding and the
// deformation of bound vertices by their cage.
#include "car/drawing/DamageSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace DamageSkin;

TEST(DamageSkin, GridCellsAreTakenDownToAtMost256) {
    struct Case {
        float extent[3];
        int32_t dim[3];
    } cases[] = {
        {{4, 4, 4}, {6, 6, 7}}, // 10 x 10 x 10, x first
        {{2, 2, 2}, {5, 5, 5}}, // 125 cells fit
        {{4, 4, 2}, {8, 8, 4}}, // x before y on a tie
        {{0, 0, 0}, {1, 1, 1}}, // a flat cage keeps one cell an axis
        {{40, 0.1f, 0}, {100, 1, 1}}, {{-3, NAN, 2}, {1, 1, 5}},
    };
    for (const Case& c : cases) {
        int32_t dim[3];
        GridDimensions(c.extent, dim);
        EXPECT_EQ(std::vector<int32_t>(dim, dim + 3), std::vector<int32_t>(c.dim, c.dim + 3))
            << c.extent[0] << " " << c.extent[1] << " " << c.extent[2];
    }
}

// A cage of two triangles over the square (0..2, 0..2) at height 0 in render
// axes; the simulation axes are (-y, z, x) of the render ones.
struct SquareCage {
    SquareCage() {
        const float corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
        for (int i = 0; i < 4; ++i)
            Place(i, corners[i][0], corners[i][1], corners[i][2]);
        faces[0] = {0, 1, 2, 0};
        faces[1] = {0, 2, 3, 0};
        cage.faces = faces;
        cage.faceCount = 2;
        cage.vertices = vertices;
        cage.vertexCount = 4;
        cage.restInverse = rest;
        cage.current = current;
        cage.cornerDamage = corner;
        const float lo[4] = {0, 0, -0.5f, 0}, hi[4] = {2, 2, 0.5f, 0};
        std::memcpy(cage.boundsMin, lo, sizeof lo);
        std::memcpy(cage.boundsMax, hi, sizeof hi);
        // The rest frames' inverses: rebuild with identities, then invert.
        for (Matrix4& m : rest)
            m = Matrix4Identity();
        cage.changeCounter = 1;
        UpdateCage(cage, 1);
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(Matrix4InvertAffine(rest[i], current[i]));
        cage.stamp = 0;
        cage.changeCounter = 0;
    }
    ~SquareCage() {
        FreeGrid(cage);
        FreeTriangles(cage);
    }
    void Place(int i, float x, float y, float z) { vertices[i] = CageVertex{-y, z, x, {0, 0, 0}, 0.0f}; }
    CageVertex vertices[4];
    CageFace faces[2];
    Matrix4 rest[2], current[2];
    float corner[2][4] = {};
    DamageCage cage;
};

std::vector<uint8_t> Vertex(float x, float y, float z) {
    std::vector<uint8_t> v(kVertexStride, 0);
    const int16_t p[3] = {int16_t(std::lround(x * kPositionScale)), int16_t(std::lround(y * kPositionScale)),
                          int16_t(std::lround(z * kPositionScale))};
    std::memcpy(v.data(), p, sizeof p);
    const int16_t normal[4] = {0, 0, 32767, 0}, tangent[4] = {32767, 0, 0, -32767};
    std::memcpy(v.data() + 16, normal, sizeof normal);
    std::memcpy(v.data() + 24, tangent, sizeof tangent);
    for (int i = 8; i < 16; ++i)
        v[size_t(i)] = uint8_t(0xA0 + i);
    return v;
}

int16_t S16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

TEST(DamageSkin, VerticesBindToTheNearestTriangleWithTheirBarycentricShares) {
    SquareCage square;
    struct Case {
        float x, y, z;
        int triangle;
        int sumAtLeast;
    } cases[] = {
        {1.5f, 0.5f, 0.1f, 0, 253}, // inside the first triangle, above it
        {0.5f, 1.5f, -0.2f, 1, 253},
        {1.0f, 0.0f, 0.0f, 0, 254}, // on the first triangle's edge
        {3.0f, 1.0f, 0.0f, 0, 0},   // outside the cage: its nearest edge point
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> v = Vertex(c.x, c.y, c.z);
        SkinBinding b;
        ASSERT_TRUE(BindVertices(square.cage, v.data(), 1, 0.2f, &b));
        EXPECT_EQ(b.weights[0], 255);
        EXPECT_EQ(b.triangles[0], c.triangle) << c.x << " " << c.y;
        const int sum = b.barycentric[0] + b.barycentric[1] + b.barycentric[2];
        EXPECT_GE(sum, c.sumAtLeast) << c.x << " " << c.y;
        EXPECT_LE(sum, 255 + 2) << c.x << " " << c.y;
    }
    ASSERT_NE(square.cage.grid, nullptr);
    EXPECT_EQ(square.cage.grid->filledCells, square.cage.grid->cellCount) << "no empty cell after the spread";
    // A grid built for this radius is kept for a smaller one.
    BindingGrid* grid = square.cage.grid;
    SkinBinding b;
    const std::vector<uint8_t> v = Vertex(1, 1, 0);
    ASSERT_TRUE(BindVertices(square.cage, v.data(), 1, 0.1f, &b));
    EXPECT_EQ(square.cage.grid, grid);
}

TEST(DamageSkin, AMovedCornerMovesBoundVerticesByTheirShare) {
    SquareCage square;
    const std::vector<uint8_t> v = Vertex(1.5f, 0.5f, 0.0f); // first triangle: A 0.25, B 0.5, C 0.25
    SkinBinding b;
    ASSERT_TRUE(BindVertices(square.cage, v.data(), 1, 0.2f, &b));
    ASSERT_EQ(b.triangles[0], 0);
    EXPECT_NEAR(b.barycentric[0], 63, 1);
    EXPECT_NEAR(b.barycentric[1], 127, 1);
    EXPECT_NEAR(b.barycentric[2], 63, 1);

    // Corner C (2, 2) rises by 0.4 and is fully damaged.
    square.Place(2, 2, 2, 0.4f);
    square.vertices[2].damage = 3.0f; // limited to 1
    square.cage.changeCounter = 5;
    UpdateCage(square.cage, 42);
    EXPECT_EQ(square.cage.stamp, 42);
    EXPECT_EQ(square.corner[0][2], 1.0f);
    std::vector<uint8_t> out(kVertexStride, 0x55);
    DeformVertices(square.cage, &b, v.data(), 1, square.cage.cornerDamage, false, out.data());
    EXPECT_NEAR(S16(&out[0]) / kPositionScale, 1.5f, 1e-3f);
    EXPECT_NEAR(S16(&out[2]) / kPositionScale, 0.5f, 1e-3f);
    EXPECT_NEAR(S16(&out[4]) / kPositionScale, 0.25f * 0.4f, 2e-3f);
    EXPECT_NEAR(S16(&out[6]), 32767 * 63 / 255, 2) << "C's share of C's damage";
    EXPECT_EQ(out[8], 0x55) << "bytes 8-15 are left alone";
    // The normal tilts with the triangle and stays a unit vector.
    const float n[3] = {S16(&out[16]) / 32767.0f, S16(&out[18]) / 32767.0f, S16(&out[20]) / 32767.0f};
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f);
    EXPECT_LT(n[1], 0.0f);
    EXPECT_EQ(S16(&out[30]), -32767) << "the tangent's handedness passes";

    // No change since the stamp: the matrices stay.
    const Matrix4 before = square.current[0];
    square.Place(2, 2, 2, 0.0f);
    UpdateCage(square.cage, 43);
    EXPECT_EQ(std::memcmp(&before, &square.current[0], sizeof before), 0);
}

TEST(DamageSkin, DamageWeightsResetByFormat) {
    std::vector<uint8_t> v = Vertex(0, 0, 0);
    ResetDamageWeights(v.data(), 1, kVertexStride, false);
    EXPECT_EQ(S16(&v[6]), 32767);
    ResetDamageWeights(v.data(), 1, kVertexStride, true);
    EXPECT_EQ(S16(&v[6]), 0);
    v[6] = 9;
    ResetDamageWeights(v.data(), 1, 40, true);
    EXPECT_EQ(v[6], 9) << "other strides are not skinned";
}

// Faces naming vertices the cage does not have, or too many faces, are
// refused or read as the origin; nothing is read past the cage.
TEST(DamageSkin, CagesFromOutsideAreChecked) {
    SquareCage square;
    CageFace bad[2] = {{0, 1, 200, 0}, {7, 7, 7, 0}};
    square.cage.faces = bad;
    FreeTriangles(square.cage);
    const std::vector<uint8_t> v = Vertex(1, 1, 0);
    SkinBinding b;
    EXPECT_TRUE(BindVertices(square.cage, v.data(), 1, 0.2f, &b));
    square.cage.changeCounter = 9;
    UpdateCage(square.cage, 1);
    DamageCage none;
    EXPECT_FALSE(BindVertices(none, v.data(), 1, 0.2f, &b));
    none.faces = bad;
    none.faceCount = 300;
    EXPECT_FALSE(BindVertices(none, v.data(), 1, 0.2f, &b));
}

} // namespace
