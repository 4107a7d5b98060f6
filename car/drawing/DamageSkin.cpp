/*
 * Works in two phases over a DamageCage. BindVertices decodes each vertex, finds its grid cell and
 * scores only that cell's triangles; it calls BuildGrid, which calls BuildTriangles, and both
 * results stay on the cage until freed. Deforming needs neither of them, only the SkinBinding
 * records and one matrix per face. RestInverseFrames prepares the rest side of those matrices,
 * UpdateCage multiplies it with the present shape into cage.current, and DeformVertices reads the
 * result, so UpdateCage has to run before it.
 */
#include "car/drawing/DamageSkin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace DamageSkin {

namespace {

// A cell is 127 one-byte triangle indices with the count in the last byte, so a full grid of 256
// cells takes 32768 bytes.
constexpr size_t kCellBytes = 128;
constexpr std::align_val_t kAlign{64};

float Finite(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

void* AlignedAlloc(size_t bytes) {
    return ::operator new(bytes, kAlign, std::nothrow);
}
void AlignedFree(void* p) {
    if (p != nullptr) ::operator delete(p, kAlign);
}

struct V3 {
    float x, y, z;
};
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(V3 a) {
    return std::sqrt(Dot(a, a));
}
V3 Normalised(V3 a) {
    const float l = Length(a);
    return l > 0.0f ? a * (1.0f / l) : V3{0, 0, 0};
}
V3 Load(const float* f) {
    return {f[0], f[1], f[2]};
}
// w tells the kinds of row apart: 1 for points, 0 for directions, and for planes the offset that
// makes Dot(n, p) + w the signed distance.
void Store(float* f, V3 v, float w) {
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
    f[3] = w;
}

// A cage vertex in render axes: (z, -x, y) of the simulation's.
V3 RenderAxes(const CageVertex& v) {
    return {Finite(v.z), -Finite(v.x), Finite(v.y)};
}

int16_t ReadS16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void WriteS16(uint8_t* p, int16_t v) {
    std::memcpy(p, &v, 2);
}
int16_t Saturate16(float v) {
    // NaN is the one value unequal to itself and has to be caught before clamp and lrint. Clamping
    // comes before rounding, so 40000 ends as 32767.
    if (!(v == v)) return 0;
    return int16_t(std::lrint(std::clamp(v, -32768.0f, 32767.0f)));
}

uint8_t* Cell(BindingGrid& g, int index) {
    return g.cells + size_t(index) * kCellBytes;
}
bool CellHolds(const uint8_t* cell, uint8_t triangle) {
    const int n = cell[kCellBytes - 1];
    for (int i = 0; i < n; ++i)
        if (cell[i] == triangle) return true;
    return false;
}
void CellAdd(uint8_t* cell, uint8_t triangle) {
    uint8_t& n = cell[kCellBytes - 1];
    // A triangle that arrives at a full cell is dropped, which keeps the entries from running into
    // the count byte.
    if (n < kCellCapacity) cell[n++] = triangle;
}

int CellCoordinate(float p, float origin, float scale, int dim) {
    const float c = std::floor((p - origin) * scale);
    // The negated comparison also catches NaN. Points outside the grid land in its border cells.
    // The upper limit is tested as a float because converting an out-of-range float to int is
    // undefined.
    if (!(c >= 0.0f)) return 0;
    return c >= float(dim - 1) ? dim - 1 : int(c);
}

// The point of a triangle nearest to p as the binding finds it, and its score.
float NearestPoint(const CageTriangle& t, V3 p, V3* out) {
    const V3 n = Load(t.normal);
    const float planeDistance = Dot(n, p) + t.plane[3];
    const V3 projected = p - n * planeDistance;
    // The foot on the plane is pushed back over each edge plane it lies outside of. Each push
    // starts from the last result, so near a corner the order of the edges can matter.
    V3 q = projected;
    for (const float* e : {t.edgePlane[0], t.edgePlane[1], t.edgePlane[2]}) {
        const float d = Dot(Load(e), q) + e[3];
        if (d > 0.0f) q = q - Load(e) * d;
    }
    *out = q;
    // The in-plane shift and the plane distance are at right angles, so their squares add up to a
    // squared distance: 0.3 m above the plane and 0.4 m past one edge scores 0.09 + 0.16 = 0.25.
    const V3 moved = q - projected;
    return Dot(moved, moved) + planeDistance * planeDistance;
}

// A corner's weight is the area p spans with the opposite edge, over the whole area; both are
// taken doubled, so the factor cancels. At the centroid of a right triangle with legs of 1 m, w is
// 0.3333 / 1.001 = 0.333, b is 84.9 and the byte is 84. The cast cuts the fraction off, so the
// three bytes can sum to less than 255.
uint8_t BarycentricByte(V3 from, V3 to, V3 p, V3 base, const CageTriangle& t) {
    const V3 c = Cross(to - from, p - base);
    float w = Length(c) * t.invArea;
    if (Dot(c, Load(t.normal)) < 0.0f) w = -w;
    // An edge-plane correction can leave the point outside its triangle.
    const float b = w * 255.0f;
    if (!(b > 0.0f)) return 0;
    return b >= 255.0f ? 255 : uint8_t(b);
}

} // namespace

void GridDimensions(const float extent[3], int32_t dim[3]) {
    for (int k = 0; k < 3; ++k) {
        const float e = Finite(extent[k]) * 2.5f;
        dim[k] = e >= 1.0f ? (e > 256.0f ? 256 : int32_t(std::ceil(e))) : 1;
    }
    // The largest axis first (x before y before z on ties), then in turn.
    int axis = 0;
    if (dim[1] > dim[axis]) axis = 1;
    if (dim[2] > dim[axis]) axis = 2;
    // An extent of 5 x 2 x 2 m starts as 13 x 5 x 5 = 325 cells, goes to 12 x 5 x 5 = 300 and
    // stops at 12 x 4 x 5 = 240. The loop ends because a product above 256 means some axis is
    // still above 1.
    while (dim[0] * dim[1] * dim[2] > kMaxGridCells) {
        if (dim[axis] > 1) --dim[axis];
        axis = (axis + 1) % 3;
    }
}

bool BuildTriangles(DamageCage& cage) {
    // Records already there are kept even when the vertices have moved since; FreeTriangles has to
    // come first to have them made anew.
    if (cage.triangles != nullptr) return true;
    // Cells and bindings store a triangle index in one byte, hence at most 256 faces.
    if (cage.faces == nullptr || cage.faceCount <= 0 || cage.faceCount > kMaxFaces) return false;
    auto* t = static_cast<CageTriangle*>(AlignedAlloc(sizeof(CageTriangle) * size_t(cage.faceCount)));
    if (t == nullptr) return false;
    std::memset(static_cast<void*>(t), 0, sizeof(CageTriangle) * size_t(cage.faceCount));
    for (int i = 0; i < cage.faceCount; ++i) {
        const CageFace& f = cage.faces[i];
        auto corner = [&](uint8_t index) {
            return cage.vertices != nullptr && index < cage.vertexCount ? RenderAxes(cage.vertices[index])
                                                                        : V3{0, 0, 0};
        };
        const V3 a = corner(f.a), b = corner(f.b), c = corner(f.c);
        CageTriangle& r = t[i];
        Store(r.a, a, 1.0f);
        Store(r.b, b, 1.0f);
        Store(r.c, c, 1.0f);
        const V3 cross = Cross(b - a, c - a);
        const V3 n = Normalised(cross);
        Store(r.normal, n, 0.0f);
        Store(r.plane, n, -Dot(n, a));
        const V3 edges[3] = {b - a, c - b, a - c};
        const V3 starts[3] = {a, b, c};
        for (int e = 0; e < 3; ++e) {
            Store(r.edge[e], edges[e], 0.0f);
            // Edge cross normal points away from the triangle: edge (1, 0, 0) and normal (0, 0, 1)
            // give (0, -1, 0), while the third corner lies at positive y. NearestPoint relies on
            // this sign to tell outside from inside.
            const V3 out = Normalised(Cross(edges[e], n));
            Store(r.edgePlane[e], out, -Dot(out, starts[e]));
        }
        // The 0.001 keeps the inverse finite for a triangle without area. It also lowers the
        // weights of small ones: legs of 0.1 m give 1 / 0.011 = 90.9 rather than 100.
        r.invArea = 1.0f / (Length(cross) + 0.001f);
    }
    cage.triangles = t;
    return true;
}

void FreeTriangles(DamageCage& cage) {
    AlignedFree(cage.triangles);
    cage.triangles = nullptr;
}

void FreeGrid(DamageCage& cage) {
    if (cage.grid == nullptr) return;
    AlignedFree(cage.grid->cells);
    AlignedFree(cage.grid);
    cage.grid = nullptr;
}

bool BuildGrid(DamageCage& cage, float r) {
    // A grid grown by a larger radius also serves a smaller one. Otherwise the old grid is freed
    // first, so after a failure the cage has none.
    if (cage.grid != nullptr && cage.grid->radius >= r) return true;
    FreeGrid(cage);
    if (!BuildTriangles(cage)) return false;
    auto* g = static_cast<BindingGrid*>(AlignedAlloc(sizeof(BindingGrid)));
    if (g == nullptr) return false;
    std::memset(static_cast<void*>(g), 0, sizeof *g);
    float extent[3];
    for (int k = 0; k < 3; ++k) {
        g->origin[k] = Finite(cage.boundsMin[k]);
        extent[k] = std::max(Finite(cage.boundsMax[k]) - g->origin[k], 0.0f);
    }
    GridDimensions(extent, g->dim);
    for (int k = 0; k < 3; ++k)
        g->scale[k] = extent[k] > 0.0f ? float(g->dim[k]) / extent[k] : 0.0f;
    g->cellCount = g->dim[0] * g->dim[1] * g->dim[2];
    g->radius = r;
    g->cells = static_cast<uint8_t*>(AlignedAlloc(kCellBytes * size_t(g->cellCount)));
    if (g->cells == nullptr) {
        AlignedFree(g);
        return false;
    }
    std::memset(g->cells, 0, kCellBytes * size_t(g->cellCount));
    auto index = [g](int x, int y, int z) { return (z * g->dim[1] + y) * g->dim[0] + x; };
    // Every triangle into every cell its grown bounding box overlaps.
    for (int i = 0; i < cage.faceCount; ++i) {
        const CageTriangle& t = cage.triangles[i];
        int lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            // Growing the box by r also lists the triangle in cells close to it, so a vertex just
            // across a cell border still finds it.
            const float mn = std::min({t.a[k], t.b[k], t.c[k]}) - r;
            const float mx = std::max({t.a[k], t.b[k], t.c[k]}) + r;
            lo[k] = CellCoordinate(mn, g->origin[k], g->scale[k], g->dim[k]);
            hi[k] = CellCoordinate(mx, g->origin[k], g->scale[k], g->dim[k]);
        }
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x)
                    CellAdd(Cell(*g, index(x, y, z)), uint8_t(i));
    }
    // Empty cells take their neighbours' triangles, pass by pass.
    const int passes = std::max({g->dim[0], g->dim[1], g->dim[2]});
    // Cells are filled in place, so one filled early in a pass already feeds the cells after it.
    // The longest axis bounds the passes, and the loop stops as soon as no cell is empty.
    for (int pass = 0; pass < passes; ++pass) {
        bool anyEmpty = false;
        for (int c = 0; c < g->cellCount; ++c)
            if (Cell(*g, c)[kCellBytes - 1] == 0) anyEmpty = true;
        if (!anyEmpty) break;
        for (int z = 0; z < g->dim[2]; ++z)
            for (int y = 0; y < g->dim[1]; ++y)
                for (int x = 0; x < g->dim[0]; ++x) {
                    uint8_t* cell = Cell(*g, index(x, y, z));
                    if (cell[kCellBytes - 1] != 0) continue;
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int nx = x + dx, ny = y + dy, nz = z + dz;
                                if ((dx | dy | dz) == 0 || nx < 0 || ny < 0 || nz < 0 || nx >= g->dim[0] ||
                                    ny >= g->dim[1] || nz >= g->dim[2])
                                    continue;
                                const uint8_t* other = Cell(*g, index(nx, ny, nz));
                                for (int e = 0; e < other[kCellBytes - 1]; ++e)
                                    if (!CellHolds(cell, other[e])) CellAdd(cell, other[e]);
                            }
                }
    }
    for (int c = 0; c < g->cellCount; ++c)
        if (Cell(*g, c)[kCellBytes - 1] != 0) ++g->filledCells;
    cage.grid = g;
    return true;
}

