#pragma once
// The script world of one gameplay activity. Start builds it in the order the
// activity needs: the script runtime with its heap, the post office, a
// one-byte placeholder object on which the script library is registered, the
// attribute converters, the library's registration, the userdata metatables
// "GRuntimeInstance" and "LuaAttribArrayInfo", and finally the heap image, so
// that no chunk is in the image. Stop takes it down: the converters, the
// placeholder, the post office (dropping its subscriptions) and the runtime.
// The gameplay activity starts it after the race status exists and before
// gameplay starts, and stops it after gameplay has stopped.
#include "script/LuaAttributes.h"
#include "script/LuaPostOffice.h"
#include "script/LuaRuntime.h"

#include <cstdint>
#include <memory>

class LuaGameplayScripts {
public:
    LuaGameplayScripts() = default;
    ~LuaGameplayScripts() { Stop(); }
    LuaGameplayScripts(const LuaGameplayScripts&) = delete;
    LuaGameplayScripts& operator=(const LuaGameplayScripts&) = delete;

    // Nothing when already started.
    void Start(uint32_t heapSize);
    // Nothing when not started.
    void Stop();

    bool Running() const { return mRuntime != nullptr; }
    LuaRuntime* Runtime() const { return mRuntime.get(); }
    LuaPostOffice* PostOffice() const { return mPostOffice.get(); }

private:
    std::unique_ptr<LuaRuntime> mRuntime;
    std::unique_ptr<LuaPostOffice> mPostOffice;
    std::unique_ptr<uint8_t> mPlaceholder;
    std::unique_ptr<LuaAttributes> mAttributes;
};
