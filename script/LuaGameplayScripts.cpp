/*
 * Builds and takes down the script objects of one gameplay activity; the runtime's existence marks
 * them as up.
 */
#include "script/LuaGameplayScripts.h"

#include "script/LuaLibrary.h"

void LuaGameplayScripts::Start(uint32_t heapSize) {
    if (Running()) return;
    mRuntime = std::make_unique<LuaRuntime>(heapSize);
    mPostOffice = std::make_unique<LuaPostOffice>();
    mPlaceholder = std::make_unique<uint8_t>(0);
    mAttributes = std::make_unique<LuaAttributes>();
    lua_State* state = mRuntime->State();
    LuaRegisterLibrary(state);
    mAttributes->RegisterMetatables(state);
    // Whatever registration left on the stack is dropped here, so that none of it enters the saved
    // image.
    lua_settop(state, 0);
    mRuntime->SaveHeapImage();
}

void LuaGameplayScripts::Stop() {
    if (!Running()) return;
    mAttributes.reset();
    mPlaceholder.reset();
    mPostOffice.reset();
    mRuntime.reset();
}
