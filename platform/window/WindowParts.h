#pragma once
// Parts every window implementation keeps the same way: the registered class
// and the accessibility records. Neither locks: the window guards them with
// its own lock.
#include "platform/window/Window.h"

#include <cstdint>
#include <string>

namespace platform::window {

// The class a window registered, holding its own copy of the class name.
class RegisteredClass {
public:
    // False (and nothing kept) for a class without a procedure or a name.
    bool Register(const WindowClass& windowClass);
    const WindowClass& Get() const { return class_; }
    // True when name is the registered class's name.
    bool Names(const char* name) const { return name != nullptr && name_ == name; }

private:
    WindowClass class_{};
    std::string name_;
};

// The three accessibility records, as the system stores them.
class AccessKeyRecords {
public:
    // Copies a stored record out or a new one in; false for an unknown kind,
    // a null record or a size other than the kind's.
    bool Read(AccessKeys which, void* record, uint32_t size) const;
    bool Write(AccessKeys which, const void* record, uint32_t size);
    const uint8_t* Stored(AccessKeys which) const { return records_[int(which)]; }

private:
    uint8_t records_[3][24] = {};
};

} // namespace platform::window