bool BindVertices(DamageCage& cage, const uint8_t* vertices, int n, float radius, SkinBinding* out) {
    if (cage.faceCount <= 0 || vertices == nullptr || out == nullptr || n < 0) return false;
    if (!BuildGrid(cage, radius)) return false;
    BindingGrid& g = *cage.grid;
    for (int v = 0; v < n; ++v) {
        const uint8_t* src = vertices + size_t(v) * kVertexStride;
        const V3 p{float(ReadS16(src)) * 10.0f / 32767.0f, float(ReadS16(src + 2)) * 10.0f / 32767.0f,
                   float(ReadS16(src + 4)) * 10.0f / 32767.0f};
        const int cx = CellCoordinate(p.x, g.origin[0], g.scale[0], g.dim[0]);
        const int cy = CellCoordinate(p.y, g.origin[1], g.scale[1], g.dim[1]);
        const int cz = CellCoordinate(p.z, g.origin[2], g.scale[2], g.dim[2]);
        const uint8_t* cell = Cell(g, (cz * g.dim[1] + cy) * g.dim[0] + cx);
        // Without a scored triangle the vertex falls back to triangle 0, weighed at its own
        // position. The list is read from back to front and only a strictly smaller score wins, so
        // of two equal triangles the later entry is kept.
        int winner = 0;
        float best = INFINITY;
        V3 point = p;
        for (int e = cell[kCellBytes - 1] - 1; e >= 0; --e) {
            const int t = cell[e];
            if (t >= cage.faceCount) continue;
            V3 q;
            const float score = NearestPoint(cage.triangles[t], p, &q);
            if (score < best) {
                best = score;
                winner = t;
                point = q;
            }
        }
        SkinBinding& b = out[v];
        std::memset(&b, 0, sizeof b);
        // One influence is filled, with 255 standing for a weight of 1.0; the other three stay 0
        // from the memset.
        b.weights[0] = 255;
        b.triangles[0] = uint8_t(winner);
        const CageTriangle& t = cage.triangles[winner];
        const V3 a = Load(t.a), bb = Load(t.b), c = Load(t.c);
        b.barycentric[0] = BarycentricByte(bb, c, point, bb, t);
        b.barycentric[1] = BarycentricByte(c, a, point, c, t);
        b.barycentric[2] = BarycentricByte(a, bb, point, a, t);
    }
    return true;
}

