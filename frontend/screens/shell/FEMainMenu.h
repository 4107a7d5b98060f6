#pragma once
// The full main menu: an animated tree menu ("FeMainMenu.fng") with the
// career, online hub map, options, memory-card and quit entries. Entry 3
// shows the menu; 25 and 28 to 34 start or resume a career at once; 26 and
// 27 open the online hub map. Results: 0 a career resumed (or the online
// hub map returned 1 or 2), 1 a new career started after its intro movie.
// The online main menu that derives from it adds its own dialogs.
//
// Game thread only.
#include "frontend/engine/framework/FEStateManager.h"

#include <cstdint>
#include <vector>

// The flow-table name of the full main menu.
inline constexpr const char* kMainMenuFlow = "FEMainStateManager";

namespace FEMainStates {
inline constexpr int kMenu = 2, kCareerMap = 3, kIntroMovie = 4, kNoMemoryCard = 13, kMenuMap = 14,
                     kOptions = 15, kQuitQuestion = 17;
} // namespace FEMainStates

class FEMainStateManager : public FEStateManager {
public:
    static constexpr const char* kMenuPackage = "FeMainMenu.fng";
    static constexpr const char* kIntroMovieName = "fmv01_career_intro";
    static constexpr const char* kOnlineHubMap = "FEOnlineHubMapStateManager";
    static constexpr const char* kOptionsFlow = "FEOptionsStateManager";
    static constexpr uint32_t kMainLevel = 23;

    FEMainStateManager(FEStateManager* parent, int entryValue);

    void Start() override;
    void OnActivate() override;
    void OnSelectionChanged(uintptr_t item) override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnChildFinished(int result) override;
    void OnBack() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    // The slot after the base ones: back as the menu asks for it.
    virtual void Back() { OnBack(); }

    void StartNewCareer();
    void StartOrResumeCareer();

    // The career and memory-card levels as they are built now, and the item
    // ids of the level opened last.
    std::vector<uint32_t> CareerLevel() const;
    std::vector<uint32_t> MemcardLevel() const;
    const std::vector<uint32_t>& GetOpenLevel() const { return mOpenLevel; }
    bool GetCareerResume() const { return mCareerResume; }

protected:
    void OpenLevel(const std::vector<uint32_t>& ids, const std::vector<uint32_t>& texts, bool first);
    void PushMemcard(int mode, int subState);
    void PushHubMap(int entry, int subState, bool forward);
    // Back in the menu from a child: the menu's sub-state, and its current
    // selection taken again (its level opened).
    void BackToMenuSelection();

    bool mCareerResume = false;
    std::vector<uint32_t> mOpenLevel;
};
