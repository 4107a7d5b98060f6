#pragma once
// The file-list screen: the saved entries of one file kind listed as a level
// of a tree-menu list screen, from which the player loads one (entry 0, with
// deleting; entry 2 at start-up) or saves into one (entry 1 the career list;
// entries 3 and 4 the lists of their own list screens). Entries 0 to 2 list
// inside the main menu's tree, entry 3 in the hub screen's menu and entry 4
// in the hub map's tree; without that screen the steps that use it are
// skipped.
//
// Results: 1 done, 2 failed or cancelled, 4 a career loaded, 6 the card
// changed or went, 7 the player refused.
//
// Game thread only.
#include "save/MemcardFile.h"
#include "save/screens/MCStateManager.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class FEAnimMenu;

namespace QZ::Memcard {

class FEMemcardTreeStateManager : public MCStateManager {
public:
    static constexpr uint32_t kProfileTitleKey = 0x0B6392FF, kCareerTitleKey = 0x7BFA1320;
    static constexpr uint32_t kCareerItemKey = 0xF11632B6, kFreeSlotKey = 0xFEE4EF9E;
    static constexpr uint32_t kDeleteHelpKey = 0x0F24F1A1, kBackLabelKey = 0x1A294DAD;
    static constexpr uint32_t kCompletionKey = 0xA65C822B;
    static constexpr uint32_t kTooManyProfilesKey = 0xAE5EF241, kTooManyCareersKey = 0x5CEF63AF;
    static constexpr uint32_t kGoOnProfileKey = 0xA2D012D3, kGoOnCareerKey = 0xED2BE874;
    static constexpr uint32_t kNoProfileKey = 0xA0783CFC, kNoCareerKey = 0xB217E1C4;
    static constexpr int kCareerLoaded = 4;

    FEMemcardTreeStateManager(FEStateManager* parent, IMemcardFile* file, int entry)
        : MCStateManager(parent, entry), mFile(file) {}

    bool IsStateType(int type) override;
    void Start() override;
    void OnSubStateChanged() override;
    void ShowState() override;
    void OnActivate() override;
    void OnBack() override;
    void OnLeft(uint32_t) override;
    void OnItemChosen(uintptr_t index, int button) override;
    void OnSelectionChanged(uintptr_t index) override;
    void OnButtonPressed4() override;
    void OnButtonPressed5() override;
    void OnScreenReady() override;
    void OnExit() override;
    void Update() override;
    void FinishScreen() override;

    // The most entries a kind lists: profile 1, career 3, ghost 0.
    static int MaxEntries(int kind);
    // The list's items: one per found entry (at most the kind's maximum), a
    // career's as "<career text> <name>", and for a career saved into, while
    // slots are free, one more for a new save.
    std::vector<std::pair<uint32_t, std::string>> ListItems() const;
    int GetListCountdown() const { return mListCountdown; }

protected:
    void OwnSetMonitorDone(int32_t result, int32_t code) override;
    void OwnFindEntriesDone(int32_t) override;
    void OwnFailed(int32_t, int32_t) override {
        if (!mFinished) FinishWith(kMemcardFailed);
    }
    void OwnCardChanged(int32_t, int32_t) override {
        if (!mFinished) FinishWith(kMemcardCardRemoved);
    }
    void OwnCardRemoved() override {
        if (!mFinished) FinishWith(kMemcardCardRemoved);
    }
    bool OwnUnplugErrorAllowed() override { return mSubState == 1; }
    void OnDialogButton(uint32_t hash) override;
    void OnMemcardChildFinished(int result) override;

private:
    // The tree menu the list is shown in; none for entries 3 and 4.
    FEAnimMenu* List() const;
    void SetListActive(bool active) const;
    void SendToListPackage(const char* message) const;
    void PlayOnListObject(const char* name, const char* script) const;
    std::vector<MemcardEntry> Found() const;
    bool IsCareer() const;
    void RefreshButtons() const;
    void FillDetails() const;
    void BuildList();

    IMemcardFile* mFile;
    int mListCountdown = 1;
    bool mListBusy = false;
    bool mExpanded = false;
    bool mDeletePending = false;
    bool mLeavePending = false;
};

} // namespace QZ::Memcard
