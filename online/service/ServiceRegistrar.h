#pragma once
// Which services and managers exist and when they are made: two ordered
// lists of registration entries, one started when the framework is created
// (init time) and one on each login or local connect (connect time).
#include <cstdint>

namespace Zorv {

class ServiceHubImpl;

// One registrable service or manager: its create makes its hub objects,
// its destroy-objects removes them.
class ServiceRegistrationEntry {
public:
    // Frees the entry itself.
    virtual void Destroy() = 0;
    virtual void Create(ServiceHubImpl* hub) = 0;
    virtual void DestroyObjects(ServiceHubImpl* hub) = 0;
    virtual const char* Name() = 0;

    ServiceRegistrationEntry* previous = nullptr;
    ServiceRegistrationEntry* next = nullptr;

protected:
    ~ServiceRegistrationEntry() = default;
};

class ServiceRegistrar {
public:
    struct List {
        ServiceRegistrationEntry* first = nullptr;
        ServiceRegistrationEntry* last = nullptr;
    };

    // Appends the entry, unless the list already holds one of the same name:
    // the new entry is then destroyed and the list stays as it was.
    void RegisterInitTime(ServiceRegistrationEntry* entry);
    void RegisterConnectTime(ServiceRegistrationEntry* entry);
    // Start runs every create, first to last; stop every destroy-objects,
    // last to first.
    void StartInitTime(ServiceHubImpl* hub);
    void StopInitTime(ServiceHubImpl* hub);
    void StartConnectTime(ServiceHubImpl* hub);
    void StopConnectTime(ServiceHubImpl* hub);
    // Destroys every entry of both lists.
    void Clear();
    // The registrar's lines of the parameter dump.
    void Dump();

    const List& InitTime() const { return initTime_; }
    const List& ConnectTime() const { return connectTime_; }

private:
    List initTime_;
    List connectTime_;
};

} // namespace Zorv
