/*
 * Runs the list of saved profiles or careers from which the player loads, saves or deletes one.
 * Sub-state 15 switches the card monitor on, 5 searches, 2 and 9 report too many or no files, 6
 * leads to the list and 1 waits for a choice. A choice puts the entry name into the shared mFile,
 * then starts a child screen in sub-states 21 to 24, whose result returns through
 * OnMemcardChildFinished. FinishScreen is passed twice on the way out: sub-state 17 drops the
 * entries and the monitor, 0 closes the list level, and Update then leaves.
 */
#include "save/screens/FEMemcardTree.h"

#include "core/Hash.h"
#include "core/TickTime.h"
#include "frontend/dal/DALManager.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/engine/widgets/FETreeData.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEHubScreen.h"
#include "save/DALMemcard.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/records/CareerRecords.h"
#include "save/records/ProfileRecords.h"
#include "save/screens/FEMemcardScreens.h"

#include <cstdio>
#include <cstring>

namespace QZ::Memcard {
namespace {

constexpr const char* kListPackage = "FeMainMenu.fng";
constexpr uint32_t kAccept = 0x406415E3, kBack = 0x911AB364;
constexpr uint32_t kBackLabelObject = 0x00ADE59C, kPromptObject = 0x17B1F254, kListReady = 0x08591BAB;
constexpr int kCareerKind = 1;
constexpr int kMaxCareerNameLength = 26;

FEObject* ListObject(const char* name) {
    return FEngFindObject(kListPackage, FEHashUpper(name));
}

// The number a career entry's name ends in (its last two characters), or
// -1 for a name shorter than that.
int CareerNumber(const char* name) {
    const size_t length = std::strlen(name);
    if (length < 2) return -1;
    const char a = name[length - 2], b = name[length - 1];
    // Both characters must be digits, so "AB02" gives 2 while "AB2" gives -1. Callers look for 1
    // to 3, so -1 matches no slot.
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
}

} // namespace

// The most files of a kind that the list shows. A kind other than 0 and 1 gives 0, so a single
// found file of it already counts as too many.
int FEMemcardTreeStateManager::MaxEntries(int kind) {
    return kind == 0 ? 1 : kind == kCareerKind ? 3 : 0;
}

// The tests run from the most specific to the most general. A pending delete answers yes to every
// type, a running child answers for its own operation, and otherwise the entry value decides: 0
// and 2 load, the others save.
bool FEMemcardTreeStateManager::IsStateType(int type) {
    if (mDeletePending) return true;
    if (mSubState == 21) return type == kStateTypeMemcardDelete;
    if (mSubState == 22 || mSubState == 23) return type == kStateTypeMemcardLoad;
    if (mSubState == 24) return type == kStateTypeMemcardSave;
    if (mEntryValue == 0 || mEntryValue == 2) return type == kStateTypeMemcardLoad;
    return type == kStateTypeMemcardSave;
}

void FEMemcardTreeStateManager::PlayOnListObject(const char* name, const char* script) const {
    if (!List()) return;
    if (FEObject* object = ListObject(name)) FEngSetScript(object, FEHashUpper(script), true);
}

FEAnimMenu* FEMemcardTreeStateManager::List() const {
    // Each list lives in the tree menu of the screen that asks for it:
    // entries 0-2 in the main menu's, entry 3 in the hub screen's, entry 4
    // in the hub map's tree.
    switch (mEntryValue) {
    case 3:
        return FEHubScreen::Get();
    case 4:
        return FEMapTreeMenu::Get();
    default:
        return FeMainMenu::Get();
    }
}

void FEMemcardTreeStateManager::SetListActive(bool active) const {
    if (FEAnimMenu* list = List()) list->SetInputEnabled(active);
}

void FEMemcardTreeStateManager::SendToListPackage(const char* message) const {
    if (!List()) return;
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(FEHashUpper(message), kListPackage, reinterpret_cast<FEObject*>(intptr_t(-4)),
                           255);
}

bool FEMemcardTreeStateManager::IsCareer() const {
    return mFile && mFile->KindIndex() == kCareerKind;
}

// Keeps the manager's order, so row i of the list is element i here. The other methods rely on
// that when they turn a selected row back into a file; the result is a fresh copy on each call and
// is empty once the manager's entries are cleared.
std::vector<MemcardEntry> FEMemcardTreeStateManager::Found() const {
    std::vector<MemcardEntry> found;
    MemcardManager* manager = Manager();
    if (manager && mFile)
        for (const MemcardEntry& e : manager->GetEntries())
            if (e.kind == mFile->KindIndex()) found.push_back(e);
    return found;
}

std::vector<std::pair<uint32_t, std::string>> FEMemcardTreeStateManager::ListItems() const {
    std::vector<std::pair<uint32_t, std::string>> items;
    if (!mFile) return items;
    const std::vector<MemcardEntry> found = Found();
    // Files beyond the limit are left out of the list even though Found() still returns them,
    // which is how the list can go on after the "too many" notice.
    const size_t most = size_t(MaxEntries(mFile->KindIndex()));
    for (size_t i = 0; i < found.size() && i < most; ++i) {
        std::string label;
        if (IsCareer()) {
            char text[96];
            // The precision cuts the name to 26 characters, and snprintf keeps the whole label
            // within the buffer.
            std::snprintf(text, sizeof(text), "%s %.*s", MemcardLocalizedText(kCareerItemKey),
                          kMaxCareerNameLength, found[i].name);
            label = text;
        } else {
            label = found[i].name;
        }
        items.emplace_back(uint32_t(i), label);
    }
    const bool saving = mEntryValue == 1 || mEntryValue == 3 || mEntryValue == 4;
    // A free slot follows the saved careers while fewer than three exist. With two careers its id
    // is 2, equal to found.size(), and OnItemChosen takes such an index as a request for a new
    // file.
    if (IsCareer() && saving && found.size() < 3)
        items.emplace_back(uint32_t(found.size()), MemcardLocalizedText(kFreeSlotKey));
    return items;
}

void FEMemcardTreeStateManager::BuildList() {
    FEAnimMenu* list = List();
    if (!list) return;
    FETreeNodeList nodes;
    for (const auto& [id, label] : ListItems())
        nodes.AddTail(new FETreeDataNode(id, label.c_str(), -1, FETreeDataNode::kNoLabelHash));
    list->OpenLevel(&nodes);
    // The nodes were allocated for this call, so they are cleared as soon as OpenLevel has
    // returned.
    ClearNodeList(&nodes);
}

void FEMemcardTreeStateManager::RefreshButtons() const {
    FEAnimMenu* list = List();
    if (!list) return;
    // Only the load list deletes (pad button 5): its help line says so.
    if (mEntryValue == 0 && !Found().empty()) list->SetHelpTexts(MemcardLocalizedText(kDeleteHelpKey));
}

void FEMemcardTreeStateManager::FillDetails() const {
    FEAnimMenu* list = List();
    const std::vector<MemcardEntry> found = Found();
    const int index = list ? list->GetSelectedIndex() : -1;
    // A missing list gives index -1, and the free slot's index equals found.size(); both hide the
    // details, as does a profile list.
    if (!IsCareer() || index < 0 || size_t(index) >= found.size()) {
        PlayOnListObject("FILE_INFO_GROUP", "HIDE");
        return;
    }
    const MemcardEntry& e = found[size_t(index)];
    char time[48], date[kFEDateTextSize], stamp[96];
    const double seconds = double(e.hour) * 3600.0 + double(e.minute) * 60.0 + double(e.second);
    // The time of day is turned into ticks, with 0.5 added so that the cast rounds to the nearest
    // tick. For 01:02:03 the seconds are 3600 + 120 + 3 = 3723.
    TickTime::Format(int32_t(seconds * TickTime::kTicksPerSecond + 0.5), time);
    time[sizeof(time) - 1] = 0;
    FormatLocalizedDate(date, e.day, e.month, e.year);
    std::snprintf(stamp, sizeof(stamp), "%s %s", time, date);
    if (FEObject* object = ListObject("TIME_STAMP")) FEPrintfObject(object, "{0:s}", stamp);
    char hub[64] = {};
    if (!DALManager::Get().GetString(19005, hub, sizeof(hub), -1, -1, -1)) hub[0] = 0;
    if (FEObject* object = ListObject("HUB_LOCATION")) FEPrintfObject(object, "{0:s}", hub);
    int complete = 0;
    DALManager::Get().GetInt(19006, &complete, -1, -1, -1);
    if (FEObject* object = ListObject("COMPLETE_GROUP_TEXT"))
        FEPrintfObject(object, MemcardLocalizedText(kCompletionKey), complete);
    PlayOnListObject("FILE_INFO_GROUP", "SHOW");
}

// The countdown is the number of list levels this screen still has to close. It starts at 0
// because no level is open until sub-state 20 builds one.
void FEMemcardTreeStateManager::Start() {
    mListCountdown = 0;
    if (IsCareer()) SendToListPackage("HIDE_EXPANDED");
    mExpanded = false;
    RefreshButtons();
    SetSubState(15);
}

void FEMemcardTreeStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    switch (mSubState) {
    case 15:
        SetListActive(false);
        if (manager)
            manager->SetMonitor(1);
        else
            FinishWith(kMemcardFailed);
        break;
    case 5:
        // Entry 2 reuses entries the manager already holds and goes straight to the evaluation,
        // without another search.
        if (mEntryValue == 2 && !Found().empty()) {
            OwnFindEntriesDone(0);
        } else {
            SetListActive(false);
            if (manager) manager->FindAll(mFile);
        }
        break;
    case 6: {
        SetListActive(true);
        const int next = mEntryValue == 2 ? 12 : 20;
        if (mEntryValue == 2) mListBusy = true;
        // With a dialog still up the change goes through GoBackToState, the same route OnBack
        // takes out of a dialog; otherwise the sub-state is set directly.
        if (DialogExists())
            GoBackToState(next);
        else
            SetSubState(next);
        break;
    }
    case 12:
        // The 10 is the sub-state OnActivate checks for before it sets up the titles and enters
        // the choosing state.
        SwitchToPackage(kListPackage, 10);
        break;
    case 20:
        BuildList();
        mListCountdown = 1;
        // Marks the list as busy before the accept message is sent, so that a selection change
        // raised by that message can clear the flag. While it is set, pad buttons 4 and 5 do
        // nothing.
        mListBusy = true;
        // Into the new level at once.
        if (FEAnimMenu* list = List()) list->NotificationMessage(kAccept, nullptr, 0, list->GetPackage());
        SetSubState(1);
        break;
    case 17:
        SetListActive(false);
        if (manager) manager->OnClearEntries();
        ServiceLibrary();
        // The answer to this request arrives in OwnSetMonitorDone, which moves from 17 to 0.
        if (manager) manager->SetMonitor(0);
        break;
    case 0:
        // An open level is closed by sending the menu a back message; OnSelectionChanged then
        // counts down and finishes. If the player's own back already brought the count to 0, or
        // entry 2 never raised it, the screen finishes at once.
        if (FEAnimMenu* list = List(); list && mListCountdown > 0)
            list->NotificationMessage(kBack, nullptr, 0, list->GetPackage());
        else
            FinishScreen();
        break;
    default:
        break;
    }
}

