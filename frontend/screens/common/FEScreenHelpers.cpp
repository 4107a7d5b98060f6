/*
 * Wraps engine calls that the menu screens repeat: scripts on a package object, sounds, the
 * confirm button, data reads and menu levels. The calls that need the sound stack or a menu do
 * nothing when it is absent. FEMenuGroupItems produces the parallel id and label lists that
 * FEOpenMenuLevel takes and turns into tree nodes.
 */
#include "frontend/screens/common/FEScreenHelpers.h"

#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/engine/widgets/FETreeData.h"

void FEGarageCurtain(bool show) {
    if (FEObject* frame = FEngFindObject("FeGarageMain.fng", FENames::kBlackPolyFrame))
        FEngSetScript(frame, show ? FENames::kShow : FENames::kHide, true);
}

void FEPlayEventSound(int type) {
    if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->PlayEventSound(type);
}

void FEPlayScreenSound(uint32_t attribute) {
    FESoundSetStack* stack = FESoundSetStack::Get();
    if (stack == nullptr) return;
    // Event types 1 to 32 are searched for the attribute; the first match plays, and an attribute
    // without one stays silent.
    for (int type = 1; type <= 32; ++type)
        if (FESoundSetAttributeKey(type) == attribute) {
            stack->PlayEventSound(type);
            return;
        }
}

bool FEIsConfirmButton(uint32_t button) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    return dialog != nullptr ? button == dialog->GetButtonId(1) : button == FEDialogScreen::kNormalSet[1];
}

int FEScreenInt(DALDataId id, int a, int fallback) {
    int value = fallback;
    // value starts as the fallback and GetInt's result is not looked at, so the fallback stands
    // whenever the call doesn't write value.
    ScreenDataAccess().GetInt(id, &value, a, -1, -1);
    return value;
}

void FEOpenMenuLevel(FEAnimMenu* menu, const std::vector<uint32_t>& ids, const std::vector<uint32_t>& texts,
                     bool first) {
    if (menu == nullptr) return;
    FETreeNodeList list;
    for (size_t i = 0; i < ids.size(); ++i) {
        // A texts list shorter than ids gives the remaining items label hash 0.
        const uint32_t text = i < texts.size() ? texts[i] : 0;
        list.AddTail(new FETreeDataNode(ids[i], GetLocalizedString(text), -1, text));
    }
    if (first)
        menu->PushLevelWrapper(&list);
    else
        menu->OpenLevel(&list);
    ClearNodeList(&list);
}

void FEMenuGroupItems(uint32_t group, std::vector<uint32_t>& ids, std::vector<uint32_t>& texts) {
    FETreeNodeList level;
    AddFETreeNodesForGroup(group, &level);
    for (FETreeDataNode* n = level.GetHead(); n != nullptr; n = level.GetNext(n)) {
        ids.push_back(n->mId);
        texts.push_back(n->mLabelHash);
    }
    ClearNodeList(&level);
}
