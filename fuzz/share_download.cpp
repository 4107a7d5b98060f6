// Shares from other players: listings of any shape merged into the share
// client's list, content answers of any size and bytes read into a shared
// blueprint and a shared race day, removals, cancels and new starts between
// them, and the sharing inventory's fetch, content and merge with any old
// text. Nothing may crash or read past what the answers hold.
#include "InputReader.h"
#include "ServiceAnswers.h"
#include "online/play/ConnectionSys.h"
#include "online/play/screens/ShareService.h"
#include "online/service/BlobServices.h"
#include "online/service/CindraUserManager.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"
#include "online/service/Transport.h"
#include "online/service/framework/Framework.h"
#include "online/service/framework/FrameworkStateMachine.h"
#include "save/records/ShareableRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr uint32_t kBlob = uint32_t('b') << 24 | uint32_t('l') << 16 | uint32_t('o') << 8 | uint32_t('b');

using Wire = fuzzservice::LastTidWire;

struct Quiet final : Shareable::ISharingListener {};

// The online layer started and logged in, its blob transactions on the wire.
Zorv::TransactionManager* Setup(Wire& wire) {
    static Zorv::TransactionManager* manager = [&]() -> Zorv::TransactionManager* {
        if (!ConnectionSys::Start()) __builtin_trap();
        Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
        if (hub == nullptr || !hub->CreateServiceConnection()) __builtin_trap();
        if (hub->ServiceForKind(kBlob) == nullptr) hub->SetService(5, Zorv::BlobService::Create(hub));
        Zorv::TransactionManager* m =
            static_cast<Zorv::BlobService*>(hub->ServiceForKind(kBlob))->GetTransactionManager();
        m->SetTransport(&wire);
        m->Status()->Set(Zorv::kStatusGreeted, nullptr);
        Zorv::CindraUserManager* users = Zorv::CindraUserManager::Create(nullptr);
        users->AddUserRef(Zorv::CindraUserManager::kRoleCurrentUser, "Al", 5000000001ull);
        hub->SetCindraUserManager(users);
        GetConnectionSys()->SetState(ConnectionSys::kLoggedIn);
        Zorv::GetFramework()->Machine()->publicState = Zorv::kPublicLoggedIn;
        return m;
    }();
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 17) return 0;
    static Wire wire;
    Zorv::TransactionManager* manager = Setup(wire);
    InputReader in(data, size);
    Quiet listener;
    ShareServiceClient client(&listener);
    BlueprintShareable blueprint;
    GHubRecordShareable raceDay;
    SharingInventory& inventory = SharingInventory::Get();
    for (int step = 0; step < 64 && !in.Done(); ++step) {
        switch (in.Byte() % 8) {
        case 0:
            client.RequestList(in.Byte() % 2 == 0 ? 13 : 14);
            break;
        case 1:
            client.Download(&blueprint, int32_t(in.Byte() % 8) - 1);
            break;
        case 2:
            client.Download(&raceDay, int32_t(in.Byte() % 8) - 1);
            break;
        case 3:
            client.Remove(int32_t(in.Byte() % 8) - 1);
            break;
        case 4:
            client.Cancel();
            break;
        case 5:
            inventory.Begin("00010002000300040005", "Sunday", int32_t(in.Byte()));
            inventory.AddNumber(int32_t(in.Word()));
            inventory.Commit();
            break;
        default: {
            // An answer to the last request (or to none), with an error at
            // times.
            fuzzservice::DeliverAnswer(in, manager, kBlob, wire, 16384);
            break;
        }
        }
    }
    client.Cancel();
    // The inventory's own request of this input goes with it, or the next
    // inputs' requests pile up in the manager's table, which every answer
    // searches.
    manager->CancelForOwner(&inventory);
    inventory.Reset();
    return 0;
}
