/*
 * Drives the main menu as a state machine on mSubState. Start turns the entry value into the first
 * step: the menu package, a career or the hub map. In the menu, a highlighted item opens its level
 * through OnSelectionChanged, and a chosen one either shows a dialog or pushes a child flow under
 * a sub-state picked for it. OnChildFinished has nothing but that sub-state and the child's result
 * to go by, so each push needs a sub-state whose ending is handled there. Where a flow is absent
 * from the flow table, the memory-card and movie steps call OnChildFinished themselves.
 */
#include "frontend/screens/shell/FEMainMenu.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "game/events/Events.h"
#include "game/main/MainLoop.h"

namespace {

using namespace FEMainStates;

constexpr DALDataId kDalCareerExists = 6041, kDalCareerResumable = 6042, kDalCardA = 19013, kDalCardB = 19003,
                    kDalCardC = 19001;
constexpr uint32_t kMenuTitle = 0x30CDA579u;
constexpr uint32_t kNoCardText = 0xC21E4CB5u, kQuitText = 0x67CB327Bu;

int DalInt(DALDataId id) {
    return FEScreenInt(id, -1, 0);
}

void PlaySound(int event) {
    FEPlayEventSound(event);
}

FEShellServices& Services() {
    return FEShellServicesService::Get();
}

// The career level's first item's label: new career, or continue.
uint32_t CareerItemText() {
    // With cards B and C both set, an existing career gives the first text and no career the
    // second. A zero for card A gives the first text whatever the others hold. If A is set but B
    // or C is zero, the answer is 0 and CareerLevel leaves item 116 out.
    const bool career = DalInt(kDalCareerExists) != 0;
    const bool cards = DalInt(kDalCardB) != 0 && DalInt(kDalCardC) != 0;
    if ((career && cards) || Services().AlwaysNewCareer() || DalInt(kDalCardA) == 0) return 0x8098A54Cu;
    if (cards) return 0x178A09E2u;
    return 0;
}

} // namespace

FEMainStateManager::FEMainStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {}

void FEMainStateManager::Start() {
    switch (mEntryValue) {
    case 3:
        SwitchToPackage(kMenuPackage, kMenu);
        break;
    case 25:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
        StartOrResumeCareer();
        break;
    case 26:
    case 27:
        // Entry 26 opens the hub map with entry 1, entry 27 with entry 2. Both go in as a plain
        // child rather than as a forward step.
        PushHubMap(mEntryValue == 26 ? 1 : 2, kMenuMap, false);
        break;
    default:
        break;
    }
}

void FEMainStateManager::OpenLevel(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& texts,
                                   bool first) {
    mOpenLevel = ids;
    FEOpenMenuLevel(FeMainMenu::Get(), ids, texts, first);
}

void FEMainStateManager::OnActivate() {
    // An activation in another sub-state must not rebuild the main level, since the open level
    // then belongs to a different step.
    if (mSubState != kMenu) return;
    std::vector<uint32_t> ids, texts;
    FEMenuGroupItems(kMainLevel, ids, texts);
    OpenLevel(ids, texts, true);
    if (FeMainMenu* menu = FeMainMenu::Get()) menu->SetTitleHash(kMenuTitle);
}

std::vector<uint32_t> FEMainStateManager::CareerLevel() const {
    std::vector<uint32_t> ids;
    // Item 116 is listed only while it has a label, so position in this list does not identify an
    // item; callers match by id.
    if (CareerItemText() != 0) ids.push_back(116);
    ids.push_back(117);
    ids.push_back(119);
    return ids;
}

std::vector<uint32_t> FEMainStateManager::MemcardLevel() const {
    std::vector<uint32_t> ids = {120, 122};
    // Item 121 goes last and needs a card C value above zero, so the level has two or three items.
    if (DalInt(kDalCardC) > 0) ids.push_back(121);
    return ids;
}

