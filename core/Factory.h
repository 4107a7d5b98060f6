#pragma once
// Creation of objects by class-name key. Each factory family (one
// instantiation of UCOM::Factory) keeps a list of {key, create function}
// nodes that static initialisers fill before the program main runs:
//
//     static UCOM::Factory<Sim::Param, Sim::IActivity, UCrc32>::Prototype
//         sGps(kGpsKey, &Gps::Construct);
//
// The key is computed by the caller (the hash of the class name). The list
// head is constant-initialised to null, so registrations made by other
// translation units' static initialisers work in any order. A class may
// derive from its factory type to reach the family's names. Nothing is ever
// unregistered.
#include <cstdint>

namespace UCOM {

template <class Param, class Product, class Key = uint32_t> class Factory {
public:
    using CreateFunction = Product* (*)(Param);

    // One registration: links itself at the head of the family's list, so the
    // class registered last is found first (keys are unique within a family).
    class Prototype {
    public:
        Prototype(Key key, CreateFunction create) : mKey(key), mCreate(create), mNext(sHead) { sHead = this; }
        Prototype(const Prototype&) = delete;
        Prototype& operator=(const Prototype&) = delete;

        const Key& GetKey() const { return mKey; }
        CreateFunction GetCreateFunction() const { return mCreate; }
        const Prototype* GetNext() const { return mNext; }

    private:
        Key mKey;
        CreateFunction mCreate;
        const Prototype* mNext;
    };

    // The family's registrations, last registered first.
    static const Prototype* GetHead() { return sHead; }

    // The registration under `key`, or null.
    static const Prototype* Find(const Key& key) {
        for (const Prototype* p = sHead; p != nullptr; p = p->GetNext())
            if (p->GetKey() == key) return p;
        return nullptr;
    }

    // Creates an object of the class registered under `key`; null when no
    // class has that key.
    static Product* CreateInstance(const Key& key, Param param) {
        const Prototype* p = Find(key);
        if (p == nullptr || p->GetCreateFunction() == nullptr) return nullptr;
        return p->GetCreateFunction()(static_cast<Param>(param));
    }

private:
    static constinit inline const Prototype* sHead = nullptr;
};

} // namespace UCOM