// Answers both monitor requests. Switching on in sub-state 15 must succeed with code 1 or the
// screen fails, while in 17 any result lets the exit continue.
void FEMemcardTreeStateManager::OwnSetMonitorDone(int32_t result, int32_t code) {
    SetListActive(true);
    if (mSubState == 15) {
        if (result == 0 && code == 1)
            SetSubState(5);
        else
            FinishWith(kMemcardFailed);
    } else if (mSubState == 17) {
        SetSubState(0);
    }
}

void FEMemcardTreeStateManager::OwnFindEntriesDone(int32_t) {
    mDeletePending = false;
    const std::vector<MemcardEntry> found = Found();
    // Too many is tested first: two profiles or four careers lead to the notice. Finding nothing
    // stops only the loading entries 0 and 2; a save goes on, since a career can go into a free
    // slot.
    if (mFile && int(found.size()) > MaxEntries(mFile->KindIndex()))
        ShowSubState(2);
    else if (found.empty() && (mEntryValue == 0 || mEntryValue == 2))
        ShowSubState(9);
    else
        SetSubState(6);
    RefreshButtons();
}

void FEMemcardTreeStateManager::OnActivate() {
    if (mSubState != 10) return;
    mListCountdown = 0;
    if (FEAnimMenu* list = List())
        list->SetTitleText(MemcardLocalizedText(IsCareer() ? kCareerTitleKey : kProfileTitleKey));
    if (FEObject* label = FEngFindObject(kListPackage, kBackLabelObject))
        FEPrintfObject(label, "{0:s}", MemcardLocalizedText(kBackLabelKey));
    FEngHideObject(kListPackage, kPromptObject);
    mListBusy = false;
    SetSubState(1);
    RefreshButtons();
}