void FEMainStateManager::OnSelectionChanged(uintptr_t item) {
    switch (uint32_t(item)) {
    case 24: {
        std::vector<uint32_t> texts;
        // Texts run parallel to the ids, one for one. They are chosen by id because a missing 116
        // moves 117 to the front.
        for (uint32_t id : CareerLevel())
            texts.push_back(id == 116 ? CareerItemText() : id == 117 ? 0xB24A4AC3u : 0x424B7D9Eu);
        OpenLevel(CareerLevel(), texts, false);
        break;
    }
    case 31: {
        std::vector<uint32_t> texts;
        for (uint32_t id : MemcardLevel())
            texts.push_back(id == 120 ? 0xB24A4AC3u : id == 122 ? 0xD6DB7DEDu : 0xB24DE892u);
        OpenLevel(MemcardLevel(), texts, false);
        break;
    }
    default: {
        std::vector<uint32_t> ids, texts;
        FEMenuGroupItems(uint32_t(item), ids, texts);
        OpenLevel(ids, texts, false);
        break;
    }
    }
}

void FEMainStateManager::PushMemcard(int mode, int subState) {
    // The menu takes no input while the memory-card flow runs; without that
    // flow the step counts as done at once.
    if (FeMainMenu* menu = FeMainMenu::Get()) menu->SetInputEnabled(false);
    if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, mode})) {
        PushChild(card, subState);
        return;
    }
    if (FeMainMenu* menu = FeMainMenu::Get()) menu->SetInputEnabled(true);
    // The sub-state has to be set before the call, as OnChildFinished switches on it. For example,
    // mode 16 with sub-state 1 ends by loading the menu package again, just as if the flow had run
    // and returned.
    SetSubState(subState);
    OnChildFinished(0);
}

void FEMainStateManager::PushHubMap(int entry, int subState, bool forward) {
    FEStateManager* map = FEFlows::Create(kOnlineHubMap, {this, entry});
    // Without a hub-map flow the sub-state stays as it was and nothing is pushed.
    if (map == nullptr) return;
    if (forward)
        GoForwardToManager(map, subState, 1);
    else
        PushChild(map, subState);
}

void FEMainStateManager::OnItemChosen(uintptr_t item, int) {
    // A choice that arrives while a dialog or a child holds another sub-state is dropped.
    if (mSubState != kMenu) return;
    switch (uint32_t(item)) {
    case 26:
        PushHubMap(1, kMenuMap, true);
        break;
    case 30:
        if (FEStateManager* options = FEFlows::Create(kOptionsFlow, {this, 0})) PushChild(options, kOptions);
        break;
    case 33:
        ShowSubState(kQuitQuestion);
        break;
    case 116:
        StartOrResumeCareer();
        break;
    case 117:
        // Item 117 needs a non-zero card C value. With it, the card flow runs in sub-state 10,
        // where result 4 resumes the career and 5 starts a new one; without it, the player gets
        // the notice.
        if (DalInt(kDalCardC) != 0)
            PushMemcard(27, 10);
        else
            ShowSubState(kNoMemoryCard);
        break;
    case 118:
        PushMemcard(26, 9);
        break;
    case 119:
        PushMemcard(13, 11);
        break;
    case 120:
        PushMemcard(25, 6);
        break;
    case 121:
        PushMemcard(24, 5);
        break;
    case 122:
        PushMemcard(12, 7);
        break;
    default:
        break;
    }
}

void FEMainStateManager::BackToMenuSelection() {
    SetSubState(kMenu);
    // The highlighted item's level was closed while the child ran: select
    // the item again so that its level opens and a choice enters it.
    if (FeMainMenu* menu = FeMainMenu::Get()) menu->GetCurrentSelection();
}

void FEMainStateManager::OnChildFinished(int result) {
    // Lifts the input lock that PushMemcard set. It is done for every ending handled here,
    // including children that never locked the menu.
    if (FeMainMenu* menu = FeMainMenu::Get()) menu->SetInputEnabled(true);
    switch (mSubState) {
    case 0:
    case 12:
    case 8:
        BackToMenuSelection();
        break;
    case 5:
    case 6:
    case 7:
    case 9:
        SetSubState(kMenu);
        break;
    case 1:
        SwitchToPackage(kMenuPackage, kMenu);
        break;
    case kCareerMap:
    case kMenuMap:
        // Result 0 brings the menu package back, while 1 and 2 both end this flow with 0. Another
        // result changes nothing.
        if (result == 0)
            SwitchToPackage(kMenuPackage, kMenu);
        else if (result == 1 || result == 2)
            ExitWithResult(0, true);
        break;
    case FEMainStates::kIntroMovie:
        FERequestedMode::Set(5);
        ELoadingScreenOn::Post(3, 8);
        ExitWithResult(1, true);
        break;
    case 10:
        if (result == 4) {
            SetSubState(kMenu);
            // The flag is raised before the call because StartOrResumeCareer hands it to
            // MarkCareerResuming, which tells a career loaded through this card step from one
            // resumed directly.
            mCareerResume = true;
            StartOrResumeCareer();
        } else if (result == 5) {
            StartNewCareer();
        } else {
            SetSubState(kMenu);
        }
        break;
    case 11:
        // Three different results of card mode 13 lead to a new career; the rest return to the
        // menu.
        if (result == 1 || result == 3 || result == 5)
            StartNewCareer();
        else
            SetSubState(kMenu);
        break;
    case kOptions:
        if (result == 0) BackToMenuSelection();
        break;
    case 16:
        if (result == 1)
            PushMemcard(16, 1);
        else
            SwitchToPackage(kMenuPackage, kMenu);
        break;
    default:
        break;
    }
}

