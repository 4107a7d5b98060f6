// Feeds any image to the gameplay data start-up: the pack table is checked,
// "gpcore" loaded, every pack preloaded and measured. An image that loads has
// kinds given to its packs in turn and its initialisation completed; every
// vault and pool goes again with the manager. The resident pack's runtime
// instances are built and linked over whatever its collections hold.
#include "attrib/Database.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRuntimeInstance.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    {
        GManagerBase manager;
        if (manager.LoadCoreFromImage(std::vector<uint8_t>(data, data + size), 0)) {
            static constexpr uint32_t kKinds[] = {
                GameplayPack::kKindPacked, GameplayPack::kKindLayout, GameplayPack::kKindRaceNamed,
                GameplayPack::kKindLayoutNamed, GameplayPack::kKindPacked | GameplayPack::kKindLayout};
            for (uint32_t i = 0; i < manager.PackCount(); ++i)
                if (!manager.Pack(i)->IsResident()) manager.Pack(i)->flags |= kKinds[i % 5];
            manager.CompleteInitialisation();
            manager.SizeInstanceTable();
            // The resident pack's instances are built, linked and destroyed.
            PublishGameplayData(&manager);
            if (GameplayPack* core = manager.FindPack("gpcore"); GRuntimeInstanceFactory::Build(core)) {
                GRuntimeInstanceFactory::ResolveAllLinks(&manager);
                GRuntimeInstanceFactory::Destroy(core);
            }
            PublishGameplayData(nullptr);
        }
    }
    Attrib::Database::Get().CollectGarbage();
    return 0;
}
