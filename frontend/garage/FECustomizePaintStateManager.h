#pragma once
// The paint flow: the body, rim or window paint screen, the photo-mode side
// trip (the chosen paint restored after it) and the discard question. Accept
// puts the painted group into the cart; back leaves it (after the question
// when a colour was committed).
#include "core/Hash.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/garage/SelectableParts.h"

#include <cstdint>

namespace Garage {

inline constexpr const char* kPaintFlow = "FECustomizePaintStateManager";
inline constexpr uint32_t kDiscardPaintText = 0xF4680C18;
// The window paint screen hides this object.
inline constexpr uint32_t kWindowHiddenObject = 0x6DBAAF8C;

class FECustomizePaintStateManager final : public FEStateManager {
public:
    // entry: 0 body paint, 1 rim paint, 2 window paint.
    FECustomizePaintStateManager(FEStateManager* parent, int entry, int32_t carHandle);

    void Start() override;
    void OnActivate() override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;
    void OnAccept() override;
    void OnBack() override;
    bool IsStateType(int type) override;
    void ShowState() override;

    bool ChangesMade() const { return mChanged; }

private:
    void Leave();

    int32_t mCarHandle;
    bool mChanged = false;
    bool mRestorePending = false;
    PaintRecord mSavedRecord{};
    uint32_t mSavedTarget = 0;
    uint32_t mSavedFinish = 0;
    bool mWindow = false;
};

void InstallPaintFlow();

} // namespace Garage
