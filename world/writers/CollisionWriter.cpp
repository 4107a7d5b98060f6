/*
 * Builds the binary collision data of a track from plain specs. Articles, instances, grid headers
 * and cell records are turned into bytes, wrapped as leaves of a CarpSpec tree and laid out by
 * WriteCarp; packs also get a 16-byte header in front. CellsFor links grid and packs by entering
 * instances in cells under their pack index and position in the pack, so the order of a pack's
 * instances must be the same when its cells and its bytes are made.
 */
#include "world/writers/CollisionWriter.h"

#include "core/Carp.h"

#include <cmath>
#include <cstring>
#include <deque>

namespace WorldWriters {

CarpSpec CarpSpec::Leaf(uint32_t tag, std::vector<uint8_t> bytes, bool indexed) {
    CarpSpec s;
    s.tag = tag;
    s.indexed = indexed;
    s.data = std::move(bytes);
    return s;
}

CarpSpec CarpSpec::Branch(uint32_t tag, std::vector<CarpSpec> props, std::vector<CarpSpec> kids) {
    CarpSpec s;
    s.tag = tag;
    s.properties = std::move(props);
    s.children = std::move(kids);
    return s;
}

// Positions are settled first and bytes written after, since a node's offset needs the place of
// its target. Take a root with one property that has two leaf children: the nodes lie at 0, 16, 32
// and 48, and data starts at 64. If the first leaf holds 20 bytes, the second's data starts at 96
// and its offset is (96 - 48) / 16 = 3.
std::vector<uint8_t> WriteCarp(const CarpSpec& root) {
    struct Placed {
        const CarpSpec* spec;
        uint32_t at;
    };
    std::vector<Placed> nodes{{&root, 0}};
    uint32_t next = 16;
    std::vector<uint32_t> entriesAt(1, 0);
    // The list grows while it is walked: a node's entries are appended together, which keeps them
    // adjacent in the output.
    for (size_t k = 0; k < nodes.size(); ++k) {
        // The spec pointer is copied out because push_back below may move the Placed records.
        const CarpSpec* s = nodes[k].spec;
        const size_t n = s->properties.size() + s->children.size();
        entriesAt.resize(nodes.size());
        if (n == 0) continue;
        entriesAt[k] = next;
        for (const CarpSpec& p : s->properties) {
            nodes.push_back({&p, next});
            next += 16;
        }
        for (const CarpSpec& c : s->children) {
            nodes.push_back({&c, next});
            next += 16;
        }
    }
    entriesAt.resize(nodes.size());
    std::vector<uint32_t> dataAt(nodes.size(), 0);
    for (size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].spec->data.empty()) continue;
        dataAt[k] = next;
        // Rounds the size up to a multiple of 16, as offsets count in 16-byte units: 20 bytes take
        // 32, and 16 take 16.
        next += (uint32_t(nodes[k].spec->data.size()) + 15) & ~15u;
    }
    std::vector<uint8_t> out(next, 0);
    for (size_t k = 0; k < nodes.size(); ++k) {
        const CarpSpec* s = nodes[k].spec;
        CARP::Node node{};
        node.tag = s->tag;
        node.flags = (uint32_t(s->properties.size()) << CARP::Node::kPropertyCountShift) |
                     (s->indexed ? uint32_t(CARP::Node::kIndexedTag) : 0u);
        node.numChildren = uint32_t(s->children.size());
        // A node has a single offset, and entries take it before data. Zero can mean "no target"
        // because position 0 belongs to the root, which no node points to.
        const uint32_t target = entriesAt[k] != 0 ? entriesAt[k] : dataAt[k];
        if (target != 0) {
            node.flags |= CARP::Node::kRelative;
            node.offset = int32_t(target - nodes[k].at) / 16;
        }
        std::memcpy(&out[nodes[k].at], &node, sizeof node);
        if (!s->data.empty()) std::memcpy(&out[dataAt[k]], s->data.data(), s->data.size());
    }
    return out;
}

