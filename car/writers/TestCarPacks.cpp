/*
 * Builds the test car's geometry and textures in memory from a few box extents and naming rules,
 * and wraps them as streaming packs. The part descriptions go two ways: Solids turns them into
 * triangles, and ModelRow turns them into name hashes for the part database. Both take their names
 * from TargetName and VariantName, so a model-table entry and a pack entry agree on the hash. The
 * two pack builders write each solid or texture as a plain entry of its own, and
 * WriteStreamingPack hands the entry table back to a callback that writes the header.
 */
#include "car/writers/TestCarPacks.h"

#include "core/Hash.h"
#include "render/handoff/VertexEditing.h"
#include "render/resources/Solids.h"
#include "render/resources/TexturePacks.h"
#include "render/writers/StreamingPackWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <cstring>

namespace TestCarPacks {

namespace {

using FileWriters::BundleWriter;

// Suffixes the name by level of detail: "TESTCAR_BODY" gives "TESTCAR_BODY_A", "_B" and "_C" for
// LODs 0 to 2. The counts keep their defaults, so the part has no morphs or variants.
PartModels Lods(const char* name) {
    PartModels m;
    static const char kLetters[kLods] = {'A', 'B', 'C'};
    for (int l = 0; l < kLods; ++l)
        m.lods[l] = std::string(name) + "_" + kLetters[l];
    return m;
}

// A triangle strip of three vertices spanning the box, shifted by `shift`
// (the morph targets move their first vertex).
Bytes Triangle(const float lo[3], const float hi[3], float shift) {
    // With a shift of 0 the three points touch all six faces of the box, so lo and hi are the
    // triangle's exact bounds.
    const float points[3][3] = {{lo[0] + shift, lo[1], lo[2]}, {hi[0], lo[1], hi[2]}, {lo[0], hi[1], hi[2]}};
    Bytes out;
    for (const auto& p : points) {
        render::MeshVertex v{};
        for (int c = 0; c < 3; ++c)
            v.position[c] = render::PackPosition(p[c]);
        v.normal[2] = render::PackUnit(1.0f);
        v.tangent[0] = render::PackUnit(1.0f);
        const auto* b = reinterpret_cast<const uint8_t*>(&v);
        out.insert(out.end(), b, b + sizeof v);
    }
    return out;
}

// The box keeps the unshifted lo and hi, so a morph target or variant is given the same bounds as
// its base.
render::SolidSpec Solid(const std::string& name, const float lo[3], const float hi[3], float shift,
                        std::vector<std::string> textures = {}) {
    render::SolidSpec s{name, std::move(textures), {}, {}};
    for (int c = 0; c < 3; ++c) {
        s.boxMin[c] = lo[c];
        s.boxMax[c] = hi[c];
    }
    s.vertices = Triangle(lo, hi, shift);
    return s;
}

// Appends the base of each named LOD, then the targets, the untouched copy and the variants, which
// exist at LOD 0 alone. The rear bumper gives 1 + 6 + 1 = 8 solids. Target k moves the first
// vertex by +0.1 x k along x and variant v by -0.05 x v, so each shape can be told from its base.
void AddPart(std::vector<render::SolidSpec>& out, const PartModels& m, const float lo[3], const float hi[3],
             std::vector<std::string> textures = {}) {
    for (int l = 0; l < kLods; ++l) {
        if (m.lods[l].empty()) continue;
        render::SolidSpec base = Solid(m.lods[l], lo, hi, 0.0f, textures);
        // The index in the morph list is the target number k, so the order of the pushes matters:
        // the rear bumper lists "_T10", then "_T0" to "_T5".
        if (l == 0 && (m.targets > 0 || m.baseCopy)) {
            // Slot 0 names the untouched copy the morphs start from.
            base.morphs.push_back(m.baseCopy ? TargetName(m, 11) : m.lods[0]);
            for (int k = 1; k <= m.targets; ++k)
                base.morphs.push_back(TargetName(m, k));
        }
        out.push_back(base);
    }
    for (int k = 1; k <= m.targets; ++k)
        out.push_back(Solid(TargetName(m, k), lo, hi, 0.1f * float(k), textures));
    if (m.baseCopy) out.push_back(Solid(TargetName(m, 11), lo, hi, 0.0f, textures));
    for (int v = 1; v <= m.variants; ++v)
        out.push_back(Solid(VariantName(m, v), lo, hi, -0.05f * float(v), textures));
}

} // namespace

PartModels BodyModels() {
    return Lods("TESTCAR_BODY");
}

PartModels BumperFrontModels() {
    return Lods("TESTCAR_BUMPER_FRONT");
}

PartModels BumperRearModels() {
    PartModels m;
    m.lods[0] = "TESTCAR_BUMPER_REAR_A";
    m.targets = kRearBumperTargets;
    m.baseCopy = true;
    return m;
}

PartModels WheelModels() {
    return Lods("RIM5_WHEEL");
}

PartModels HoodModels() {
    PartModels m;
    m.lods[0] = "TESTCAR_HOOD_A";
    m.targets = 1;
    m.baseCopy = true;
    return m;
}

PartModels ExhaustModels() {
    PartModels m;
    m.lods[0] = "TESTCAR_EXHAUST_A";
    return m;
}

PartModels DamageFrontModels() {
    PartModels m;
    m.lods[0] = "TESTCAR_DAMAGE0_FRONT_A";
    m.variants = 1;
    return m;
}

// k counts from 1 and the suffix from 0: k = 1 gives "_T0", and k = 11, the untouched copy, gives
// "_T10". LOD 0 must have a name.
std::string TargetName(const PartModels& models, int k) {
    return models.lods[0] + "_T" + std::to_string(k - 1);
}

std::string VariantName(const PartModels& models, int v) {
    return models.lods[0] + "_D" + std::to_string(v);
}

// Entries without a model stay -1. The body fills 0, 12 and 24; the rear bumper fills 0, 1 to 6
// and 11. More than ten targets would run into the copy's entry.
std::vector<int32_t> ModelRow(const PartModels& models) {
    std::vector<int32_t> row(60, -1);
    for (int l = 0; l < kLods; ++l)
        if (!models.lods[l].empty()) row[size_t(12 * l)] = int32_t(StringHash(models.lods[l].c_str()));
    for (int k = 1; k <= models.targets; ++k)
        row[size_t(k)] = int32_t(StringHash(TargetName(models, k).c_str()));
    if (models.baseCopy) row[11] = int32_t(StringHash(TargetName(models, 11).c_str()));
    // Variants use the same entries as the targets, so a part can have one or the other: with
    // both, the variants' hashes would replace the targets'.
    for (int v = 1; v <= models.variants; ++v)
        row[size_t(v)] = int32_t(StringHash(VariantName(models, v).c_str()));
    return row;
}

std::vector<render::SolidSpec> Solids() {
    std::vector<render::SolidSpec> out;
    // Render axes: x forward, y left, z up; the car's box is centred on its
    // body's middle.
    const float bodyLo[3] = {-2.2f, -0.9f, -0.6f}, bodyHi[3] = {2.2f, 0.9f, 0.7f};
    const float frontLo[3] = {1.9f, -0.9f, -0.5f}, frontHi[3] = {2.3f, 0.9f, -0.1f};
    const float rearLo[3] = {-2.3f, -0.9f, -0.5f}, rearHi[3] = {-1.9f, 0.9f, -0.1f};
    const float wheelLo[3] = {-0.33f, -0.11f, -0.33f}, wheelHi[3] = {0.33f, 0.11f, 0.33f};
    const float hoodLo[3] = {0.8f, -0.8f, 0.2f}, hoodHi[3] = {1.9f, 0.8f, 0.3f};
    const float pipeLo[3] = {-2.4f, 0.4f, -0.5f}, pipeHi[3] = {-2.2f, 0.6f, -0.4f};
    AddPart(out, BodyModels(), bodyLo, bodyHi, {"TESTCAR_R_SKIN1"});
    AddPart(out, BumperFrontModels(), frontLo, frontHi, {"TESTCAR_R_SKIN1"});
    AddPart(out, BumperRearModels(), rearLo, rearHi, {"TESTCAR_R_SKIN1"});
    AddPart(out, WheelModels(), wheelLo, wheelHi, {"TESTCAR_R_WHEEL"});
    AddPart(out, HoodModels(), hoodLo, hoodHi, {"TESTCAR_R_SKIN1"});
    AddPart(out, ExhaustModels(), pipeLo, pipeHi);
    AddPart(out, DamageFrontModels(), frontLo, frontHi, {"TESTCAR_R_SKIN1"});
    return out;
}

// Emits 36 unindexed vertices, six a side. Corners are not shared between sides, because each side
// has its own normal and tangent. lo must lie below hi on each axis, or the winding turns inward.
Bytes PackedBox(const float lo[3], const float hi[3]) {
    Bytes out;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // The other two axes in cyclic order, so that a x b points along +axis: for y they are
            // z and x. Corners 0, 1, 2 therefore face out on the high side, and the low side needs
            // the reverse order.
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const float ua[4] = {0, 1, 1, 0}, vb[4] = {0, 0, 1, 1};
            // The same winding as the world boxes: counter-clockwise seen
            // from outside.
            const int order[2][6] = {{0, 3, 2, 0, 2, 1}, {0, 1, 2, 0, 2, 3}};
            for (int k : order[side]) {
                render::MeshVertex v{};
                float p[3];
                p[axis] = side == 0 ? lo[axis] : hi[axis];
                p[a] = ua[k] == 0 ? lo[a] : hi[a];
                p[b] = vb[k] == 0 ? lo[b] : hi[b];
                for (int c = 0; c < 3; ++c)
                    v.position[c] = render::PackPosition(p[c]);
                v.visibility = render::kVertexVisible;
                v.texCoord[0] = int16_t(ua[k]);
                v.texCoord[1] = int16_t(vb[k]);
                v.normal[axis] = render::PackUnit(side == 0 ? -1.0f : 1.0f);
                v.tangent[a] = render::PackUnit(1.0f);
                const auto* bytes = reinterpret_cast<const uint8_t*>(&v);
                out.insert(out.end(), bytes, bytes + sizeof v);
            }
        }
    return out;
}

