/*
 * Keeps the restart state in file-level storage: a flag word, one record and a list of object
 * pointers that it does not own. A reset of the list asks each object for its reset interface and
 * passes over those without one.
 */
#include "world/WorldState.h"

#include <algorithm>
#include <vector>

namespace {

uint32_t gFlags = 0;
WorldObjectRecord gObjectRecord;

// A function-local static is built on first use, so an Add made during another file's static
// construction finds a ready list.
std::vector<UCOM::Object*>& List() {
    static std::vector<UCOM::Object*> list;
    return list;
}

} // namespace

namespace WorldState {

uint32_t GetFlags() {
    return gFlags;
}

void SetFlags(uint32_t bits) {
    gFlags |= bits;
}

void ClearFlags(uint32_t bits) {
    gFlags &= ~bits;
}

} // namespace WorldState

WorldObjectRecord& TheWorldObjectRecord() {
    return gObjectRecord;
}

void ResetWorldObjectRecord() {
    gObjectRecord = WorldObjectRecord{};
}

namespace WorldObjects {

void Add(UCOM::Object* object) {
    if (object == nullptr) return;
    std::vector<UCOM::Object*>& list = List();
    if (std::find(list.begin(), list.end(), object) == list.end()) list.push_back(object);
}

void Remove(UCOM::Object* object) {
    std::vector<UCOM::Object*>& list = List();
    list.erase(std::remove(list.begin(), list.end(), object), list.end());
}

int Count() {
    return int(List().size());
}

void ResetWorldObject(UCOM::Object* object) {
    if (object == nullptr) return;
    if (IWorldObjectReset* reset = object->QueryInterface<IWorldObjectReset>()) reset->ResetForRestart();
}

void ResetAll() {
    // A copy: a reset may take its object (or another) off the list.
    const std::vector<UCOM::Object*> objects = List();
    for (UCOM::Object* object : objects) {
        // The live list is searched again before each call, because an earlier reset may have
        // removed this object. Objects added during the walk are not in the copy and are not
        // reset.
        const std::vector<UCOM::Object*>& now = List();
        if (std::find(now.begin(), now.end(), object) != now.end()) ResetWorldObject(object);
    }
}

} // namespace WorldObjects