std::vector<uint8_t> Headered(uint32_t keyOrIndex, const std::vector<uint8_t>& tree) {
    std::vector<uint8_t> out(16 + tree.size(), 0);
    // The stored size includes the header itself: a tree of 96 bytes gives 112.
    WCollisionChunkHeader h{uint32_t(out.size()), keyOrIndex, 0, 0};
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + 16, tree.data(), tree.size());
    return out;
}

// The parts follow the article header in this order: strip spheres, vertices, barriers, surface
// keys. Strip and barrier offsets count from the end of the header, so with two strips the first
// vertices are at 32. The surface offset counts from the first barrier instead: three barriers put
// the keys at 96. The offsets are cut to 16 bits, which limits the size of an article.
std::vector<uint8_t> WriteArticle(const ArticleSpec& a) {
    std::vector<uint8_t> strips;
    std::vector<WCollisionStripSphere> bounds;
    const uint32_t boundsBytes = uint32_t(a.strips.size()) * 16;
    for (const StripSpec& s : a.strips) {
        // The radius is kept in sixteenths: 7.5 becomes 120. It must stay below 4096 to fit 16
        // bits.
        WCollisionStripSphere b{s.centre.x, s.centre.y, s.centre.z, uint16_t(std::lround(s.radius * 16.0f)),
                                uint16_t(boundsBytes + strips.size())};
        bounds.push_back(b);
        for (size_t i = 0; i < s.verts.size(); ++i) {
            WCollisionPackedVert v{};
            // Positions are in 1/128 units from the strip's centre, so 1.5 becomes 192 and a
            // vertex must lie within about 256 of the centre on each axis.
            v.x = int16_t(std::lround((s.verts[i].x - s.centre.x) * 128.0f));
            v.y = int16_t(std::lround((s.verts[i].y - s.centre.y) * 128.0f));
            v.z = int16_t(std::lround((s.verts[i].z - s.centre.z) * 128.0f));
            // The spare field of the vertices carries the strip's own data: the vertex count in
            // the first, the strip flags in the second. From the third on, each vertex completes a
            // triangle and holds that triangle's extra, or 0 if the spec gives none.
            if (i == 0) v.extra = uint16_t(s.verts.size());
            if (i == 1) v.extra = s.flags;
            if (i >= 2 && i - 2 < s.extras.size()) v.extra = s.extras[i - 2];
            const auto bytes = Bytes(v);
            strips.insert(strips.end(), bytes.begin(), bytes.end());
        }
    }
    // Keeps the barriers on a 4-byte boundary; the padding must be in before barrierOffset is
    // taken below.
    while (strips.size() % 4 != 0)
        strips.push_back(0);
    WCollisionArticle h{};
    h.numStrips = uint16_t(a.strips.size());
    h.barrierOffset = uint16_t(boundsBytes + strips.size());
    h.numBarriers = uint16_t(a.barriers.size());
    h.surfaceOffset = uint16_t(a.barriers.size() * 32);
    h.numSurfaces = uint8_t(a.surfaceKeys.size());
    std::vector<uint8_t> out = Bytes(h);
    for (const auto& b : bounds) {
        const auto bytes = Bytes(b);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), strips.begin(), strips.end());
    for (const auto& b : a.barriers) {
        const auto bytes = Bytes(b);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    for (uint32_t k : a.surfaceKeys) {
        const auto bytes = Bytes(k);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

StripSpec FlatQuad(float half, float y, float slope, uint16_t triExtra) {
    StripSpec s;
    s.centre = Vector3{0, y, 0};
    // The corners are about 1.414 * half from the centre when flat; 1.5 still holds them up to a
    // slope of 0.5.
    s.radius = half * 1.5f;
    auto at = [&](float x, float z) { return Vector3{x, y + slope * x, z}; };
    // Triangles (0,1,2) and (1,2,3): the first winds positively in x-z,
    // the second negatively.
    s.verts = {at(-half, -half), at(-half, half), at(half, -half), at(half, half)};
    s.flags = 0;
    s.extras = {triExtra, triExtra};
    return s;
}

WCollisionBarrier Wall(Vector3 a, Vector3 b, uint8_t surface, uint8_t flags) {
    WCollisionBarrier w{};
    w.x0 = a.x;
    w.y0 = a.y;
    w.z0 = a.z;
    w.x1 = b.x;
    w.y1 = b.y;
    w.z1 = b.z;
    w.surface = surface;
    w.flags = flags;
    // The length is taken in x-z only, since y0 and y1 do not count towards it: a wall spanning 3
    // by 4 gets 0.2. The two ends must differ in x or z, or this divides by zero.
    w.invLength = 1.0f / std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
    return w;
}

WCollisionInstance MakeInstance(const InstanceSpec& s) {
    WCollisionInstance inst{};
    const float c = std::cos(s.yawTurns * 6.2831853f), sn = std::sin(s.yawTurns * 6.2831853f);
    // World-to-instance rows; the inverse places the instance at `position`.
    inst.row0[0] = c;
    inst.row0[1] = 0;
    inst.row0[2] = sn;
    inst.row2[0] = -sn;
    inst.row2[1] = 0;
    inst.row2[2] = c;
    // The yaw is in the matrix either way; a spec must set rotated itself to get the flag.
    inst.flags = uint16_t(s.flags | (s.rotated ? 0x0001 : 0));
    const Vector3 r1{0, 1, 0};
    // translation = -(position . M)
    const Vector3 p = s.position;
    // Chosen so that the position maps to the instance's origin. For position (10, 0, 20) this
    // gives (-10, 0, -20) without yaw and (20, 0, -10) at a quarter turn.
    inst.translation[0] = -(p.x * inst.row0[0] + p.y * r1.x + p.z * inst.row2[0]);
    inst.translation[1] = -(p.x * inst.row0[1] + p.y * r1.y + p.z * inst.row2[1]);
    inst.translation[2] = -(p.x * inst.row0[2] + p.y * r1.z + p.z * inst.row2[2]);
    inst.halfX = s.half.x;
    inst.halfY = s.half.y;
    inst.halfZ = s.half.z;
    inst.radius = s.radius;
    inst.groupId = s.groupId;
    inst.articleIndex = s.article;
    return inst;
}

std::vector<uint8_t> WritePack(const PackSpec& p) {
    using namespace WCollisionIds;
    std::vector<CarpSpec> kids;
    if (!p.instances.empty()) {
        std::vector<uint8_t> bytes;
        for (const InstanceSpec& s : p.instances) {
            const auto b = Bytes(MakeInstance(s));
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        kids.push_back(CarpSpec::Leaf(kTagCi, bytes));
    }
    if (!p.objects.empty()) {
        std::vector<uint8_t> bytes;
        for (const WCollisionObject& o : p.objects) {
            const auto b = Bytes(o);
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        kids.push_back(CarpSpec::Leaf(kTagCo, bytes));
    }
    // The article number is merged into the tag, and instances refer to it by that number, so gaps
    // between the numbers are allowed.
    for (const auto& [index, article] : p.articles)
        kids.push_back(CarpSpec::Leaf(kTagCa | index, WriteArticle(article), true));
    const CarpSpec root = CarpSpec::Branch(CARP::MakeTag('P', 'a', 'c', 'k'),
                                           {CarpSpec::Branch(kTagArti, {}, std::move(kids))}, {});
    return Headered(p.index, WriteCarp(root));
}

std::vector<uint8_t> WriteMainTree(const GridSpec& g) {
    using namespace WCollisionIds;
    WGridHeader h{g.origin.x, g.origin.y, g.origin.z, 0.0f, g.cellSize, 0, g.rows, g.columns};
    std::vector<CarpSpec> kids{CarpSpec::Leaf(kTagCGrd, Bytes(h))};
    std::vector<WGridRegion> regions = g.regions;
    // Key 1 matches the default region key of CellsFor, so a plain grid and its cells agree
    // without further settings.
    if (regions.empty()) regions.push_back(WGridRegion{1, 0, 0, uint16_t(g.columns), uint16_t(g.rows)});
    for (size_t i = 0; i < regions.size(); ++i)
        kids.push_back(CarpSpec::Leaf(kTagCl | uint32_t(i), Bytes(regions[i]), true));
    std::vector<CarpSpec> properties{CarpSpec::Branch(kTagCDat, {}, std::move(kids))};
    properties.insert(properties.end(), g.rootProperties.begin(), g.rootProperties.end());
    const CarpSpec root = CarpSpec::Branch(CARP::MakeTag('W', 'r', 'l', 'd'), std::move(properties), {});
    return WriteCarp(root);
}

std::vector<uint8_t> WriteRegionTree(const std::vector<CellSpec>& cells) {
    using namespace WCollisionIds;
    std::vector<uint8_t> bytes;
    for (const CellSpec& c : cells) {
        WGridCellRecord r{};
        r.cell = c.cell;
        r.regionKey = c.regionKey;
        // Offsets are in bytes from the first entry after the record, at four bytes an entry:
        // counts 2, 0, 3 and 1 give offsets 0, 8, 8 and 20. A count is stored in 8 bits, so a list
        // can have at most 255 entries.
        uint16_t offset = 0;
        for (int l = 0; l < 4; ++l) {
            r.counts[l] = uint8_t(c.lists[l].size());
            r.offsets[l] = offset;
            offset = uint16_t(offset + 4 * c.lists[l].size());
        }
        const auto b = Bytes(r);
        bytes.insert(bytes.end(), b.begin(), b.end());
        for (int l = 0; l < 4; ++l)
            for (uint32_t v : c.lists[l]) {
                const auto e = Bytes(v);
                bytes.insert(bytes.end(), e.begin(), e.end());
            }
    }
    std::vector<CarpSpec> kids;
    if (!bytes.empty()) kids.push_back(CarpSpec::Leaf(kTagCGcn, bytes));
    const CarpSpec root = CarpSpec::Branch(CARP::MakeTag('R', 'g', 'n', ' '),
                                           {CarpSpec::Branch(kTagArti, {}, std::move(kids))}, {});
    return WriteCarp(root);
}

std::vector<CellSpec> CellsFor(const GridSpec& g, const std::vector<PackSpec>& packs, uint16_t regionKey) {
    std::vector<CellSpec> cells(g.rows * g.columns);
    for (uint32_t i = 0; i < cells.size(); ++i) {
        cells[i].cell = uint16_t(i);
        cells[i].regionKey = regionKey;
    }
    for (const PackSpec& p : packs) {
        for (size_t i = 0; i < p.instances.size(); ++i) {
            const InstanceSpec& s = p.instances[i];
            const float r = s.radius;
            // Positions outside the grid are clamped to its edge cells, so an instance out there
            // is still listed. With 10-unit cells from 0, x 25 and radius 8 cover 17 to 33, which
            // is columns 1 to 3.
            auto cellOf = [&](float v, float o, uint32_t n) {
                const int c = int(std::floor((v - o) / g.cellSize));
                return c < 0 ? 0 : (c >= int(n) ? int(n) - 1 : c);
            };
            const int c0 = cellOf(s.position.x - r, g.origin.x, g.columns),
                      c1 = cellOf(s.position.x + r, g.origin.x, g.columns);
            const int r0 = cellOf(s.position.z - r, g.origin.z, g.rows),
                      r1 = cellOf(s.position.z + r, g.origin.z, g.rows);
            // An entry has the pack index in the upper 16 bits and the instance's position in the
            // pack in the lower: pack 2, instance 5 is 0x20005.
            for (int row = r0; row <= r1; ++row)
                for (int col = c0; col <= c1; ++col)
                    cells[uint32_t(row) * g.columns + uint32_t(col)].lists[0].push_back((p.index << 16) |
                                                                                        uint32_t(i));
        }
    }
    // Segments for a cell index beyond the grid are dropped.
    for (const auto& [cell, entries] : g.roadSegments)
        if (cell < cells.size()) cells[cell].lists[3] = entries;
    return cells;
}

} // namespace WorldWriters
