#pragma once
// Attachments between simulated objects. An object that takes part carries
// an IAttachable (found through its interface list) and usually keeps its
// partners in a Sim::Attachments list. Attaching is mutual: when A attaches
// B, B's IAttachable is asked to attach A, and both owners are notified; the
// same holds for detaching. A list that is destroyed detaches everything, so
// no partner keeps a pointer to a gone object.
#include "core/UCOM.h"
#include "core/UtlVector.h"

class IAttachable;

namespace Sim {

class Attachments {
public:
    explicit Attachments(IAttachable* owner) : mOwner(owner) {}
    ~Attachments() { DetachAll(); }
    Attachments(const Attachments&) = delete;
    Attachments& operator=(const Attachments&) = delete;

    // Attaches the object's IAttachable; false when the object has none, is
    // the owner itself, or is attached already.
    bool Attach(UCOM::IUnknown* object);
    // Detaches it; false when it was not attached.
    bool Detach(UCOM::IUnknown* object);
    bool IsAttached(const UCOM::IUnknown* object) const;
    void DetachAll();

    unsigned Count() const { return mList.Size(); }
    IAttachable* Get(unsigned i) const { return i < mList.Size() ? mList[i] : nullptr; }

    static bool Attach(Attachments* list, UCOM::IUnknown* object) { return list != nullptr && list->Attach(object); }
    static bool Detach(Attachments* list, UCOM::IUnknown* object) { return list != nullptr && list->Detach(object); }
    static bool IsAttached(const Attachments* list, const UCOM::IUnknown* object) {
        return list != nullptr && list->IsAttached(object);
    }

private:
    static IAttachable* Find(const UCOM::IUnknown* object);
    int IndexOf(const IAttachable* a) const;

    IAttachable* mOwner;
    UTL::Vector<IAttachable*> mList;
};

} // namespace Sim

class IAttachable : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IAttachable"; }
    explicit IAttachable(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IAttachable>()) {}

    // Attach and detach another object (mutual); whether it changed anything.
    virtual bool Attach(UCOM::IUnknown* object) = 0;
    virtual bool Detach(UCOM::IUnknown* object) = 0;
    virtual bool IsAttached(const UCOM::IUnknown* object) const = 0;
    // Notices after a partner joined or left.
    virtual void OnAttached(IAttachable* other) = 0;
    virtual void OnDetached(IAttachable* other) = 0;
    // The partners, or null when the object keeps no list.
    virtual const Sim::Attachments* GetAttachments() const = 0;
};
