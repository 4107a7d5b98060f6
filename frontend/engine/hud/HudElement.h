#pragma once
// The base of every HUD widget: the FE objects it shows and hides as one, the
// package it lives in and whether it is shown. A new widget is hidden. The
// HUD shows and hides widgets only by toggling them (HudElement::ToggleShown)
// as its visible mask changes. Widgets are allocated under their labels.
#include <cstddef>
#include <cstdint>

class FEGroup;
class FEObject;
class IPlayer;
struct bPNode;

class HudElement {
public:
    HudElement(const char* packageName, int playerNumber);
    // 0: frees the object list.
    virtual ~HudElement();
    HudElement(const HudElement&) = delete;
    HudElement& operator=(const HudElement&) = delete;

    // 1-5, in slot order: the per-frame work while shown, the reset of the
    // HUD's widgets (with the event type, data id 3013), the rebuild of the
    // object list, the widget's own show/hide animation and its name.
    virtual void Update(IPlayer* player);
    virtual void Reset(IPlayer* player, int eventType);
    virtual void CollectObjects() {}
    virtual void ToggleDisplay(bool /*flag*/) {}
    virtual const char* GetName() const { return "HUD element"; }

    // Adds every leaf below a group (nested groups recursed, the groups
    // themselves left out), or the object itself; returns it.
    FEObject* AddGroupObjects(FEObject* object);
    // The package's object of the hash added; null (nothing added) when absent.
    FEObject* AddObjectByHash(uint32_t hash);
    // Inverts the shown flag and shows or hides every listed object.
    void ToggleShown();
    void ClearObjects();

    bool IsShown() const { return mShown; }
    int CountObjects() const;
    const char* GetPackageName() const { return mPackageName; }
    int GetPlayerNumber() const { return mPlayerNumber; }

    static void* operator new(std::size_t size, const char* label) noexcept;
    static void operator delete(void* block, const char* label) noexcept;
    static void operator delete(void* block) noexcept;

protected:
    FEObject* Find(uint32_t hash) const;
    FEObject* FindByName(const char* name) const;

private:
    void Append(FEObject* object);

    bPNode* mHead = nullptr;
    bPNode* mTail = nullptr;
    const char* mPackageName;
    int mPlayerNumber;
    bool mShown = true;
};