void ResetDamageWeights(uint8_t* vertices, int n, int stride, bool hasDamageWeight) {
    if (vertices == nullptr || stride != kVertexStride) return;
    const int16_t value = hasDamageWeight ? 0 : 32767;
    for (int v = 0; v < n; ++v)
        WriteS16(vertices + size_t(v) * kVertexStride + 6, value);
}

// The row vector (s, t, h, 1) times this matrix gives A + s(B - A) + t(C - A) + h times the
// normal. The third row has unit length, so a vertex 0.02 m above the rest face stays 0.02 m above
// the dented one.
Matrix4 FaceFrame(const CageFace& f, const CageVertex* vertices, int count) {
    auto corner = [&](uint8_t index) {
        return vertices != nullptr && index < count ? RenderAxes(vertices[index]) : V3{0, 0, 0};
    };
    const V3 a = corner(f.a), b = corner(f.b), c = corner(f.c);
    Matrix4 m{};
    Store(m.m[0], b - a, 0.0f);
    Store(m.m[1], c - a, 0.0f);
    Store(m.m[2], Normalised(Cross(b - a, c - a)), 0.0f);
    Store(m.m[3], a, 1.0f);
    return m;
}

bool RestInverseFrames(const CageFace* faces, int faceCount, const CageVertex* rest, int count,
                       Matrix4* out) {
    if (faces == nullptr || out == nullptr || faceCount <= 0 || faceCount > kMaxFaces) return false;
    bool all = true;
    for (int i = 0; i < faceCount; ++i) {
        if (!Matrix4InvertAffine(out[i], FaceFrame(faces[i], rest, count))) {
            out[i] = Matrix4Identity();
            all = false;
        }
    }
    return all;
}