// The left marker lies at the centre of the exhaust pipe's cross-section (y 0.4 to 0.6, z -0.5 to
// -0.4), and the right one mirrors it across y = 0. Solids does not attach them; a caller that
// wants them has to.
std::vector<render::SolidSpec::PlacedMarkerSpec> ExhaustMarkers() {
    return {{"EXHAUST_LEFT", {-2.32f, 0.5f, -0.45f}}, {"EXHAUST_RIGHT", {-2.32f, -0.5f, -0.45f}}};
}

Bytes GeometryPack() {
    return GeometryPack(Solids());
}

Bytes GeometryPack(std::vector<render::SolidSpec> solids) {
    render::SolidPackWriter pack("TESTCAR");
    // The specs are moved into the pack, so the loop below must read them back through
    // pack.Solids().
    for (render::SolidSpec& s : solids)
        pack.Add(std::move(s));
    std::vector<render::StreamedEntrySpec> entries;
    for (const render::SolidSpec& s : pack.Solids()) {
        BundleWriter w;
        render::SolidPackWriter::WriteSolid(w, s, 8);
        // Keyed by the hash of the full solid name, the value ModelRow stores for the same model.
        entries.push_back({StringHash(s.name.c_str()), w.Finish(), render::Packing::kPlain});
    }
    return render::WriteStreamingPack(
        render::kSolidPackChunk,
        [&](const Bytes& table) {
            BundleWriter w;
            pack.WriteListHeader(w, table);
            return w.Finish();
        },
        entries);
}

