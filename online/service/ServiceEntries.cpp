#include "online/service/ServiceEntries.h"

#include "online/service/Allocator.h"
#include "online/service/framework/Framework.h"

#include <cstring>

namespace Zorv {

namespace {

// A managed component with nothing to wait for.
class ReadyComponent final : public ManagedComponent {
public:
    int32_t LoginStatus() override { return 3; }
    int32_t LocalConnectStatus() override { return 0; }
};

class NamedEntry final : public ServiceRegistrationEntry {
public:
    NamedEntry(const char* name, bool managed) : name_(name), managed_(managed) {}
    void Destroy() override {
        Release();
        Delete(this);
    }
    void Create(ServiceHubImpl*) override {
        if (!managed_ || component_ != nullptr) return;
        Framework* framework = GetFramework();
        if (framework == nullptr) return;
        component_ = New<ReadyComponent>();
        if (component_ != nullptr) framework->AddManagedComponent(component_);
    }
    void DestroyObjects(ServiceHubImpl*) override { Release(); }
    const char* Name() override { return name_; }

private:
    void Release() {
        if (component_ == nullptr) return;
        if (Framework* framework = GetFramework()) framework->RemoveManagedComponent(component_);
        Delete(component_);
        component_ = nullptr;
    }

    const char* name_;
    bool managed_;
    ReadyComponent* component_ = nullptr;
};

} // namespace

ServiceRegistrationEntry* CreateServiceEntry(const char* name) {
    if (name == nullptr) return nullptr;
    for (const char* known : kGameServiceEntryNames) {
        if (std::strcmp(known, name) == 0)
            return New<NamedEntry>(known, std::strcmp(name, "AchievementManager") == 0);
    }
    return nullptr;
}

} // namespace Zorv
