/*
 * Lets the player browse the saved jukebox, play a track and change each track's play mode. The
 * flow fills the scroller with items whose ids are jukebox entry indices; the rows use those ids
 * to look up their texts, and the flow uses them to address the data layer. Changes go to the data
 * layer first, and a Refresh then redraws the rows from it. The two halves meet through the static
 * screen pointer, which can be null, so the flow checks it at each use.
 */
#include "frontend/screens/shell/FEJukebox.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOptionsRecord.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "core/Hash.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <cstdio>

namespace {

FeJukeboxScreen* gScreen = nullptr;

constexpr uint32_t kModeText = 0xCA74A2FAu, kModeOn = 0x262890FEu, kModeOff = 0x34EDA240u;
constexpr uint32_t kHelpObject = 0x4B2CF2D1u, kHelpText = 0xEBC07EEAu;
constexpr uint32_t kHelpImage = 0xD6494A2Au, kHelpTexture = 0xAD55F10Bu;
constexpr int kModeId = 5070;

// The listed entries: all but the last of the saved jukebox.
int ListedCount() {
    const Jukebox* jukebox = GetJukebox();
    const int count = jukebox != nullptr ? jukebox->GetCount() : 0;
    // A count of 12 lists 11 entries, ids 0 to 10; a count of 1 or 0, or no jukebox, lists none.
    return count > 1 ? count - 1 : 0;
}

// Builds a numbered object name such as "JORVA_TITLE_3" and looks it up by its hash. Without a
// package the result is null.
FEObject* Find(FEPackage* package, const char* format, int n) {
    if (package == nullptr) return nullptr;
    char name[48];
    std::snprintf(name, sizeof name, format, n);
    return package->FindObjectByHash(FEHashUpper(name));
}

FEObject* Find(FEPackage* package, uint32_t hash) {
    return package != nullptr ? package->FindObjectByHash(hash) : nullptr;
}

// The music system in or out of jukebox mode.
void TellWayreave(int32_t on) {
    // The size given to the header must match the struct: the four payload words are the 16 bytes
    // added. Only the first word varies, 1 for on and 0 for off.
    struct {
        Hermes::Message header;
        int32_t payload[4];
    } message{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16), {on, 0, 0, 0}};
    message.header.Send(Hermes::Ports::kJuke);
}

FEStateManager* MakeJukebox(const FEFlowRequest& request) {
    return new JukeboxStateManager(request.parent);
}

MenuScreen* MakeJukeboxScreen(const ScreenConstructorData& data) {
    return new FeJukeboxScreen(data);
}

} // namespace

// --- the flow ----------------------------------------------------------------

JukeboxStateManager::JukeboxStateManager(FEStateManager* parent) : FEStateManager(parent, 0) {
    // Pushed for the flow's whole life, so the set also covers the reset question; the destructor
    // does the matching pop.
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kSoundSet);
}

JukeboxStateManager::~JukeboxStateManager() {
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
}

void JukeboxStateManager::Start() {
    SwitchToPackage(kPackage, kList);
}

int JukeboxStateManager::SelectedEntry() const {
    const FeJukeboxScreen* screen = FeJukeboxScreen::Get();
    const ArrayDatum* selected = screen != nullptr ? screen->GetSelected() : nullptr;
    // The id is the entry's index in the jukebox, not its row on the screen. -1 stands for no
    // screen or no selection, and callers must check for it.
    return selected != nullptr ? int(selected->id) : -1;
}

void JukeboxStateManager::OnActivate() {
    FeJukeboxScreen* screen = FeJukeboxScreen::Get();
    if (mSubState != kList || screen == nullptr) return;
    // The list is built anew on each activation; without the clearing, the entries would be added
    // a second time.
    screen->ClearData();
    for (int i = 0; i < ListedCount(); ++i)
        screen->AddDatum(new ArrayDatum(uint32_t(i)));
    screen->SetSelection(0, 0);
    screen->Refresh();
    mSelection = screen->GetSelectedIndex();
}

void JukeboxStateManager::OnAccept() {
    if (mSubState != kList) return;
    FEPlayEventSound(1);
    const int entry = SelectedEntry();
    if (FeJukeboxScreen::Get() == nullptr || entry < 0) return;
    const JukeboxEntry* e = GetJukebox() != nullptr ? GetJukebox()->GetEntry(entry) : nullptr;
    Hermes::MPlayJukeboxSong song;
    // If the entry can't be found, the message still goes out, with key 0.
    song.AttribKey[0] = e != nullptr ? e->mTrackKey : 0;
    song.Post(Hermes::Ports::kFrontend);
}

void JukeboxStateManager::StepMode(int delta, int sound) {
    if (mSubState != kList) return;
    mChanged = true;
    const int entry = SelectedEntry();
    // Adds the step to the selected entry's play mode. No range is applied here, and the rows show
    // the new value only after the Refresh.
    if (entry >= 0) ScreenDataAccess().AddInt(kPlayModeId, delta, -1, entry, -1);
    if (FeJukeboxScreen* screen = FeJukeboxScreen::Get()) screen->Refresh();
    FEPlayEventSound(sound);
}

void JukeboxStateManager::OnLeft(uint32_t) {
    StepMode(-1, 7);
}

void JukeboxStateManager::OnRight(uint32_t) {
    StepMode(1, 8);
}

void JukeboxStateManager::OnButtonPressed5() {
    ShowSubState(kResetQuestion);
    FEPlayEventSound(12);
}

