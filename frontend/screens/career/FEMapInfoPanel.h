#pragma once
// The map's info panel beside the selected hub: nothing (mode 0), the info
// box (mode 1) or the panel with the hub's race list (mode 2); the layout
// group that suits the hub's kind, its preview texts, record, race slots
// and kind texts, and the selected race's status, mode icon, preview
// picture and distance line. Game thread only.
#include "frontend/dal/DALHub.h"
#include "frontend/screens/career/FEMapView.h"

#include <cstdint>
#include <memory>

namespace DALOnlineStats {
class GetHubTopFriendCommand;
class StatsCommand;
} // namespace DALOnlineStats

using DALHubCommands::MapHubEntry;
using DALHubCommands::MapTierEntry;

class FEMapInfoPanel {
public:
    static constexpr int kMaxRaces = 8;
    // The info panel's sound set while it shows the race list.
    static constexpr uint32_t kPanelSounds = 0x2A442C5Cu;
    // The preview picture's image.
    static constexpr uint32_t kPreviewImage = 0x588C893Au;

    explicit FEMapInfoPanel(const char* package);
    ~FEMapInfoPanel();
    FEMapInfoPanel(const FEMapInfoPanel&) = delete;
    FEMapInfoPanel& operator=(const FEMapInfoPanel&) = delete;

    static constexpr int kRowObjects = 13, kTenSteps = 10;

    void SetMode(int mode);
    int Mode() const { return mMode; }
    // The hub with its flags as the map sees them (null: no hub), its tier
    // and the tier before it (null for the first), whose progress a locked
    // career hub shows as what it takes to open it.
    void Fill(const MapHubEntry* hub, uint32_t flags, const MapTierEntry* tier = nullptr,
              const MapTierEntry* previous = nullptr);
    const MapHubEntry* Hub() const { return mHub; }
    // The race list's selection (0 to the hub's last race, at most 8).
    void SelectRace(int index);
    int SelectedRace() const { return mRace; }
    int RaceCount() const;
    // The layout for the hub shown, with the groups' show or hide scripts.
    void ApplyLayout() const;
    const FEMapPreview& Preview() const { return mPreview; }
    // The online top friend's request for the hub shown (null when none
    // runs: not logged in, or not a race day).
    const DALOnlineStats::GetHubTopFriendCommand* TopFriendRequest() const { return mTopFriend.get(); }
    // Beside the hub at (x, y) on the screen, for a map zoomed by `zoom`:
    // the panel at its side of the screen (farther out on a wide screen),
    // its pointer at the hub's height, the pointer group kept at its size.
    void Place(float hubX, float hubY, float zoom) const;
    static constexpr float kPanelX = 142.0f, kWidePanelX = 270.0f, kPanelY = -18.0f;

private:
    FEObject* Object(uint32_t hash) const;
    void Script(uint32_t hash, const char* script) const;
    void ShowText(uint32_t hash, const char* text) const;
    void Details() const;
    void FillRaceSlots() const;
    void FillRecord() const;
    void FillKindTexts() const;
    // Logged in, on a race day (preset or user-made): the record's place
    // waits for the best of the player's friends, asked for online.
    void FillTopFriend();
    static void OnTopFriend(void* context, DALOnlineStats::StatsCommand* command);
    void TopFriendAnswered();
    void FillUnlockRows(const MapTierEntry* tier, const MapTierEntry* previous) const;
    // Objects 1..value of a row run "ACTIVE", the rest up to the maximum
    // "INACTIVE", the others of its 13 "HIDE".
    void DrawRow(const char* format, int value, int maximum) const;
    void HighlightRace(int old, int index) const;

    const char* mPackage;
    const MapHubEntry* mHub = nullptr;
    uint32_t mFlags = 0;
    int mMode = 0;
    int mRace = 0;
    bool mSoundsPushed = false;
    bool mWideScreen = false;
    mutable FEMapPreview mPreview;
    std::unique_ptr<DALOnlineStats::GetHubTopFriendCommand> mTopFriend;
    uint32_t mTopFriendHub = 0;
};
