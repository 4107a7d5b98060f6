// Feeds any bytes to the runtime instances' readers of outside data. The
// first byte picks the reader: even bytes run a handler's native conditions
// over a condition blob (the rest after a payload whose length is the second
// byte), odd bytes restore an activity from a saved record holding the rest.
// A "gpcore" pack written in code gives the handler and the activity.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GActivity.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Runs handler conditions and activity restores against one small gameplay world, built on the
// first input and kept for the process. DataFile writes the pack, World loads, publishes and
// instantiates it, and an input then reaches either Conditions or Restore. Conditions works on a
// changed copy of the handler's collection, while Restore uses the world's own activity and store,
// which later inputs share.
constexpr uint32_t kActivityBase = 0x7FCB7ABAu, kHandlerBase = 0xBB61C9E5u, kStateBase = 0x5F91F83Du;
constexpr uint32_t kRace = 0xA0000001u, kActivity = 0xA0000010u, kState = 0xB0000001u, kHandler = 0xC0000001u;

std::vector<uint8_t> DataFile() {
    Attrib::VaultWriter w("gpcore");
    const uint32_t C = kGameplayClassKey;
    const uint32_t i32 = Attrib::StringToKey("QZ::Reflection::Int32");
    w.AddClass(C, sizeof(GameplayLayout));
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    w.Define(C, GActivityKeys::kStateOwner, i32, 4);
    w.Define(C, GActivityKeys::kConditions, Attrib::StringToKey("Attrib::Blob"), 8, true);
    w.Define(C, GActivityKeys::kAllMustHold, Attrib::StringToKey("bool"), 1);
    w.Define(C, GActivityKeys::kPersistent, Attrib::StringToKey("bool"), 1);
    // A kind of 0 leaves the kind attribute unset, so the base collections and "race" have none of
    // their own. Parents are added before their children: "activity", then "race", then "a".
    auto add = [&](uint32_t key, uint32_t parent, const char* name, int32_t kind, bool isTemplate) {
        w.AddCollection(C, key, parent);
        w.SetLayoutText(C, key, 0, name);
        w.SetLayoutText(C, key, 4, name);
        if (isTemplate) w.SetLayout(C, key, 20, uint8_t(1));
        if (kind) w.Set(C, key, kRuntimeKindAttribute, kind);
    };
    add(kActivityBase, 0, "activity", 0, true);
    add(kHandlerBase, 0, "messagehandler", 0, true);
    add(kStateBase, 0, "state", 0, true);
    add(kRace, kActivityBase, "race", 0, true);
    add(kActivity, kRace, "a", 1, false);
    w.Set(C, kActivity, GActivityKeys::kPersistent, uint8_t(1));
    add(kState, kStateBase, "done", 3, false);
    w.Set(C, kState, GActivityKeys::kStateOwner, kRace);
    add(kHandler, kHandlerBase, "h", 2, true);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

// A failed load or build leaves ready false; there is no second try, and the entry point then
// returns at once for each input.
struct World {
    GManagerBase data;
    bool ready = false;
    World() {
        const std::vector<uint8_t> file = DataFile();
        if (!data.LoadCoreFromImage(file, static_cast<uint32_t>(file.size()))) return;
        data.SizeInstanceTable();
        PublishGameplayData(&data);
        ready = GRuntimeInstanceFactory::Build(data.FindPack("gpcore"));
    }
};

void Conditions(const uint8_t* data, size_t size) {
    if (size < 1) return;
    // The length byte is cut to what follows it: of 10 bytes, a first byte of 4 gives a payload of
    // 4 and a blob of 5; a first byte of 200 gives a payload of 9 and an empty blob.
    const size_t payloadSize = std::min<size_t>(data[0], size - 1);
    std::vector<uint8_t> message(sizeof(Hermes::Message) + payloadSize);
    const Hermes::Message header(UCrc32(0x70000001u), static_cast<uint32_t>(message.size()));
    std::memcpy(message.data(), &header, sizeof(header));
    std::memcpy(message.data() + sizeof(header), data + 1, payloadSize);
    std::vector<uint8_t> blobBytes(data + 1 + payloadSize, data + size);

    Attrib::Instance copy(Attrib::FindCollection(kGameplayClassKey, kHandler));
    if (!copy.Modify(kGameplayClassKey, 0x0BADF00Du)) return;
    copy.AddAttribute(GActivityKeys::kConditions, 2);
    // Both blobs point into blobBytes, the second with half the length: 5 bytes give sizes 5 and
    // 2. blobBytes is declared before copy, so it outlives the pointers stored there.
    const Attrib::Blob blobs[2] = {{static_cast<uint32_t>(blobBytes.size()), blobBytes.data()},
                                   {static_cast<uint32_t>(blobBytes.size() / 2), blobBytes.data()}};
    for (uint32_t i = 0; i < 2; ++i)
        std::memcpy(copy.Get(GActivityKeys::kConditions).GetElementPointer(i), &blobs[i],
                    sizeof(Attrib::Blob));
    // The value follows the payload's parity: 4 bytes store 0, 5 bytes store 1.
    copy.AddAttribute(GActivityKeys::kAllMustHold, 1);
    *static_cast<uint8_t*>(copy.Get(GActivityKeys::kAllMustHold).GetElementPointer(0)) = payloadSize & 1;
    {
        // The handler is made from the copy's key, so the inner block ends its life while copy
        // still exists.
        GHandler handler(0x0BADF00Du);
        handler.CheckConditions(reinterpret_cast<const Hermes::Message*>(message.data()));
        handler.CheckConditions(nullptr);
    }
}

// The record is filed under the activity's key and filled before RestoreState runs. Reset comes
// last, as the same activity serves the next odd input.
void Restore(GManagerBase& data, const uint8_t* bytes, size_t size) {
    auto* activity = static_cast<GActivity*>(data.FindInstance(kActivity));
    if (!activity || size > 4096) return;
    void* record = data.Store().Allocate(kActivity, static_cast<uint32_t>(size), true);
    if (!record) return;
    std::memcpy(record, bytes, size);
    activity->RestoreState();
    activity->SaveState(false);
    activity->Reset();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    if (!world->ready || size < 1) return 0;
    if (data[0] % 2 == 0)
        Conditions(data + 1, size - 1);
    else
        Restore(world->data, data + 1, size - 1);
    Attrib::Database::Get().CollectGarbage();
    return 0;
}
