/*
 * Keeps both sides of an attachment in step. Each change is made in the own list first, then the
 * owner is notified and the partner is asked to do the same, which ends the mutual calls after one
 * round.
 */
#include "game/sim/Attachable.h"

namespace Sim {

// Goes through the owning object, so whichever interface is passed in gives the same IAttachable
// and pointer comparison works.
IAttachable* Attachments::Find(const UCOM::IUnknown* object) {
    if (object == nullptr) return nullptr;
    return object->GetOwner() != nullptr ? object->GetOwner()->QueryInterface<IAttachable>() : nullptr;
}

int Attachments::IndexOf(const IAttachable* a) const {
    for (unsigned i = 0; i < mList.Size(); ++i)
        if (mList[i] == a) return static_cast<int>(i);
    return -1;
}

bool Attachments::Attach(UCOM::IUnknown* object) {
    IAttachable* other = Find(object);
    if (other == nullptr || other == mOwner || IndexOf(other) >= 0) return false;
    mList.PushBack(other);
    if (mOwner != nullptr) {
        mOwner->OnAttached(other);
        other->Attach(mOwner); // the other side records us (it finds us listed and stops)
    }
    return true;
}

bool Attachments::Detach(UCOM::IUnknown* object) {
    IAttachable* other = Find(object);
    const int i = other != nullptr ? IndexOf(other) : -1;
    if (i < 0) return false;
    // Erased before the calls below: the partner's Detach calls back here, gets -1 from IndexOf
    // and stops.
    mList.EraseAt(static_cast<unsigned>(i));
    if (mOwner != nullptr) {
        mOwner->OnDetached(other);
        other->Detach(mOwner);
    }
    return true;
}

bool Attachments::IsAttached(const UCOM::IUnknown* object) const {
    const IAttachable* other = Find(object);
    return other != nullptr && IndexOf(other) >= 0;
}

void Attachments::DetachAll() {
    // The size is read afresh each pass, since the callbacks may change the list.
    while (!mList.IsEmpty()) {
        IAttachable* other = mList[mList.Size() - 1];
        mList.EraseAt(mList.Size() - 1);
        if (mOwner != nullptr) {
            mOwner->OnDetached(other);
            other->Detach(mOwner);
        }
    }
}

} // namespace Sim