void UpdateCage(DamageCage& cage, int32_t frame) {
    // The change counter is compared with a frame number, so both have to run on the same scale.
    // The stamp is set before the array checks, so a cage without its arrays counts as updated
    // too.
    if (cage.changeCounter <= cage.stamp) return;
    cage.stamp = frame;
    if (cage.current == nullptr || cage.restInverse == nullptr || cage.faces == nullptr ||
        cage.faceCount <= 0 || cage.faceCount > kMaxFaces)
        return;
    for (int i = 0; i < cage.faceCount; ++i) {
        const CageFace& f = cage.faces[i];
        auto vertex = [&](uint8_t index) -> const CageVertex* {
            return cage.vertices != nullptr && index < cage.vertexCount ? &cage.vertices[index] : nullptr;
        };
        const CageVertex* va = vertex(f.a);
        const CageVertex* vb = vertex(f.b);
        const CageVertex* vc = vertex(f.c);
        const Matrix4 frameMatrix = FaceFrame(f, cage.vertices, cage.vertexCount);
        const Matrix4& rest = cage.restInverse[i];
        Matrix4& out = cage.current[i];
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                // With row vectors the left factor acts first: the rest inverse turns a rest
                // position into face coordinates, then the present frame places it on the dented
                // face.
                float s = 0.0f;
                for (int k = 0; k < 4; ++k)
                    s += Finite(rest.m[r][k]) * frameMatrix.m[k][col];
                out.m[r][col] = s;
            }
        if (cage.cornerDamage != nullptr) {
            const CageVertex* corners[3] = {va, vb, vc};
            for (int k = 0; k < 3; ++k)
                cage.cornerDamage[i][k] =
                    corners[k] != nullptr ? std::min(Finite(corners[k]->damage), 1.0f) : 0.0f;
            cage.cornerDamage[i][3] = 0.0f;
        }
    }
}

