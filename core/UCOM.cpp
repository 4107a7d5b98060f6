/*
 * Keeps an object's interface list sorted by id, so that lookup and insertion can both use binary
 * search.
 */
#include "core/UCOM.h"

namespace UCOM {

void Object::_AddInterface(InterfaceId id, IUnknown* iface) {
    if (id == nullptr || iface == nullptr) return;
    const unsigned at = LowerBoundEntry(mInterfaces.begin(), mInterfaces.Size(), id);
    // The lower bound is where an equal id would stand, so this one comparison finds a duplicate.
    if (at < mInterfaces.Size() && mInterfaces[at].key == id) return;
    mInterfaces.Insert(at, InterfaceEntry{id, iface});
}

// Scans linearly because the list is ordered by id, not by interface pointer.
void Object::_RemoveInterface(IUnknown* iface) {
    for (unsigned i = 0; i < mInterfaces.Size(); ++i) {
        if (mInterfaces[i].value == iface) {
            mInterfaces.EraseAt(i);
            return;
        }
    }
}

IUnknown* Object::_QueryInterface(InterfaceId id) const {
    auto* begin = const_cast<InterfaceEntry*>(mInterfaces.begin());
    InterfaceEntry* e = FindInterfaceEntry(begin, begin + mInterfaces.Size(), id);
    return e != nullptr ? e->value : nullptr;
}

} // namespace UCOM
