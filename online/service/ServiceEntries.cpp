/*
 * Builds the registration entries that put the game's services and managers into the hub and take
 * them out again. CreateServiceEntry turns a known name into a NamedEntry, which finds its maker
 * once and keeps it. Create then fills the hub positions that are still empty, so it can run for
 * every connection, and DestroyObjects empties them. The hub only stores the pointers; destroying
 * the objects is the entry's task.
 */
#include "online/service/ServiceEntries.h"

#include "online/service/AchievementManager.h"
#include "online/service/AchievementService.h"
#include "online/service/Allocator.h"
#include "online/service/BlobServices.h"
#include "online/service/HttpFileService.h"
#include "online/service/PlayNowService.h"
#include "online/service/PresenceRanking.h"
#include "online/service/ServiceHub.h"
#include "online/service/framework/Framework.h"
#include "online/service/messenger/Communicator.h"
#include "online/service/telemetry/TelemetryManager.h"

#include <cstring>

namespace Zorv {

namespace {

// A managed component with nothing to wait for.
class ReadyComponent final : public ManagedComponent {
public:
    int32_t LoginStatus() override { return 3; }
    int32_t LocalConnectStatus() override { return 0; }
};

// The services an entry makes, by name, and the hub position each takes.
using MakeService = Service* (*)(ServiceHubImpl* hub);
// A position must be one the hub lists for services: SetService ignores any other, and the service
// just made would be lost.
struct ServiceMaker {
    const char* name;
    int32_t position;
    MakeService make;
};
const ServiceMaker kServiceMakers[] = {
    {"AchievementManager", 26,
     [](ServiceHubImpl* hub) -> Service* { return AchievementService::Create(hub); }},
    {"BlobService", 5, [](ServiceHubImpl* hub) -> Service* { return BlobService::Create(hub); }},
    {"ContentService", 12, [](ServiceHubImpl* hub) -> Service* { return ContentService::Create(hub); }},
    {"GameManager", 31, [](ServiceHubImpl* hub) -> Service* { return PlayNowService::Create(hub); }},
    {"FeedbackService", 3, [](ServiceHubImpl* hub) -> Service* { return FeedbackService::Create(hub); }},
    {"HttpFileService", 7, [](ServiceHubImpl* hub) -> Service* { return HttpFileService::Create(hub); }},
    {"PresenceService", 2, [](ServiceHubImpl* hub) -> Service* { return PresenceService::Create(hub); }},
    {"RankingService", 9, [](ServiceHubImpl* hub) -> Service* { return RankingService::Create(hub); }},
};

// Null is a normal answer: "Communicator" has no maker, as its object is a manager and is made by
// name in NamedEntry::Create.
const ServiceMaker* MakerOf(const char* name) {
    for (const ServiceMaker& m : kServiceMakers)
        if (std::strcmp(m.name, name) == 0) return &m;
    return nullptr;
}

class NamedEntry final : public ServiceRegistrationEntry {
public:
    NamedEntry(const char* name, bool managed) : name_(name), managed_(managed), maker_(MakerOf(name)) {}
    void Destroy() override {
        // Only the entry's own component goes here. Objects stored in the hub stay there until
        // DestroyObjects runs, so that call has to come first.
        Release();
        Delete(this);
    }
    void Create(ServiceHubImpl* hub) override {
        if (std::strcmp(name_, "Communicator") == 0 && hub != nullptr && hub->GetCommunicator() == nullptr)
            hub->SetCommunicator(Communicator::Create(hub));
        if (maker_ != nullptr && hub != nullptr && hub->Accessor(maker_->position) == nullptr)
            hub->SetService(maker_->position, maker_->make(hub));
        // The achievement manager is its own framework component.
        if (managed_ && hub != nullptr && hub->GetAchievementManager() == nullptr) {
            // The manager is in the hub before Start runs. If creation fails, the position stays
            // null and the next Create tries again.
            if (AchievementManager* m = AchievementManager::Create(hub)) {
                hub->SetAchievementManager(m);
                m->Start();
            }
            return;
        }
        if (!managed_ || component_ != nullptr) return;
        Framework* framework = GetFramework();
        if (framework == nullptr) return;
        component_ = New<ReadyComponent>();
        if (component_ != nullptr) framework->AddManagedComponent(component_);
    }
    void DestroyObjects(ServiceHubImpl* hub) override {
        Release();
        // Each hub position is set to null after its object is destroyed, since Create skips a
        // position that is filled and the hub's Destroy reports it as not cleaned up.
        if (std::strcmp(name_, "Communicator") == 0 && hub != nullptr && hub->GetCommunicator() != nullptr) {
            hub->GetCommunicator()->Destroy();
            hub->SetCommunicator(nullptr);
        }
        if (managed_ && hub != nullptr && hub->GetAchievementManager() != nullptr) {
            hub->GetAchievementManager()->Destroy();
            hub->SetAchievementManager(nullptr);
        }
        if (maker_ == nullptr || hub == nullptr) return;
        if (Service* service = hub->Accessor(maker_->position)) service->Destroy();
        hub->SetService(maker_->position, nullptr);
    }
    const char* Name() override { return name_; }

private:
    void Release() {
        if (component_ == nullptr) return;
        // The framework was given this pointer, so it is told to drop the component before the
        // memory is freed.
        if (Framework* framework = GetFramework()) framework->RemoveManagedComponent(component_);
        Delete(component_);
        component_ = nullptr;
    }

    const char* name_;
    bool managed_;
    const ServiceMaker* maker_;
    ReadyComponent* component_ = nullptr;
};

} // namespace

ServiceRegistrationEntry* CreateServiceEntry(const char* name) {
    if (name == nullptr) return nullptr;
    // Tested before the table, which also lists this name: falling through would make a NamedEntry
    // without a maker, whose Create does nothing.
    if (std::strcmp(name, "TelemetryManager") == 0) return CreateTelemetryManagerEntry();
    for (const GameServiceEntry& known : kGameServiceEntries) {
        // The entry keeps the name as a pointer, so it gets the table's text, which lives as long
        // as the program, and not the caller's.
        if (std::strcmp(known.name, name) == 0)
            return New<NamedEntry>(known.name, std::strcmp(name, "AchievementManager") == 0);
    }
    return nullptr;
}

} // namespace Zorv
