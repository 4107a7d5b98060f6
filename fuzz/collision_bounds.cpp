// Feeds a bounds pack to the collision-geometry chunk handler (the input is
// the pack's payload, the chunk header placed at a 16-byte boundary), then
// looks up every model the pack names, adds each to a body in both scene
// passes, tags it as a car, hitches the models to one another and unloads
// the pack. No joint and no pack may remain.
#include "physics/dynamics/Joint.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/tests/support/StillEntity.h"
#include "vehicle/geometry/CollisionGeometry.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace CollisionGeometry;

class Body : public UCOM::Object, public IBoundable, public Dynamics::Test::StillEntity {
public:
    explicit Body(const Collection* bounds)
        : UCOM::Object(2), IBoundable(this), Dynamics::Test::StillEntity(this), mBounds(bounds) {}
    const Collection* GetCollection() const override { return mBounds; }
    void AddBounds(const BoundsDescription& d) override { mSum += d.radius + d.position.x + float(d.flags); }
    void AddMesh(uint32_t, const bVector3* vertices, unsigned count, uint32_t, const Attrib::Collection*,
                 bool) override {
        for (unsigned i = 0; i < count; ++i)
            mSum += vertices[i].x + vertices[i].y + vertices[i].z + vertices[i].w;
    }

private:
    const Collection* mBounds;
    float mSum = 0.0f;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::unique_ptr<uint8_t[]> storage(new uint8_t[size + 32]());
    const uintptr_t base = (reinterpret_cast<uintptr_t>(storage.get()) + 15) & ~uintptr_t(15);
    auto* chunk = reinterpret_cast<ChunkHeader*>(base);
    chunk->id = kBoundsPackChunkId;
    chunk->size = static_cast<uint32_t>(size);
    if (size != 0) std::memcpy(chunk->GetData(), data, size);
    const unsigned packs = CountPacks();
    OnChunkLoaded(chunk);

    // The model keys the input names (the first word after each sub-chunk
    // header's 16-byte boundary); a key the pack did not take finds nothing.
    std::vector<uint32_t> keys;
    ChunkWalker walker(chunk);
    while (ChunkHeader* sub = walker.Next()) {
        const uintptr_t at = (reinterpret_cast<uintptr_t>(sub->GetData()) + 15) & ~uintptr_t(15);
        if (at + 4 <= reinterpret_cast<uintptr_t>(sub->GetData()) + sub->size)
            keys.push_back(*reinterpret_cast<const uint32_t*>(at));
    }
    std::vector<std::unique_ptr<Body>> bodies;
    for (uint32_t key : keys) {
        Collection* c = Lookup(key);
        if (c == nullptr) continue;
        bodies.push_back(std::make_unique<Body>(c));
        for (uint32_t i = 0; i < c->GetCount(); ++i) {
            const Bounds* b = c->GetBounds(i);
            c->AddToScene(bodies.back().get(), b, nullptr, true);
            c->AddToScene(bodies.back().get(), b, nullptr, false);
            c->GetPointCloud(b);
            c->FindByName(b->nameKey);
            b->FindChild(b->nameKey);
        }
        TagCarBounds(c->GetRoot());
        c->AddToScene(bodies.back().get(), c->GetRoot(), nullptr, true);
    }
    for (size_t i = 0; i + 1 < bodies.size(); ++i) {
        const Collection* a = bodies[i]->GetCollection();
        const Collection* b = bodies[i + 1]->GetCollection();
        for (uint32_t ka = 0; ka < a->GetCount() && ka < 8; ++ka)
            for (uint32_t kb = 0; kb < b->GetCount() && kb < 8; ++kb)
                CreateHitch(bodies[i].get(), a->GetBounds(ka)->nameKey, bodies[i + 1].get(),
                            b->GetBounds(kb)->nameKey, nullptr, nullptr, 0);
    }
    Dynamics::Articulation::Joint::DestroyAll();
    OnChunkUnloaded(chunk);
    if (CountPacks() != packs) std::abort();
    return 0;
}