void JukeboxStateManager::ShowState() {
    if (mSubState == kResetQuestion) FEShowDialogButtons(kResetText, 2, kResetNo, kResetYes, 0, true);
}

void JukeboxStateManager::OnButtonSelected(uint32_t button) {
    if (mSubState != kResetQuestion) return;
    // Leaves the question for either answer, before the button is looked at, so a refusal only has
    // to return.
    GoBackToState(GetPreviousSubState());
    if (!FEIsConfirmButton(button)) return;
    // Sets the play mode of each listed entry to 1. The jukebox's last entry isn't listed and
    // keeps its own; one Refresh after the loop redraws the rows.
    for (int i = 0; i < ListedCount(); ++i)
        ScreenDataAccess().SetInt(kPlayModeId, 1, -1, i, -1);
    mChanged = true;
    if (FeJukeboxScreen* screen = FeJukeboxScreen::Get()) screen->Refresh();
}

void JukeboxStateManager::OnBack() {
    if (mSubState != kList) return;
    // The result is 1 once a step or a confirmed reset has set mChanged, otherwise 0.
    ExitWithResult(mChanged ? 1 : 0, true);
    int value = 0;
    ScreenDataAccess().GetInt(kMaskValueId, &value, -1, -1, -1);
    // Rebuilt on each exit from the list, whether or not something changed.
    JukeboxHooksService::Get().RebuildTrackMask(value);
    FEPlayEventSound(2);
}

// --- the screen --------------------------------------------------------------

FeJukeboxScreen::FeJukeboxScreen(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kRows, true, false, false) {
    // Object names count from 1, so the loop runs from 1 to kRows inclusive.
    for (int i = 1; i <= kRows; ++i)
        AddSlot(new JukeboxSlot(Find(mPackage, "JORVA_INFO_%d", i), Find(mPackage, "JORVA_TITLE_%d", i),
                                Find(mPackage, "JORVA_ARTIST_%d", i), Find(mPackage, "JORVA_ALBUM_%d", i),
                                Find(mPackage, "JORVA_STATE_%d", i)));
    gScreen = this;
    // The music system's jukebox mode lasts as long as the screen, not the flow: it goes on here
    // and off in the destructor.
    TellWayreave(1);
}

FeJukeboxScreen::~FeJukeboxScreen() {
    // Cleared only if it still points to this screen, so a newer one that has registered itself
    // stays reachable.
    if (gScreen == this) gScreen = nullptr;
    TellWayreave(0);
}

FeJukeboxScreen* FeJukeboxScreen::Get() {
    return gScreen;
}

void FeJukeboxScreen::Refresh() {
    // The base refresh comes first; what follows adds only what the scroller doesn't know, such as
    // the mode text and the row numbers.
    ArrayScroller::Refresh();
    int mode = 0;
    ScreenDataAccess().GetInt(kModeId, &mode, -1, -1, -1);
    FEngSetLanguageHash(Find(mPackage, kModeText), mode != 0 ? kModeOn : kModeOff);
    FEngSetLanguageHash(Find(mPackage, kHelpObject), kHelpText);
    FEngSetTextureHash(Find(mPackage, kHelpImage), kHelpTexture);
    // The numbers shown count from 1 while GetTopIndex counts from 0: with top index 4, the third
    // row shows 7.
    for (int i = 1; i <= kRows; ++i)
        FEPrintfObject(Find(mPackage, "JORVA_INDEX_%d", i), "{0:d}", GetTopIndex() + i);
}

// --- a row -------------------------------------------------------------------

JukeboxSlot::JukeboxSlot(FEObject* row, FEObject* title, FEObject* artist, FEObject* album, FEObject* state)
    : ArraySlot(row), mTitle(title), mArtist(artist), mAlbum(album), mState(state) {}

void JukeboxSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    const JukeboxEntry* entry =
        item != nullptr && GetJukebox() != nullptr ? GetJukebox()->GetEntry(int(item->id)) : nullptr;
    // With no entry to show, this row's texts and state are left untouched.
    if (entry == nullptr) return;
    JukeboxHooks& hooks = JukeboxHooksService::Get();
    const char* title = nullptr;
    const char* artist = nullptr;
    const char* album = nullptr;
    // The track's own texts are preferred. Without them, the hash of the track's name is combined
    // with each suffix into the ids of three language strings.
    if (!hooks.RawTrackTexts(entry->mTrackKey, &title, &artist, &album)) {
        const char* name = hooks.TrackName(entry->mTrackKey);
        const uint32_t h = StringHash(name != nullptr ? name : "");
        title = GetLocalizedString(StringHash33("_TITLE", h));
        artist = GetLocalizedString(StringHash33("_ARTIST", h));
        album = GetLocalizedString(StringHash33("_ALBUM", h));
    }
    // The text is passed as an argument and not as the format, so a brace in a title isn't read as
    // a placeholder. A null text shows as blank.
    FEPrintfObject(mTitle, "{0:s}", title != nullptr ? title : "");
    FEPrintfObject(mArtist, "{0:s}", artist != nullptr ? artist : "");
    FEPrintfObject(mAlbum, "{0:s}", album != nullptr ? album : "");
    FEngSetLanguageHash(mState, entry->mPlayFlag != 0 ? kPlays : kOff);
}

void RegisterJukebox() {
    // Both names open the same flow, so callers may ask for either.
    FEFlows::Register("JukeboxStateManager", &MakeJukebox);
    FEFlows::Register("FEJukeboxStateManager", &MakeJukebox);
    RegisterScreenFactory(JukeboxStateManager::kPackage, &MakeJukeboxScreen);
}