void FEMemcardTreeStateManager::ShowState() {
    mWaiting = true;
    const bool profile = mFile && mFile->KindIndex() == 0;
    switch (mSubState) {
    case 2:
        ShowOneButtonDialog(profile ? kTooManyProfilesKey : kTooManyCareersKey);
        break;
    case 4:
        ShowTwoButtonDialog(profile ? kGoOnProfileKey : kGoOnCareerKey);
        break;
    case 9:
        ShowOneButtonDialog(profile ? kNoProfileKey : kNoCareerKey);
        break;
    default:
        break;
    }
}

void FEMemcardTreeStateManager::OnDialogButton(uint32_t hash) {
    if (mSubState == 4 && IsSecondButton(hash))
        FinishWith(kMemcardFailed);
    else if (mSubState == 2 || mSubState == 4 || mSubState == 9)
        OnBack();
}

void FEMemcardTreeStateManager::OnBack() {
    mWaiting = false;
    // The screen was finished while a dialog was still waiting, so FinishScreen stopped early. Now
    // that mWaiting is cleared it can run through.
    if (mFinished) {
        FinishScreen();
        return;
    }
    switch (mSubState) {
    case 1:
        if (mEntryValue == 2) {
            ShowSubState(4);
        } else {
            // The menu closes the level itself on the player's back.
            --mListCountdown;
            FinishWith(kMemcardFailed);
        }
        break;
    case 2:
        // After the "too many" notice the flow continues to the list, which shows the files up to
        // the limit.
        GoBackToState(6);
        break;
    case 4:
        GoBackToState(1);
        break;
    case 9:
        FinishWith(kMemcardFailed);
        break;
    default:
        break;
    }
}