void FEMainStateManager::OnBack() {
    if (mSubState == kMenu) {
        // Back in the menu makes a sound and leaves nothing: there is no exit from here.
        PlaySound(19);
    } else if (mSubState == kNoMemoryCard) {
        PlaySound(2);
        GoBackToState(kMenu);
    }
}

void FEMainStateManager::ShowState() {
    if (mSubState == kNoMemoryCard)
        FEShowDialogOK(GetLocalizedString(kNoCardText));
    else if (mSubState == kQuitQuestion)
        FEShowDialogCancelOK(GetLocalizedString(kQuitText));
}

void FEMainStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState == kNoMemoryCard) {
        // Whichever button closes the notice takes the back path, so it sounds the same as
        // pressing back.
        OnBack();
    } else if (mSubState == kQuitQuestion) {
        // The second button ends the program after this frame.
        if (FEIsConfirmButton(button)) RequestQuit();
        GoBackToState(kMenu);
    }
}

void FEMainStateManager::StartNewCareer() {
    DALCareerCommands::StartCareer start;
    // The career is started before the movie is pushed, so skipping the movie or having no movie
    // flow does not change the career data.
    ScreenDataAccess().ExecuteCommand(&start);
    FEFlowRequest request{this, 0};
    request.movie = kIntroMovieName;
    if (FEStateManager* movie = FEFlows::Create(FEFlows::kMovies, request)) {
        PushChild(movie, FEMainStates::kIntroMovie);
        return;
    }
    // Without a movie flow the movie counts as ended.
    SetSubState(FEMainStates::kIntroMovie);
    OnChildFinished(0);
}

void FEMainStateManager::StartOrResumeCareer() {
    // Both flags are read before ResetCareerData can run, so the resume test below uses the values
    // from before the reset.
    bool exists = DalInt(kDalCareerExists) != 0;
    const bool resumable = DalInt(kDalCareerResumable) != 0;
    if (Services().AlwaysNewCareer()) {
        Services().ResetCareerData();
        exists = true;
    } else if (!exists) {
        StartNewCareer();
        return;
    }
    if (resumable) {
        DALCareerCommands::ResumeCareer resume;
        ScreenDataAccess().ExecuteCommand(&resume);
        Services().MarkCareerResuming(mCareerResume);
        ExitWithResult(0, true);
        return;
    }
    // Entry values 28 to 34 select the hub-map entry and may raise one data value first: 28 sets
    // 6035, 29 sets 6040, 30 sets none, and 31 to 34 set 6036 to 6039, so 33 gives 6036 + 2 =
    // 6038. Each is then cleared to 0, so that a later call on this manager opens the map with
    // entry 0 and does not raise the value again.
    int entry = 0;
    switch (mEntryValue) {
    case 28:
        entry = 3;
        ScreenDataAccess().SetInt(6035, 1, -1, -1, -1);
        mEntryValue = 0;
        break;
    case 29:
        entry = 4;
        ScreenDataAccess().SetInt(6040, 1, -1, -1, -1);
        mEntryValue = 0;
        break;
    case 30:
        entry = 5;
        mEntryValue = 0;
        break;
    case 31:
    case 32:
    case 33:
    case 34:
        entry = 3;
        ScreenDataAccess().SetInt(6036 + (mEntryValue - 31), 1, -1, -1, -1);
        mEntryValue = 0;
        break;
    default:
        break;
    }
    // The map is entered as a forward step once GetPushCount is non-zero, otherwise as a child.
    // Both use kCareerMap, so the ending is the same.
    PushHubMap(entry, kCareerMap, GetPushCount() != 0);
}
