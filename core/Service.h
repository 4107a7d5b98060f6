#pragma once
// A service one library takes from another that it may not call directly: a
// library above it (a car view update, a sound pause, a front-end query), or
// a part that tests replace (the graphics device side). The caller declares a
// typed interface and one null implementation whose methods are what happens
// until the owner is installed. The program entry installs each owner once;
// a test puts its own object in place for its lifetime with Scoped, which
// restores the one before.
//
//     class CarViews { public: virtual ~CarViews() = default; virtual void Update() = 0; };
//     class NullCarViews final : public CarViews { public: void Update() override {} };
//     using CarViewsService = Service<CarViews, NullCarViews>;
//
//     CarViewsService::Get().Update();                   // the caller
//     CarViewsService::Install(&TheCarLibraryViews());    // the program entry
//     CarViewsService::Scoped recording(recorder);        // a test
#include <atomic>

template <class Interface, class Null> class Service {
public:
    // The installed object, or the null implementation.
    static Interface& Get() { return *Current().load(std::memory_order_acquire); }

    // Installs the object (null puts the null implementation back) and
    // returns the one it replaces, null when that was the null implementation.
    static Interface* Install(Interface* object) {
        Interface* none = &NullObject();
        Interface* previous =
            Current().exchange(object != nullptr ? object : none, std::memory_order_acq_rel);
        return previous == none ? nullptr : previous;
    }

    static bool Installed() { return &Get() != static_cast<Interface*>(&NullObject()); }

    // Installs an object for the life of this guard.
    class Scoped {
    public:
        explicit Scoped(Interface& object) : previous_(Install(&object)) {}
        ~Scoped() { Install(previous_); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        Interface* previous_;
    };

private:
    static Null& NullObject() {
        static Null null;
        return null;
    }
    static std::atomic<Interface*>& Current() {
        static std::atomic<Interface*> current{&NullObject()};
        return current;
    }
};
