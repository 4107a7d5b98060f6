#include "frontend/engine/fe/FEServices.h"
#include "frontend/engine/fe/FEngine.h"

#include <cstdint>

namespace {
// The messages of one button: pressed, held and released inside.
struct ButtonMessages {
    uint16_t button;
    uint32_t entryBit;
    uint32_t pressed, held, released;
};

constexpr ButtonMessages kButtons[] = {
    {0x1, FEMouseEntry_LeftDown, FEMessages::kMouseLeftPressed, FEMessages::kMouseLeftHeld,
     FEMessages::kMouseLeftReleased},
    {0x2, FEMouseEntry_RightDown, FEMessages::kMouseRightPressed, FEMessages::kMouseRightHeld,
     FEMessages::kMouseRightReleased},
};
// A hit point's coordinate as x86 truncates it: a value no int holds (NaN,
// an infinity, out of range, all from damaged package data) gives INT32_MIN,
// a point outside every object.
int32_t HitCoordinate(float v) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(v);
}
} // namespace

void FEMouseState::Update(const FEMouseSample& sample, uint32_t elapsed) {
    moved = sample.x != x || sample.y != y;
    x = sample.x;
    y = sample.y;
    wheel = sample.wheel;
    previousButtons = buttons;
    buttons = sample.buttons;
    for (uint32_t b = 0; b < 3; ++b) {
        if ((buttons & (1u << b)) == 0) continue;
        holdTime[b] = (previousButtons & (1u << b)) != 0 ? holdTime[b] + elapsed : 0;
    }
}

void FEngine::ProcessPackageMouse(FEPackage* package) {
    if (package->inputEnabled == 0 || (package->controllerMask & 1u) == 0) return;
    for (uint32_t i = 0; i < package->mouseEntryCount; ++i)
        ProcessMouseEntry(package, &package->mouseEntries[i]);
}

void FEngine::ProcessMouseEntry(FEPackage* package, FEMouseEntry* entry) {
    FEObject* object = entry->object;
    if (object == nullptr) return;
    if ((object->flags & FEObjFlag_Button) != 0 && (object->flags & FEObjFlag_Disabled) != 0) return;
    if (!mGame->IsObjectVisible(object)) return;
    float cx = 0, cy = 0;
    FEObjectGeometryService::Get().GetObjectCenter(object, &cx, &cy);
    const int32_t px = HitCoordinate(static_cast<float>(mMouse.x) - (entry->x - cx));
    const int32_t py = HitCoordinate(static_cast<float>(mMouse.y) - (entry->y - cy));
    const bool inside = mGame->IsPointInObject(px, py, object);
    const bool wasInside = (entry->state & FEMouseEntry_Inside) != 0;
    auto send = [&](uint32_t message) { QueueMessageToObject(message, nullptr, package, object, 0); };

    if (inside) {
        send(wasInside ? FEMessages::kMouseOver : FEMessages::kMouseEnter);
    } else if (wasInside) {
        send(FEMessages::kMouseExit);
    }
    uint32_t state = inside ? static_cast<uint32_t>(FEMouseEntry_Inside) : 0u;
    for (const ButtonMessages& b : kButtons) {
        const bool down = (mMouse.buttons & b.button) != 0;
        const bool downHere = (entry->state & b.entryBit) != 0;
        if (down) {
            // The button counts as down for this entry only from a press
            // over it: a press elsewhere sends this object nothing.
            if (downHere) {
                send(b.held);
                state |= b.entryBit;
            } else if (inside) {
                send(b.pressed);
                state |= b.entryBit;
            }
        } else if (downHere && inside) {
            send(b.released);
        }
    }
    if (inside && mMouse.wheel > 0) send(FEMessages::kMouseWheelUp);
    if (inside && mMouse.wheel < 0) send(FEMessages::kMouseWheelDown);
    entry->state = state;
}
