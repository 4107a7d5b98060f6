#pragma once
// The world's restart state: the world-state flag word, the world object
// record and the list of world objects that are put back when a race
// restarts. The renderer's restart reset clears and re-arms them together
// with the props and the dynamic surfaces.
#include "core/UCOM.h"

#include <cstdint>

namespace WorldState {

// Set while the race of a restart is in its first (racing) state.
constexpr uint32_t kRestartRacing = 0x4u;

uint32_t GetFlags();
void SetFlags(uint32_t bits);
void ClearFlags(uint32_t bits);

} // namespace WorldState

// The world's object record: a count, a key (-1 for none) and a second
// count, emptied by the restart reset.
struct WorldObjectRecord {
    int32_t count = 0;
    int32_t key = -1;
    int32_t secondCount = 0;
};
WorldObjectRecord& TheWorldObjectRecord();
void ResetWorldObjectRecord();

// What a listed world object does when the world is reset for a restart.
// An object of the list that does not carry it is left as it is.
class IWorldObjectReset : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IWorldObjectReset"; }
    explicit IWorldObjectReset(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IWorldObjectReset>()) {}
    virtual void ResetForRestart() = 0;

protected:
    ~IWorldObjectReset() override = default;
};

// The world-object list, in the order objects were added. An object is
// listed once; it leaves the list before it is destroyed.
namespace WorldObjects {

void Add(UCOM::Object* object);
void Remove(UCOM::Object* object);
int Count();
// Calls the reset of the object when it has one; nothing otherwise.
void ResetWorldObject(UCOM::Object* object);
// ResetWorldObject for every listed object, in list order. An object may
// leave the list from its own reset.
void ResetAll();

} // namespace WorldObjects
