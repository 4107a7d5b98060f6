// Shares from other players: listings of any shape merged into the share
// client's list, content answers of any size and bytes read into a shared
// blueprint and a shared race day, removals, cancels and new starts between
// them, and the sharing inventory's fetch, content and merge with any old
// text. Nothing may crash or read past what the answers hold.
#include "InputReader.h"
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

// The service connection's transport: the last request's transaction id.
struct Wire final : Zorv::Transport {
    Wire() : Zorv::Transport(nullptr) {}
    void Destroy() override {}
    int32_t Idle(uint32_t) override { return 0; }
    int32_t Send(const Zorv::SendRecord& record) override {
        lastTid = record.code & 0xFFFFFF;
        return 0;
    }
    uint32_t lastTid = 0;
};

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
            const uint8_t e = in.Byte();
            const uint32_t length = in.Word() % 16384;
            std::string text(length, '\0');
            in.Bytes(text.data(), length);
            Zorv::ReceiveRecord record;
            record.kind = kBlob;
            record.code = (e < 8 ? 0xC0000000u : 0x80000000u) | (wire.lastTid & 0xFFFFFF);
            record.body = text.c_str();
            record.length = length;
            manager->OnPacket(record);
            break;
        }
        }
    }
    client.Cancel();
    inventory.Reset();
    return 0;
}
