/*
 * Keeps the one hook pointer that callers share. It starts at a static default object and returns
 * to it when null is set, so a caller can use the pointer without a null test. Access to it takes
 * no lock.
 */
#include "online/service/InstrumentationHook.h"

namespace Zorv {

namespace {

// Answers as the base does throughout.
class DefaultHook final : public InstrumentationHook {};

DefaultHook gDefaultHook;
InstrumentationHook* gHook = &gDefaultHook;

} // namespace

bool InstrumentationHook::IsCategoryEnabled(int32_t, int32_t, int32_t) {
    return false;
}

void InstrumentationHook::ReportAssert(long, const char*, const char*, const char*, const char*) {}

void InstrumentationHook::FrameworkCreated(int32_t) {}

void InstrumentationHook::FrameworkDestroyed() {}

int32_t InstrumentationHook::GetTransactionOverride(const Packet&, Service*) {
    return 0;
}

GameManager* InstrumentationHook::QueryGameManager() {
    return nullptr;
}

GameManagerListener* InstrumentationHook::GameManagerExtraListener() {
    return nullptr;
}

ConnectionListener* InstrumentationHook::FrameworkExtraListener() {
    return nullptr;
}

InstrumentationHook* GetInstrumentationHook() {
    return gHook;
}

// The hook is borrowed: its owner keeps it alive while it is set, and the replaced one is not
// destroyed here.
void SetInstrumentationHook(InstrumentationHook* hook) {
    gHook = hook != nullptr ? hook : &gDefaultHook;
}

} // namespace Zorv
