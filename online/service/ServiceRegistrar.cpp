/*
 * Keeps registration entries in two doubly linked lists threaded through the entries' own previous
 * and next pointers, so one entry can sit in only one list at a time. Registering hands the entry
 * over, and it stays until Clear destroys it. Start and stop only walk a list, so the same entries
 * can serve repeated connects. Clear does not call DestroyObjects, so the stop calls must come
 * before it.
 */
#include "online/service/ServiceRegistrar.h"

#include "online/service/Debug.h"

#include <cstring>

namespace Zorv {

namespace {

void Append(ServiceRegistrar::List& list, ServiceRegistrationEntry* entry) {
    if (entry == nullptr) return;
    // Only this list is searched, so the same name may appear once in each list.
    for (ServiceRegistrationEntry* e = list.first; e != nullptr; e = e->next) {
        if (std::strcmp(e->Name(), entry->Name()) == 0) {
            // Destroy frees the entry, so the caller must not use its pointer after registering.
            entry->Destroy();
            return;
        }
    }
    entry->next = nullptr;
    entry->previous = list.last;
    if (list.last != nullptr)
        list.last->next = entry;
    else
        list.first = entry;
    list.last = entry;
}

void Start(const ServiceRegistrar::List& list, ServiceHubImpl* hub) {
    for (ServiceRegistrationEntry* e = list.first; e != nullptr; e = e->next)
        e->Create(hub);
}

void Stop(const ServiceRegistrar::List& list, ServiceHubImpl* hub) {
    // With A, B, C registered, C's objects go first, while those of A and B still exist.
    for (ServiceRegistrationEntry* e = list.last; e != nullptr; e = e->previous)
        e->DestroyObjects(hub);
}

void DestroyAll(ServiceRegistrar::List& list) {
    for (ServiceRegistrationEntry* e = list.first; e != nullptr;) {
        // Read next before Destroy frees the entry that holds it.
        ServiceRegistrationEntry* next = e->next;
        e->Destroy();
        e = next;
    }
    // Append links through last, so a stale pointer here would break registration after Clear.
    list.first = list.last = nullptr;
}

void DumpList(Debug* debug, const ServiceRegistrar::List& list) {
    if (list.first == nullptr) {
        debug->Printf(0, "\t\tNONE\n");
        return;
    }
    for (ServiceRegistrationEntry* e = list.first; e != nullptr; e = e->next)
        debug->Printf(256, "\t\t%s\n", e->Name());
}

} // namespace

void ServiceRegistrar::RegisterInitTime(ServiceRegistrationEntry* entry) {
    Append(initTime_, entry);
}

void ServiceRegistrar::RegisterConnectTime(ServiceRegistrationEntry* entry) {
    Append(connectTime_, entry);
}

void ServiceRegistrar::StartInitTime(ServiceHubImpl* hub) {
    Start(initTime_, hub);
}

void ServiceRegistrar::StopInitTime(ServiceHubImpl* hub) {
    Stop(initTime_, hub);
}

void ServiceRegistrar::StartConnectTime(ServiceHubImpl* hub) {
    Start(connectTime_, hub);
}

void ServiceRegistrar::StopConnectTime(ServiceHubImpl* hub) {
    Stop(connectTime_, hub);
}

void ServiceRegistrar::Clear() {
    DestroyAll(initTime_);
    DestroyAll(connectTime_);
}

void ServiceRegistrar::Dump() {
    Debug* debug = Debug::Get();
    if (debug == nullptr) return;
    debug->Printf(0, "  ServiceRegistrar's Registered Services/Managers:\n");
    debug->Printf(0, "\tServices Registered for Init-time:\n");
    DumpList(debug, initTime_);
    debug->Printf(0, "\tServices Registered for Connect-time:\n");
    DumpList(debug, connectTime_);
}

} // namespace Zorv