void FEMemcardTreeStateManager::OnLeft(uint32_t) {
    if (mSubState == 1 && mEntryValue != 2) OnBack();
}

void FEMemcardTreeStateManager::OnItemChosen(uintptr_t index, int) {
    if (mSubState != 1 || !mFile) return;
    const std::vector<MemcardEntry> found = Found();
    if (mEntryValue == 0 || mEntryValue == 2) {
        if (index >= found.size()) return;
        SetListActive(false);
        mFile->SetEntryName(found[index].name);
        StartMemcardChild(new FEMemcardLoadStateManager(this, mFile, 0), 22);
        return;
    }
    SetListActive(false);
    if (IsCareer()) {
        if (index < found.size()) {
            // Choosing a saved career reuses its entry name, so the save goes to that same file.
            mFile->SetEntryName(found[index].name);
        } else {
            // The first career number no saved career's name ends in.
            for (int number = 1; number <= 3; ++number) {
                bool taken = false;
                for (const MemcardEntry& e : found)
                    taken = taken || CareerNumber(e.name) == number;
                if (taken) continue;
                // With saved names ending in 01 and 03 the loop stops at 2 and builds "02", which
                // CareerNumber reads back as 2. The free slot is offered for at most two careers,
                // so one of the three numbers is open.
                const char name[3] = {'0', static_cast<char>('0' + number), 0};
                mFile->SetEntryName(name);
                break;
            }
        }
        char part[33];
        // Must follow SetEntryName, because the current career's name is taken from the file's
        // entry just chosen. Anything beyond 32 characters is cut off.
        std::snprintf(part, sizeof(part), "%s", mFile->NamePart());
        SetCurrentCareerName(part);
    } else {
        // A profile is saved under the current profile's name, whichever row was chosen.
        mFile->SetEntryName(CurrentProfileName());
    }
    StartMemcardChild(new FEMemcardSaveStateManager(this, mFile, 4), 24);
}

void FEMemcardTreeStateManager::OnButtonPressed4() {
    FEAnimMenu* list = List();
    const int index = list ? list->GetSelectedIndex() : -1;
    const std::vector<MemcardEntry> found = Found();
    // The index test also covers a missing list, since that gives -1. Once the details are
    // expanded the button is ignored until the selection changes.
    if (!IsCareer() || mSubState != 1 || index < 0 || size_t(index) >= found.size() || mListBusy || mExpanded)
        return;
    list->PlayEventSound(12);
    SetListActive(false);
    mFile->SetEntryName(found[size_t(index)].name);
    StartMemcardChild(new FEMemcardLoadStateManager(this, mFile, 2), 23);
}