std::vector<std::string> TextureNames() {
    return {"TESTCAR_R_SKIN1",    "TESTCAR_R_WHEEL",    "TESTCAR_R_BADGING",
            "TESTCAR_R_SHADOWIG", "TESTCAR_R_SHADOWFE", "TESTCAR_R_KIT00_HEADLIGHT_ON"};
}

Bytes TexturePack() {
    std::vector<uint32_t> shades;
    uint8_t shade = 0x40;
    // The six names get 0x40, 0x60, 0x80, 0xA0, 0xC0 and 0xE0; a seventh would wrap to 0. The
    // multiplication copies the shade into all four bytes, alpha included.
    for (size_t i = 0; i < TextureNames().size(); ++i, shade = uint8_t(shade + 0x20))
        shades.push_back(uint32_t(shade) * 0x01010101u);
    return TexturePack(shades);
}

Bytes TexturePack(const std::vector<uint32_t>& colours) {
    render::TexturePackWriter pack("TESTCAR", kTexturePack, StringHash("TESTCAR_TEXTURES"));
    const std::vector<std::string> names = TextureNames();
    for (size_t i = 0; i < names.size(); ++i) {
        render::TextureSpec t;
        t.name = names[i];
        // Colours pair with TextureNames by index. Textures beyond the end of the list turn opaque
        // mid-grey, and surplus colours are ignored.
        const uint32_t c = i < colours.size() ? colours[i] : 0xFF808080u;
        for (int texel = 0; texel < t.width * t.height; ++texel)
            t.image.insert(t.image.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        pack.Add(t);
    }
    std::vector<render::StreamedEntrySpec> entries;
    for (const auto& p : pack.Layout())
        entries.push_back({p.nameHash, render::TexturePackWriter::StreamedEntry(p), render::Packing::kPlain});
    return render::WriteStreamingPack(
        render::kTexturePackChunk,
        [&](const Bytes& table) {
            BundleWriter w;
            pack.WriteHeader(w, false, &table);
            return w.Finish();
        },
        entries);
}

} // namespace TestCarPacks