void DeformVertices(const DamageCage& cage, const SkinBinding* bindings, const uint8_t* src, int n,
                    const float (*cornerDamage)[4], bool multiInfluence, uint8_t* dst) {
    if (cage.current == nullptr || bindings == nullptr || src == nullptr || dst == nullptr ||
        cage.faceCount <= 0)
        return;
    const bool single = cage.influences <= 1 && !multiInfluence;
    for (int v = 0; v < n; ++v) {
        const SkinBinding& b = bindings[v];
        const uint8_t* s = src + size_t(v) * kVertexStride;
        uint8_t* d = dst + size_t(v) * kVertexStride;
        const float p[3] = {float(ReadS16(s)) * 10.0f / 32767.0f, float(ReadS16(s + 2)) * 10.0f / 32767.0f,
                            float(ReadS16(s + 4)) * 10.0f / 32767.0f};
        float vectors[2][4];
        for (int k = 0; k < 4; ++k) {
            vectors[0][k] = float(ReadS16(s + 16 + 2 * k)) / 32767.0f;
            vectors[1][k] = float(ReadS16(s + 24 + 2 * k)) / 32767.0f;
        }
        float position[3] = {0, 0, 0}, moved[2][3] = {};
        const int influences = single ? 1 : 4;
        for (int k = 0; k < influences; ++k) {
            const int t = b.triangles[k];
            const float w = single ? float(b.weights[0]) / 255.0f : float(b.weights[k]) / 255.0f;
            // Bindings may name a face beyond this cage's count, so the index is checked before
            // its matrix is read.
            if (w == 0.0f || t >= cage.faceCount) continue;
            const Matrix4& m = cage.current[t];
            // Normal and tangent leave out the translation row, since a direction has no position.
            // A stretched face changes their length, hence the normalising below.
            for (int c = 0; c < 3; ++c) {
                position[c] += w * (p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c]);
                for (int q = 0; q < 2; ++q)
                    moved[q][c] += w * (vectors[q][0] * m.m[0][c] + vectors[q][1] * m.m[1][c] +
                                        vectors[q][2] * m.m[2][c]);
            }
        }
        for (int c = 0; c < 3; ++c)
            WriteS16(d + 2 * c, Saturate16(position[c] * kPositionScale));
        for (int q = 0; q < 2; ++q) {
            const float len2 =
                moved[q][0] * moved[q][0] + moved[q][1] * moved[q][1] + moved[q][2] * moved[q][2];
            // The reciprocal square root, sharpened by one Newton step.
            float inv = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
            inv = inv * (1.5f - 0.5f * len2 * inv * inv);
            uint8_t* out = d + (q == 0 ? 16 : 24);
            for (int c = 0; c < 3; ++c)
                WriteS16(out + 2 * c, Saturate16(moved[q][c] * inv * 32767.0f));
            // The fourth component (a handedness) passes through.
            WriteS16(out + 6, ReadS16(s + (q == 0 ? 22 : 30)));
        }
        // Only the first triangle has barycentric weights, so damage is blended over its corners
        // even with four influences. Bytes 102, 102, 51 with corner damage 1, 0.5, 0 give 0.4 +
        // 0.2 = 0.6, stored as 19660.
        const int t0 = b.triangles[0] < cage.faceCount ? b.triangles[0] : 0;
        float damage = 0.0f;
        for (int c = 0; c < 3; ++c)
            damage += float(b.barycentric[c]) / 255.0f *
                      (cornerDamage != nullptr ? Finite(cornerDamage[t0][c]) : 1.0f);
        const float weight = 32767.0f * damage;
        WriteS16(d + 6, weight > 0.0f ? int16_t(std::min(weight, 32767.0f)) : int16_t(0));
    }
}

} // namespace DamageSkin
