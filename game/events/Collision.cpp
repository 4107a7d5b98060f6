/*
 * Keeps the collision registrations in one shared list and calls the matching listeners for each
 * contact record. Removal and delivery work together through a depth counter and a dirty mark:
 * while a delivery runs, a removed entry is only nulled, and the outermost delivery sweeps the
 * nulled entries out when it ends. Registration by object first turns the object into a key
 * through the installed resolver, then takes the same path as registration by key.
 */
#include "game/events/Collision.h"

#include "core/Console.h"
#include "core/FixedVector.h"

#include <algorithm>
#include <vector>

namespace Sim {
namespace Collision {

namespace {

struct Entry {
    IListener* listener; // null once removed during a delivery
    uint32_t key;
    const char* name;
};

struct Listeners {
    std::vector<Entry> entries;
    // Above 1 when a listener's callback starts another delivery; entries may be erased only at 0.
    int deliveryDepth = 0;
    bool dirty = false;
    ObjectKeyResolver resolver = nullptr;
};

Listeners& Get() {
    static Listeners l;
    return l;
}

// Removes the entries matching the predicate: in place while a delivery runs,
// for good otherwise.
template <class Pred> void Remove(Pred pred) {
    Listeners& l = Get();
    for (Entry& e : l.entries) {
        if (e.listener != nullptr && pred(e)) {
            e.listener = nullptr;
            l.dirty = true;
        }
    }
    // Erasing under a running delivery would shift later entries down, and its index loop could
    // skip one. Until Deliver sweeps them, nulled entries stay in place.
    if (l.deliveryDepth == 0 && l.dirty) {
        std::erase_if(l.entries, [](const Entry& e) { return e.listener == nullptr; });
        l.dirty = false;
    }
}

} // namespace

bool AddListener(IListener* listener, uint32_t key, const char* name) {
    if (listener == nullptr || key == 0) return false;
    Listeners& l = Get();
    // A repeated pair succeeds but keeps its first name. Nulled entries cannot match, so a pair
    // removed during a delivery can be added again at once.
    for (const Entry& e : l.entries)
        if (e.listener == listener && e.key == key) return true;
    l.entries.push_back(Entry{listener, key, name});
    return true;
}

bool AddListener(IListener* listener, HSIMABLE owner, const char* name) {
    // A null owner becomes key 0, which the other overload refuses.
    return AddListener(listener, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner)), name);
}

void RemoveListener(IListener* listener) {
    Remove([listener](const Entry& e) { return e.listener == listener; });
}

void RemoveListener(IListener* listener, uint32_t key) {
    Remove([listener, key](const Entry& e) { return e.listener == listener && e.key == key; });
}

void RemoveListenersForKey(uint32_t key) {
    if (key == 0) return;
    Remove([key](const Entry& e) { return e.key == key; });
}

void SetObjectKeyResolver(ObjectKeyResolver resolver) {
    Get().resolver = resolver;
}

bool AddListenerForObject(IListener* listener, const void* object, const char* name) {
    ObjectKeyResolver resolver = Get().resolver;
    if (resolver == nullptr || object == nullptr) {
        ConsolePrintf("Collision: listener \"%s\" not added (no object key)\n", name != nullptr ? name : "");
        return false;
    }
    return AddListener(listener, resolver(object), name);
}

void RemoveListenerForObject(IListener* listener, const void* object) {
    ObjectKeyResolver resolver = Get().resolver;
    if (resolver == nullptr || object == nullptr) return;
    // The key is resolved afresh, so the object must still give the key it was registered under.
    const uint32_t key = resolver(object);
    if (key != 0) RemoveListener(listener, key);
}

void RemoveGlobalListener(IListener* listener) {
    RemoveListener(listener);
}

int Deliver(const Info& info) {
    Listeners& l = Get();
    // With owners 7 and 7 this holds {7, 0}, and the zero is skipped below.
    const uint32_t owners[2] = {info.firstOwner, info.secondOwner != info.firstOwner ? info.secondOwner : 0u};
    // Entries added during the delivery first hear the next record.
    const size_t count = l.entries.size();
    // Listeners already called for this record: a few fit on the stack, so a
    // delivery allocates nothing in an ordinary race.
    UTL::FixedVector<IListener*, 16> near;
    std::vector<IListener*> more;
    const auto heard = [&](IListener* p) {
        return std::find(near.begin(), near.end(), p) != near.end() ||
               std::find(more.begin(), more.end(), p) != more.end();
    };
    ++l.deliveryDepth;
    for (uint32_t owner : owners) {
        if (owner == 0) continue;
        for (size_t i = 0; i < count && i < l.entries.size(); ++i) {
            // A copy, because a callback that adds a listener can reallocate the vector and leave
            // a reference dangling.
            const Entry e = l.entries[i];
            if (e.listener == nullptr || e.key != owner) continue;
            if (heard(e.listener)) continue;
            // When the 16 places are taken, the 17th distinct listener goes to the vector.
            if (!near.PushBack(e.listener)) more.push_back(e.listener);
            e.listener->OnCollision(info);
        }
    }
    if (--l.deliveryDepth == 0 && l.dirty) {
        std::erase_if(l.entries, [](const Entry& e) { return e.listener == nullptr; });
        l.dirty = false;
    }
    return static_cast<int>(near.Size() + more.size());
}

uint32_t CountListeners(uint32_t key) {
    uint32_t n = 0;
    for (const Entry& e : Get().entries)
        if (e.listener != nullptr && (key == 0 || e.key == key)) ++n;
    return n;
}

void ResetListeners() {
    Listeners& l = Get();
    // Clearing the vector here would pull it from under the running delivery, so the entries are
    // nulled instead.
    if (l.deliveryDepth > 0) {
        Remove([](const Entry&) { return true; });
        return;
    }
    l.entries.clear();
    l.dirty = false;
}

} // namespace Collision
} // namespace Sim
