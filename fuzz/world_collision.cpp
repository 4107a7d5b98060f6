// Feeds the three world collision chunk kinds (main tree, region tree, pack)
// from one input, then queries whatever was accepted and detaches it all:
// heights found are finite, and once all is detached nothing is found.
// Input: three little-endian u16 lengths, then the three payloads.
#include "physics/shapes/CollisionShape.h"
#include "world/collision/WCollider.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A chunk in its own storage, header 8 bytes before a 16-byte boundary.
struct Chunk {
    // Owns the bytes that header points into, so header is good only as long as the chunk lives.
    std::unique_ptr<uint8_t[]> storage;
    ChunkHeader* header;
    // The 32 spare bytes cover the worst case: up to 15 lost to rounding, 8 skipped before the
    // header and 8 for the header itself. The storage starts zeroed.
    Chunk(uint32_t id, const uint8_t* bytes, size_t size) : storage(new uint8_t[size + 32]()) {
        // Rounds up to a multiple of 16. Storage at 0x1004 gives base 0x1010, the header at 0x1018
        // and the payload at 0x1020.
        const uintptr_t base = (reinterpret_cast<uintptr_t>(storage.get()) + 15) & ~uintptr_t(15);
        header = reinterpret_cast<ChunkHeader*>(base + 8);
        header->id = id;
        header->size = static_cast<uint32_t>(size);
        if (size != 0) std::memcpy(header->GetData(), bytes, size);
    }
};

// Runs with everything attached and again with only the main tree left, so nothing here may count
// on finding a hit, an object or a barrier.
void Query() {
    float h;
    Vector3 n;
    const Vector3 points[] = {{0, 0, 0}, {5, 1, 5}, {50, 10, 50}, {-3, -2, 7}, {1e6f, 0, 1e6f}};
    // The height is read only after a successful find; a miss may leave h unset.
    for (const Vector3& p : points)
        if (FindWorldHeight(p, h, &n) && !std::isfinite(h)) std::abort();
    // A falling diagonal, a level line, a straight drop and a segment only 0.004 long, which is
    // close to having no direction at all.
    const bVector3 segments[][2] = {{{0, 5, 0, 1}, {40, -5, 40, 1}},
                                    {{-10, 1, 5, 1}, {60, 1, 5, 1}},
                                    {{5, 50, 5, 1}, {5, -50, 5, 1}},
                                    {{3, 1, 3, 1}, {3.004f, 1, 3, 1}}};
    for (const auto& s : segments) {
        // Fresh for each segment, but shared by the two checks, so the second starts from what the
        // first left in it.
        WCollisionInfo info;
        info.Init();
        WCollisionMgr(0).CheckHitWorld(s, info, 3);
        WCollisionMgr(0x80).CheckHitWorld(s, info, 3);
    }
    // Created here and given back by the Release at the end; the ground search, the collide calls
    // and the object loop all use its lists before then.
    WCollider* c = WCollider::Create(0, 1, WCollider::kAllKinds, 0);
    c->Update(Vector3{5, 1, 5}, 10.0f, true);
    // The second update moves about 2.2 units, well within the radius of 10, so it covers a small
    // move as well as the first gathering.
    c->Update(Vector3{7, 1, 6}, 10.0f, true);
    WCollisionTri tri(0.025f);
    WCollisionPlane plane{};
    tri.FindGroundPlane(Vector3{7, 1, 6}, plane, true, c, true);
    // Centred within half a unit of the collider's last position, so the box is tested against
    // what was gathered around it.
    CollisionShape box(Matrix4Identity(), Vector3{7, 0.5f, 6}, Vector3{1, 1, 2}, CollisionShape::kBox,
                       Vector3{0, 0, 0});
    WCollisionMgr mgr(0);
    mgr.CollideTriangles(box, &c->GetInstances(), nullptr, nullptr);
    mgr.CollideBarriers(box, c->GetBarriers(), nullptr, nullptr, true);
    for (const WCollisionObject* o : c->GetObjects()) {
        Vector3 v;
        WCollisionMgr::GetObjectShape(*o, 1.0f / 60.0f, box, v);
    }
    WCollider::Release(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20)) return 0;
    size_t lengths[3];
    // Low byte first: 0x34 then 0x12 gives 0x1234, or 4660. A length can be no more than 65535.
    for (int i = 0; i < 3; ++i)
        lengths[i] = size_t(data[2 * i]) | (size_t(data[2 * i + 1]) << 8);
    size_t at = 6;
    const uint32_t ids[3] = {WCollisionIds::kMainTreeChunk, WCollisionIds::kRegionTreeChunk,
                             WCollisionIds::kPackChunk};
    std::unique_ptr<Chunk> chunks[3];
    for (int i = 0; i < 3; ++i) {
        // A length is cut to the bytes left, so at never passes size and the subtraction cannot
        // wrap. With 20 bytes of input and lengths 10, 10 and 5, the chunks get 10, 4 and 0 bytes.
        const size_t n = lengths[i] < size - at ? lengths[i] : size - at;
        chunks[i] = std::make_unique<Chunk>(ids[i], data + at, n);
        at += n;
    }
    // The loaders get headers inside chunks, so that array must outlive the detaching below.
    // Chunks are attached main tree, region tree, pack and taken away in the reverse order.
    WCollisionLoadGridChunk(chunks[0]->header);
    WCollisionLoadGridChunk(chunks[1]->header);
    WCollisionAssets::AddPack(chunks[2]->header);
    Query();
    WCollisionAssets::Reset();
    WCollisionAssets::RemovePack(chunks[2]->header);
    WCollisionUnloadGridChunk(chunks[1]->header);
    Query();
    WCollisionUnloadGridChunk(chunks[0]->header);
    WCollisionAssets::Shutdown();
    float h;
    Vector3 n;
    // The chunk storage is freed on return, so a height found now would come from memory about to
    // go.
    if (FindWorldHeight(Vector3{5, 1, 5}, h, &n)) std::abort();
    return 0;
}
