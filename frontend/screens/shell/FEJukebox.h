#pragma once
// The jukebox: "FEJukebox.fng" lists the music tracks (every entry of the
// saved jukebox but the last) three rows at a time; left and right step the
// selected track's play mode through the data layer, accept previews it,
// button 5 asks whether every track should play again, and back leaves
// (result 1 when any mode changed) with the playable-track mask rebuilt.
// While the screen exists the music system is in jukebox mode. Game thread
// only.
#include "core/Service.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"

#include <cstdint>

// What the jukebox asks of the game audio: a track's name by its attribute
// key (null unknown), its raw title, artist and album texts while the
// raw-text display is on (false otherwise), and the rebuild of the
// playable-track mask.
class JukeboxHooks {
public:
    virtual ~JukeboxHooks() = default;
    virtual const char* TrackName(uint32_t /*trackKey*/) { return nullptr; }
    virtual bool RawTrackTexts(uint32_t /*trackKey*/, const char** /*title*/, const char** /*artist*/,
                               const char** /*album*/) {
        return false;
    }
    virtual void RebuildTrackMask(int /*value*/) {}
};
class NullJukeboxHooks final : public JukeboxHooks {};
using JukeboxHooksService = Service<JukeboxHooks, NullJukeboxHooks>;

class JukeboxStateManager final : public FEStateManager {
public:
    static constexpr const char* kPackage = "FEJukebox.fng";
    static constexpr uint32_t kSoundSet = 0xB2A35983u;
    static constexpr uint32_t kResetText = 0x25B3C0DEu;
    static constexpr uint32_t kResetNo = 0xCFEF68CAu, kResetYes = 0xD8E7E79Eu;
    static constexpr int kPlayModeId = 5074;
    static constexpr int kMaskValueId = 5071;
    enum : int { kList = 0, kResetQuestion = 1 };

    explicit JukeboxStateManager(FEStateManager* parent);
    ~JukeboxStateManager() override;

    void Start() override;
    void OnActivate() override;
    void OnAccept() override;
    void OnLeft(uint32_t object) override;
    void OnRight(uint32_t object) override;
    void OnButtonPressed5() override;
    void ShowState() override;
    void OnButtonSelected(uint32_t button) override;
    void OnBack() override;
    bool SettingsChanged() const { return mChanged; }

private:
    void StepMode(int delta, int sound);
    int SelectedEntry() const;

    bool mChanged = false;
    int mSelection = 0;
};

class FeJukeboxScreen final : public ArrayScrollerMenu {
public:
    static constexpr int kRows = 3;
    explicit FeJukeboxScreen(const ScreenConstructorData& data);
    ~FeJukeboxScreen() override;
    static FeJukeboxScreen* Get();
    void Refresh() override;
};

// One visible row: the track's title, artist and album and whether it plays.
class JukeboxSlot final : public ArraySlot {
public:
    static constexpr uint32_t kPlays = 0x417B2604u, kOff = 0x70DFE5C2u;
    JukeboxSlot(FEObject* row, FEObject* title, FEObject* artist, FEObject* album, FEObject* state);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mTitle;
    FEObject* mArtist;
    FEObject* mAlbum;
    FEObject* mState;
};

// The flow's rows (under the names the options and pause menus use) and the
// screen's factory.
void RegisterJukebox();