void FEMemcardTreeStateManager::OnButtonPressed5() {
    FEAnimMenu* list = List();
    const int index = list ? list->GetSelectedIndex() : -1;
    const std::vector<MemcardEntry> found = Found();
    if (mEntryValue != 0 || mSubState != 1 || !list || mListBusy || index < 0 ||
        size_t(index) >= found.size())
        return;
    list->PlayEventSound(11);
    SetListActive(false);
    mFile->SetEntryName(found[size_t(index)].name);
    // Set before the child starts, so IsStateType already answers yes to every type while the
    // delete begins. The next finished search clears it.
    mDeletePending = true;
    StartMemcardChild(new FEMemcardDeleteStateManager(this, mFile, 0), 21);
}

void FEMemcardTreeStateManager::OnMemcardChildFinished(int r) {
    SetListActive(true);
    // A loaded career ends the list with its own result, distinct from the plain kMemcardDone that
    // a loaded profile passes on.
    if (mSubState == 22 && IsCareer() && r == kMemcardDone) {
        FinishWith(kCareerLoaded);
        return;
    }
    // Sub-state 23 is the silent load behind the details. Success fills and expands them, a
    // removed card ends the screen, and any other result just returns to the list.
    if (mSubState == 23) {
        if (r == kMemcardDone && List()) {
            SendToListPackage("SHOW_EXPANDED");
            FillDetails();
            mExpanded = true;
        }
        if (r == kMemcardCardRemoved)
            FinishWith(kMemcardCardRemoved);
        else
            SetSubState(1);
        return;
    }
    MemcardManager* manager = Manager();
    // A refusal with no error recorded in the manager lets the player choose again; every other
    // result is passed on and ends the screen.
    if (r == kMemcardRefused && manager && manager->GetLastResult() == 0)
        SetSubState(1);
    else
        FinishWith(r);
}

void FEMemcardTreeStateManager::OnSelectionChanged(uintptr_t) {
    // In sub-state 0 this is the menu reporting that a level has closed. With one level open the
    // count goes from 1 to 0 and the second pass of FinishScreen follows.
    if (mSubState == 0) {
        --mListCountdown;
        if (mListCountdown <= 0) FinishScreen();
    } else {
        FillDetails();
    }
    mListBusy = false;
    SendToListPackage("HIDE_EXPANDED");
    mExpanded = false;
    if (mSubState == 1) RefreshButtons();
}

void FEMemcardTreeStateManager::OnScreenReady() {
    if (mEntryValue != 2) return;
    SetListActive(true);
    if (FEObject* label = FEngFindObject(kListPackage, kBackLabelObject))
        FEPrintfObject(label, "{0:s}", MemcardLocalizedText(kBackLabelKey));
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(kListReady, kListPackage, reinterpret_cast<FEObject*>(intptr_t(-4)), 255);
    FEngShowObject(kListPackage, kPromptObject);
}

void FEMemcardTreeStateManager::OnExit() {
    if (mEntryValue != 2) PlayOnListObject("FILE_INFO_GROUP", "HIDE");
}

void FEMemcardTreeStateManager::Update() {
    if (!mLeavePending) return;
    // Cleared before Leave, so the request is carried out once and no member is touched after the
    // screen has left.
    mLeavePending = false;
    Leave();
}

void FEMemcardTreeStateManager::FinishScreen() {
    PlayOnListObject("FILE_INFO_GROUP", "HIDE");
    mFinished = true;
    if (MemcardManager* manager = Manager()) manager->OnClearEntries();
    // While a dialog waits, only mFinished is recorded; OnBack calls this method again when the
    // dialog goes.
    if (mWaiting) return;
    // Sub-state 0 means the cleanup is done, and the leaving itself is put off to Update rather
    // than done inside the callback that led here. Sub-state 17 is already cleaning up, so a
    // repeated call must not restart it.
    if (mSubState == 0)
        mLeavePending = true;
    else if (mSubState != 17)
        SetSubState(17);
}

} // namespace QZ::Memcard
