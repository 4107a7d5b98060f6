// Feeds a props chunk (0x34027) through its loader into a small prop world
// (a collision grid, the bounds of a cone, a vault with the cone's smackable
// collection and a running simulation), then makes the section's props,
// fires their knock-over triggers (no smackable can be made here, so each is
// re-armed), runs their animations, switches exclusion bits and refreshes
// them all, and unloads the chunk, which must leave no prop behind.
// Input: the chunk's payload.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "fuzz/ChunkBlock.h"
#include "game/events/EventSys.h"
#include "game/sim/SimSystem.h"
#include "vehicle/geometry/ModelTrigger.h"
#include "world/collision/WTrigger.h"
#include "world/collision/tests/support/CollisionFixture.h"
#include "world/props/PropModels.h"
#include "world/props/Props.h"
#include "world/writers/SampleTrack.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Made once, with the sample track's cone (its bounds and its collection),
// which the seeds place.
struct PropWorld {
    PropWorld() {
        using TrackWriters::SampleTrack;
        Props::Install();
        grid = std::make_unique<WorldTest::Track>(WorldTest::GridSpec{}, std::vector<WorldTest::PackSpec>{});
        TrackWriters::ChunkBuilder b;
        TrackWriters::WritePropBounds(b, {TrackWriters::PropBoundsSpec{SampleTrack::kConeBounds}});
        const TrackWriters::Bytes pack = b.Finish();
        bounds = std::make_unique<ChunkBlock>(pack.size());
        std::memcpy(bounds->data, pack.data(), pack.size());
        void* memory = bounds->data;
        int bytes = int(pack.size());
        if (!LoadChunksInPlace(&memory, &bytes, 0, "fuzz bounds")) std::abort();
        Attrib::Test::VaultWriter w("props");
        w.AddClass(Props::kSmackableClass, 16);
        w.Define(Props::kSmackableClass, Props::SmackableKeys::kOutOfViewTime,
                 Attrib::StringToKey("QZ::Reflection::Float"), 4);
        w.AddCollection(Props::kSmackableClass, Attrib::StringToKey(SampleTrack::kConeCollection));
        vault = std::make_unique<Attrib::Test::LoadedVault>("props", w.Build());
        const uint32_t none = 0;
        Sim::Init(UCrc32(0), Sim::Param{}, &none, 0);
        Props::SetMemoryClock(0.0f);
    }
    std::unique_ptr<WorldTest::Track> grid;
    std::unique_ptr<ChunkBlock> bounds; // loaded for the whole run
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
};

void Query() {
    for (Props::InstanceChunk* c = Props::FirstChunk(); c != nullptr; c = Props::NextChunk(c)) {
        Props::ServiceSection(c);
        Props::InstanceRecord* records = Props::Records(c);
        for (int i = 0; i < c->count && i < 256; ++i) {
            Props::Scenery* prop = records[i].prop;
            if (prop != nullptr && prop->GetTrigger() != nullptr)
                WTrigger::Fire(prop->GetTrigger()->GetTrigger(), nullptr);
            Props::IsRemembered(c->sectionKey, i);
        }
        EventSys::GetQueue(EventSys::kGeneralQueue)->Process();
    }
    Props::UpdateAnimations(1.0f / 60.0f);
    Props::SetExclusion(0x5u);
    Props::RefreshAll();
    Props::ClearExclusion(0x5u);
    Props::RefreshAll();
    Props::UpdateAnimations(1.0f / 60.0f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static PropWorld world;
    ChunkBlock block(size + 64);
    block.Add(Props::kPropChunk, data, size);
    block.WhileLoaded(Query);
    // The unload takes every prop of the chunk with it.
    if (Props::FirstChunk() != nullptr || Props::CountSceneryModels() != 0) std::abort();
    Props::ForgetKnockedOver();
    EventSys::GetQueue(EventSys::kGeneralQueue)->Clear();
    return 0;
}
