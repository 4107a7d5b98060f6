/*
 * Runs a local player's race HUD from loading to deletion. The constructor starts loading the
 * textures and the package bundle; when the bundle arrives, the package is pushed and the widgets
 * are created by slot. Each Update combines several 64-bit slot masks, toggles the widgets whose
 * bit changed, updates the shown ones and handles at most one input action. Options, race state
 * and show or hide messages act through those masks. InstallHud connects HUD creation, hiding and
 * the frame update to the game's services.
 */
#include "frontend/engine/hud/FEngHud.h"
#include "frontend/engine/hud/HudNISFlasher.h"

#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/ResourceFile.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/hud/HudServices.h"
#include "frontend/engine/text/FESoundSets.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/flow/Pause.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/Frame.h"
#include "game/main/StartupOptions.h"
#include "game/sim/LocalPlayer.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "input/ActionID.h"
#include "input/ActionQueue.h"
#include "input/InputDevice.h"
#include "render/device/RenderThread.h"
#include "render/resources/StreamingPacks.h"

#include <algorithm>

namespace {

// Indexed by type - 1. Types 5 and 6 repeat the files of 3 and 4, so split-screen drag races
// differ by type alone. The second player's rows name no texture pack because that HUD draws with
// the first player's.
constexpr HudTypeInfo kTypes[6] = {
    {"Global\\HUD_InGameSingleRace.bun", "HUD_SingleRace.fng", "GLOBAL\\HUDTEXRACE.BIN"},
    {"Global\\HUD_InGameSingleRaceDrag.bun", "HUD_SingleRaceDrag.fng", "GLOBAL\\HUDTEXRACE.BIN"},
    {"Global\\InGameSplitScreen.bun", "HUD_Player1.fng", "GLOBAL\\HUDTEXSPLIT.BIN"},
    {"Global\\InGameSplitScreenPlayer2.bun", "HUD_Player2.fng", nullptr},
    {"Global\\InGameSplitScreen.bun", "HUD_Player1.fng", "GLOBAL\\HUDTEXSPLIT.BIN"},
    {"Global\\InGameSplitScreenPlayer2.bun", "HUD_Player2.fng", nullptr},
};
constexpr const char* kRacePack = "GLOBAL\\HUDTEXRACE.BIN";
constexpr const char* kSplitPack = "GLOBAL\\HUDTEXSPLIT.BIN";
constexpr unsigned kBundleFlags = 0x2040;
constexpr unsigned kTextureFlags = 0x2000;
constexpr int kTextureSoundPause = 12;
constexpr uint32_t kDeactivate = 0xBCBF0306u;
constexpr uint32_t kActivate = 0x549F7E87u;
constexpr int kNoneSlot = 6;

constexpr uint64_t Bit(int slot) {
    return uint64_t(1) << slot;
}

// The slots every race shows: tachometer, race-over message, wrong way,
// countdown, nitrous, boost, minimap, generic message, race information,
// wheel, fade, debug lines, position indicator, turn indicator, lap time.
constexpr uint64_t kBaseSet = Bit(0) | Bit(1) | Bit(5) | Bit(8) | Bit(9) | Bit(10) | Bit(11) | Bit(12) |
                              Bit(14) | Bit(16) | Bit(17) | Bit(18) | Bit(19) | Bit(21) | Bit(23);

// Gives the race only when its parameters exist, so callers can use GetRaceParameters without a
// further null check.
GRaceStatus* RaceWithParameters() {
    GRaceStatus* race = GRaceStatus::Get();
    return race != nullptr && race->GetRaceParameters() != nullptr ? race : nullptr;
}

// The result tells whether the read was answered. The value starts at 0, so a caller that must
// tell a stored 0 from no answer has to test the result, as ComputeSituationMask does.
bool DalRead(int id, int a, int& out) {
    out = 0;
    return ScreenDataAccess().GetInt(id, &out, a, -1, -1);
}

void DalFlip(int id, int a) {
    int v = 0;
    DalRead(id, a, v);
    ScreenDataAccess().SetInt(id, v == 0 ? 1 : 0, a, -1, -1);
}

bool IsOnline() {
    int v = 0;
    return DalRead(3036, -1, v) && v != 0;
}

template <class E, class... A> void Queue(A... args) {
    EventSys::Post<E>(EventSys::kGeneralQueue, args...);
}

} // namespace

bool FEngHud::DebugSwitch = false;

void HudServices::WaitForRenderThread() {
    ::WaitForRenderThreadIdle();
}

const HudTypeInfo* FindHudType(int type) {
    return type >= 1 && type <= 6 ? &kTypes[type - 1] : nullptr;
}

// Returns 0, meaning no HUD, for a race kind outside 1 to 10 or a player count other than 1 or 2.
// Kinds 6 and 7 are drag races: kind 6 gives type 2 for one player, and with two players type 5
// for number 0 and type 6 for number 1.
int ChooseHudType(int localPlayers, int raceKind, int playerNumber) {
    if (raceKind < 1 || raceKind > 10 || localPlayers < 1 || localPlayers > 2) return 0;
    const bool drag = raceKind == 6 || raceKind == 7;
    if (localPlayers == 1) return drag ? 2 : 1;
    if (drag) return playerNumber == 0 ? 5 : 6;
    return playerNumber == 0 ? 3 : 4;
}

// --- the texture loader

HudTextureLoader& HudTextureLoader::Get() {
    static HudTextureLoader loader;
    return loader;
}

void HudTextureLoader::Load(int type) {
    const char* pack = type == 1 || type == 2 ? kRacePack : type >= 3 && type <= 5 ? kSplitPack : nullptr;
    if (pack == nullptr) return;
    mFile = CreateResourceFile(pack, 3, 0, 0, 0);
    if (mFile == nullptr) return;
    mFile->SetAllocationParams(kTextureFlags, pack);
    mFile->ReportFailureAs("the HUD is drawn without its textures");
    mFile->BeginLoading(&HudTextureLoader::Loaded, this);
    mState = kLoading;
    mType = type;
}

void HudTextureLoader::Loaded(void* self) {
    auto* loader = static_cast<HudTextureLoader*>(self);
    // This state is what lets AreTexturesReady succeed, so until the load completes
    // ComputeVisibleMask keeps the widgets hidden.
    loader->mState = kLoaded;
    cFEng::MarkAllObjectsDirtyIfCreated();
    HudServicesService::Get().SetSoundPauseReason(false, kTextureSoundPause, "HUDLoaded");
}

void HudTextureLoader::Unload() {
    // Both packs are waited for, whichever was loaded, so neither is still streaming when its
    // contents are unloaded. The kUnloading state makes AreTexturesReady fail in the meantime.
    render::eWaitForStreamingTexturePack(kRacePack);
    render::eWaitForStreamingTexturePack(kSplitPack);
    mState = kUnloading;
    cFEng::MarkAllObjectsDirtyIfCreated();
    render::eUnloadStreamingTexturePackContents(kRacePack);
    render::eUnloadStreamingTexturePackContents(kSplitPack);
    UnloadResourceFile(mFile);
    mFile = nullptr;
    mState = kNone;
}

// --- the HUD

void* FEngHud::operator new(std::size_t size) noexcept {
    // The operator is noexcept, so if the pool returns null the new expression yields null and the
    // constructor does not run.
    return MallocInPool(int(size), 0, "FEngHUD");
}

void FEngHud::operator delete(void* block) noexcept {
    FreeInPool(block, 0, "FEngHUD");
}

FEngHud::FEngHud(int type, const char* packageName, IPlayer* player, int playerNumber)
    : UCOM::Object(20), IHud(this), ICountdown(this), mType(type), mPlayer(player),
      mPlayerNumber(playerNumber), mActions(std::make_unique<ActionQueue>(1, 0, "FEngHud", false)),
      mPackageName(packageName) {
    // Both handlers call back into this object, so the destructor must unsubscribe them.
    mShowSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<FEngHud, &FEngHud::HearShowHud>(this, Hermes::MShowHUD::kKind),
        Hermes::Ports::kFrontend);
    mHideSubscription = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<FEngHud, &FEngHud::HearHideHud>(this, Hermes::MHideHUD::kKind),
        Hermes::Ports::kFrontend);
    // Types 4 and 6 belong to the second split-screen player, whose pack is loaded by the first
    // player's HUD.
    if (type != 4 && type != 6) HudTextureLoader::Get().Load(type);
    if (const HudTypeInfo* info = FindHudType(type)) {
        mBundle = CreateResourceFile(info->bundle, 3, 0, 0, 0);
        if (mBundle != nullptr) {
            mBundle->SetAllocationParams(kBundleFlags, info->bundle);
            mBundle->ReportFailureAs("the race runs without its HUD");
            mBundleLoading = mBundle->BeginLoading(&FEngHud::BundleLoaded, this);
        }
    }
    const GRaceStatus* race = GRaceStatus::Get();
    // Without an active race the HUD starts in its pre-race state, with the reduced slot set of
    // ComputeRaceMask, until StartRace ends it.
    mPreRace = race == nullptr || !race->IsRaceActive();
    int bestLine = 0;
    if (DalRead(5045, mPlayerNumber, bestLine))
        ScreenDataAccess().SetInt(5045, bestLine, mPlayerNumber, -1, -1);
}

FEngHud::~FEngHud() {
    // Clearing the flag makes Update and ResetWidgets return early, and unsubscribing stops the
    // messages. The render thread must then be idle before the widgets are deleted. The package is
    // unloaded ahead of the textures and the bundle.
    mWidgetsCreated = false;
    Hermes::Handler::Unsubscribe(mShowSubscription);
    Hermes::Handler::Unsubscribe(mHideSubscription);
    HudServicesService::Get().WaitForRenderThread();
    DeleteWidgets();
    if (cFEng* feng = cFEng::Get(); feng != nullptr && feng->IsPackageLoaded(mPackageName))
        feng->UnloadPackage(mPackageName);
    // The same type test as in the constructor, so a second player's HUD does not unload the
    // shared pack.
    if (mType != 4 && mType != 6) HudTextureLoader::Get().Unload();
    UnloadResourceFile(mBundle);
    mBundle = nullptr;
    cFEng::MarkAllObjectsDirtyIfCreated();
    mActions.reset();
}

void FEngHud::BundleLoaded(void* self) {
    static_cast<FEngHud*>(self)->OnBundleLoaded();
}

void FEngHud::OnBundleLoaded() {
    // Set before the widgets exist because ResetWidgets, called below, returns at once while it is
    // false.
    mWidgetsCreated = true;
    mBundleLoading = false;
    if (RaceWithParameters() == nullptr) return;
    if (cFEng* feng = cFEng::Get()) feng->PushPackageWithPriority(mPackageName, kPackagePriority, 0);
    // The objects can be looked up by name only after the package has been pushed.
    mMainGroup = FEngFindObject(mPackageName, FEHashUpper("MAIN_GROUP"));
    mMirrorFader = FEngFindObject(mPackageName, FEHashUpper("MIRROR_FADER"));
    std::fill(std::begin(mWidgets), std::end(mWidgets), nullptr);
    CreateWidgets();
    // A widget toggled on by the first call is toggled off by the second, and mVisibleMask ends at
    // 0. Nothing shows until Update applies the mask it computes.
    ApplyVisibleMask(kAllWidgets);
    ApplyVisibleMask(0);
    ResetWidgets(mPlayer);
    EnableInput();
    mBaseMask = kAllWidgets;
    Hermes::MNotifyHudLoaded loaded;
    loaded.Post(Hermes::Ports::kGameplay);
    ISimable* simable = mPlayer != nullptr ? mPlayer->GetSimable() : nullptr;
    GRacerInfo* racer =
        simable != nullptr ? RaceWithParameters()->GetRacerInfo(simable->GetInstanceHandle()) : nullptr;
    // With finish reason 2 set, the HUD hides itself by message. The post goes to the port
    // HearHideHud subscribes to, and SettingsIndex limits it to this player's HUD.
    if (racer != nullptr && racer->TestFinishReason(2)) {
        Hermes::MHideHUD hide;
        hide.ShowFlashers = 1;
        hide.SettingsIndex = mPlayerNumber;
        hide.Post(Hermes::Ports::kFrontend);
    }
}

void FEngHud::CreateWidgets() {
    const char* p = mPackageName;
    const int n = mPlayerNumber;
    using namespace HudSlots;
    // HudWidgetLabel decides whether a slot gets a widget: a null label leaves it empty, so code
    // using mWidgets must test for null. The label also goes to the widget's operator new.
    auto make = [&](int slot, auto create) {
        if (const char* label = HudWidgetLabel(slot)) mWidgets[slot] = create(label);
    };
    make(kCountdown, [&](const char* l) -> HudElement* { return new (l) Countdown(p, n); });
    make(kSplitTime, [&](const char* l) -> HudElement* { return new (l) SplitTime(p, n); });
    make(kNitrous, [&](const char* l) -> HudElement* { return new (l) NitrousGauge(p, n); });
    make(kBoost, [&](const char* l) -> HudElement* { return new (l) BoostGauge(p, n); });
    make(kGenericMessage, [&](const char* l) -> HudElement* { return new (l) GenericMessage(p, n, this); });
    make(kRaceInformation, [&](const char* l) -> HudElement* { return new (l) RaceInformation(p, n); });
    make(kDriftScores, [&](const char* l) -> HudElement* { return new (l) DriftScores(p, n, this); });
    make(kLeaderBoard, [&](const char* l) -> HudElement* { return new (l) LeaderBoard(p, n); });
    make(kLeaderBoard4Up, [&](const char* l) -> HudElement* { return new (l) LeaderBoard4Up(p, n); });
    make(kFadeToBlack, [&](const char* l) -> HudElement* { return new (l) FeFadeToBlack(p, n, this); });
    make(kRaceOverMessage, [&](const char* l) -> HudElement* { return new (l) RaceOverMessage(p, n, this); });
    make(kWrongWay, [&](const char* l) -> HudElement* { return new (l) WrongWIndi(p, n); });
    make(kTimeExtension, [&](const char* l) -> HudElement* { return new (l) TimeExtension(p, n, this); });
    make(kRevolutionWheel, [&](const char* l) -> HudElement* { return new (l) RevolutionWheel(p, n); });
    make(kSectorDisplay, [&](const char* l) -> HudElement* { return new (l) SectorDisplay(p, n); });
    make(kGameplayDebug, [&](const char* l) -> HudElement* { return new (l) GameplayDebug(p, n); });
    make(kPositionIndicator, [&](const char* l) -> HudElement* { return new (l) PositionIndicator(p, n); });
    make(kDragStats, [&](const char* l) -> HudElement* { return new (l) DragStats(p, n); });
    make(kTurnIndicator, [&](const char* l) -> HudElement* { return new (l) TurnIndicator(p, n, this); });
    make(kDragStagingMeter, [&](const char* l) -> HudElement* { return new (l) DragStagingMeter(p, n); });
    make(kTachometer, [&](const char* l) -> HudElement* { return new (l) DigitalTachometer(p, n); });
    make(kLapTime, [&](const char* l) -> HudElement* { return new (l) LapTime(p, n); });
    if (mType != 4 && mType != 6)
        make(kMinimap, [&](const char* l) -> HudElement* { return new (l) Minimap(p, n); });
}

void FEngHud::DeleteWidgets() {
    for (HudElement*& widget : mWidgets) {
        delete widget;
        widget = nullptr;
    }
}

int FEngHud::DalInt(int id, int a) const {
    int v = 0;
    DalRead(id, a, v);
    return v;
}

// Reads 3010 and 2001 take this number, while the per-player options take mPlayerNumber.
int FEngHud::SettingsNumber() const {
    return mPlayer != nullptr ? mPlayer->GetSettingsIndex() : -1;
}

int FEngHud::RaceKind() const {
    GRaceStatus* race = RaceWithParameters();
    return race != nullptr ? RaceTypeToRaceKind(race->GetRaceParameters()->GetRaceType()) : 0;
}

void FEngHud::Release() {
    delete this;
}

void FEngHud::HideAll() {
    // The other masks stay as they are, so the next Update can show the widgets again.
    ApplyVisibleMask(0);
}

void FEngHud::SetDeactivated(bool deactivated) {
    cFEng* feng = cFEng::Get();
    if (feng == nullptr) return;
    feng->QueuePackageMessage(deactivated ? kDeactivate : kActivate, mPackageName, nullptr);
    feng->QueuePackageMessage(FEHashUpper(deactivated ? "DEACTIVATE" : "ACTIVATE"), mPackageName, nullptr);
}

void FEngHud::FadeHud(bool in) {
    const uint32_t script = FEHashUpper(in ? "FADEIN" : "FADEOUT");
    // A script that is already current is not set again, so repeated calls do not restart the
    // fade.
    if (!FEngIsScriptCurrent(mMainGroup, script)) FEngSetScript(mMainGroup, script, true);
    if (!FEngIsScriptCurrent(mMirrorFader, script)) FEngSetScript(mMirrorFader, script, true);
}

bool FEngHud::AreTexturesReady() const {
    const HudTextureLoader& loader = HudTextureLoader::Get();
    if (loader.GetState() != HudTextureLoader::kLoaded) return false;
    // The second player's HUD never calls Load, so it checks for the first player's type: type 4
    // is ready when 3 is loaded, and type 6 when 5 is.
    const int wanted = mType == 4 ? 3 : mType == 6 ? 5 : mType;
    return loader.GetLoadedType() == wanted;
}

void FEngHud::EnableInput() {
    if (!mActions->IsEnabled()) {
        mActions->SetDevice(mPlayer != nullptr ? mPlayer->GetControllerPort() : -1);
        mActions->SetEnabled(true);
    }
    // The flush happens even if input was already enabled, so earlier presses are dropped on each
    // call.
    mActions->Flush();
}

void FEngHud::DisableInput() {
    if (!mActions->IsEnabled()) return;
    mActions->SetEnabled(false);
    mActions->Flush();
}

void FEngHud::ResetWidgets(IPlayer* player) {
    if (mBundle == nullptr || !mWidgetsCreated) return;
    const int eventType = DalInt(3013, -1);
    for (HudElement* widget : mWidgets)
        if (widget != nullptr) widget->Reset(player, eventType);
    ComputeRaceMask();
    // The options are read into mOptionMask here, and Update uses the stored mask, so Update alone
    // does not pick up a changed option.
    ComputeOptionMask();
    Hermes::MNotifyHudLoaded loaded;
    loaded.Post(Hermes::Ports::kGameplay);
}

float FEngHud::GetMirrorOpacity() const {
    return mMirrorFader != nullptr ? float(FEngGetColor(mMirrorFader).a) / 255.0f : 0.0f;
}

void FEngHud::SetDebugLine(int index, const char* text) {
    if (auto* debug = static_cast<GameplayDebug*>(mWidgets[HudSlots::kGameplayDebug]))
        debug->SetLine(index, text);
}

void FEngHud::StartRace() {
    const int kind = RaceKind();
    // Drag races, kinds 6 and 7, have their own start sound.
    FEUISoundService::Get().PlayUISound(kind == 6 || kind == 7 ? 93 : 83);
    FEngSetScript(FEngFindObject(mPackageName, FEHashUpper("GO_GROUP")), FEHashUpper("SHOW"), true);
    // Must be cleared before the mask is computed, or the reduced pre-race set would stay in
    // force.
    mPreRace = false;
    ComputeRaceMask();
}

void FEngHud::Start(bool silent) {
    if (auto* countdown = static_cast<Countdown*>(mWidgets[HudSlots::kCountdown])) countdown->Start(silent);
}

bool FEngHud::IsRunning() const {
    const auto* countdown = static_cast<const Countdown*>(mWidgets[HudSlots::kCountdown]);
    return countdown != nullptr && countdown->IsRunning();
}

float FEngHud::GetSecondsLeft() const {
    const auto* countdown = static_cast<const Countdown*>(mWidgets[HudSlots::kCountdown]);
    return countdown != nullptr ? countdown->GetSecondsLeft() : 0.0f;
}

void FEngHud::HearShowHud(const Hermes::Message&) {
    // A show message applies to every HUD that hears it, whereas a hide message affects only the
    // HUD whose number it names.
    mHiddenByMessage = false;
    ComputeRaceMask();
}

void FEngHud::HearHideHud(const Hermes::Message& message) {
    const auto& hide = static_cast<const Hermes::MHideHUD&>(message);
    if (hide.SettingsIndex != mPlayerNumber) return;
    mHiddenByMessage = true;
    mKeepGenericMessage = hide.ShowFlashers != 0;
    ComputeRaceMask();
}

// --- masks

void FEngHud::ComputeOptionMask() {
    // Starts with every slot allowed and removes those whose option reads 0. If 5025 is 0, for
    // example, slots 0, 9 and 10 go together.
    mOptionMask = kAllWidgets;
    const struct {
        int id;
        uint64_t bits;
    } kOptions[] = {{2032, Bit(16)}, {5025, Bit(0) | Bit(9) | Bit(10)},
                    {5031, Bit(2)},  {5029, Bit(14) | Bit(15)},
                    {5032, Bit(7)},  {5039, Bit(4)}};
    for (const auto& o : kOptions)
        if (DalInt(o.id, mPlayerNumber) == 0) mOptionMask &= ~o.bits;
}

void FEngHud::ComputeRaceMask() {
    const int racers = DalInt(3010, SettingsNumber());
    const bool staging = DalInt(2035, mPlayerNumber) != 0;
    const uint64_t leaderboard = racers <= 4 ? Bit(3) : Bit(2);
    uint64_t mask = 0;
    int mode = 0;
    const bool modeHandled = DalRead(3057, -1, mode);
    // Staging outranks the mode, and the mode outranks a race started directly at boot. If none
    // applies, the mask stays 0 and the HUD shows nothing.
    if (staging) {
        mask = Bit(12) | Bit(14) | Bit(22);
    } else if (modeHandled) {
        switch (mode) {
        case 1: {
            const int type = DalInt(3013, -1);
            // Event types 20 to 22 use slot 7 in place of slot 4. With three racers and type 21
            // the mask is the base set plus slots 3 and 7.
            mask = kBaseSet | leaderboard | (type >= 20 && type <= 22 ? Bit(7) : Bit(4));
            break;
        }
        case 2:
            mask = kBaseSet | Bit(15);
            break;
        case 3:
            mask = (kBaseSet & ~Bit(11)) | Bit(20);
            break;
        default:
            mask = kBaseSet | leaderboard | Bit(4);
            break;
        }
    } else if (TheBootToRace.active) {
        mask = kBaseSet;
    }
    // These removals follow the choice above, so they apply to whichever set was picked, staging
    // included.
    if (DalInt(3050, -1) != 0) mask &= ~(Bit(2) | Bit(3) | Bit(19));
    if (DalInt(2030, -1) == 0) mask &= ~Bit(9);
    if (TheBootToRace.active && TheBootToRace.trackName[0] == '\0') mask &= ~Bit(11);
    if (DalInt(3035, -1) != 0) mask &= ~Bit(11);
    // A hide message or the pre-race state replaces the whole mask, whatever was chosen or removed
    // above. The hide message is tested first and so wins before the start as well.
    if (mHiddenByMessage)
        mask = mKeepGenericMessage ? Bit(12) : 0;
    else if (mPreRace && !staging)
        mask = Bit(0) | Bit(8) | Bit(9) | Bit(10) | (modeHandled && mode == 3 ? Bit(20) : 0);
    mRaceMask = mask;
}

uint64_t FEngHud::ComputeSituationMask() const {
    // The tests run in order of priority and the first match decides. A cinematic leaves slot 8 or
    // nothing, and a fading view leaves slot 17 alone, even if the game is also paused or a modal
    // is shown.
    HudServices& services = HudServicesService::Get();
    if (services.IsCinematicRunning()) return services.CinematicHidesHud() ? 0 : Bit(8);
    const int view = mPlayer != nullptr ? std::max(mPlayer->GetViewIndex(), 0) : 0;
    if (services.IsFadeMover(view)) return Bit(17);
    int value = 0;
    // An unanswered read is ignored here; it takes an answered 0 to hide the HUD.
    if (DalRead(1108, mPlayerNumber, value) && value == 0) return 0;
    if (IsPauseRequested()) return 0;
    if (cFEng* feng = cFEng::Get(); feng != nullptr && feng->IsModalShown()) return 0;
    const GameFlowState state = GetGameFlowState();
    if (state == kGameFlowState_LoadingRegion || state == kGameFlowState_LoadingTrack) return 0;
    return kAllWidgets;
}

uint64_t FEngHud::ComputeVisibleMask() const {
    if (!AreTexturesReady()) return 0;
    // After a widescreen change the HUD is hidden for one Update. That same Update then applies
    // the new mode, so the next one finds the two equal and can show the widgets.
    if ((DalInt(kWidescreenOptionId, -1) != 0) != mWideScreenApplied) return 0;
    const uint64_t situation = ComputeSituationMask();
    uint64_t frame = kAllWidgets;
    if (!DebugSwitch) frame &= ~Bit(HudSlots::kGameplayDebug);
    if (DalInt(2013, mPlayerNumber) == 0) frame &= ~Bit(HudSlots::kNitrous);
    if (DalInt(2014, mPlayerNumber) == 0) frame &= ~Bit(HudSlots::kBoost);
    // A slot needs its bit in all five masks, so any one of them can hide a widget but none can
    // force it to show.
    return mBaseMask & mOptionMask & mRaceMask & frame & situation;
}

void FEngHud::ApplyVisibleMask(uint64_t mask) {
    if (mask == mVisibleMask) return;
    // The exclusive-or marks the slots that changed: going from slots 0 and 8 to slots 8 and 11
    // toggles 0 and 11 and leaves 8 alone. ToggleShown flips the state, so mVisibleMask must match
    // what the widgets really show; toggling one elsewhere would leave it inverted.
    for (int slot = 0; slot < HudSlots::kCount; ++slot)
        if (mWidgets[slot] != nullptr && ((mask ^ mVisibleMask) & Bit(slot)) != 0)
            mWidgets[slot]->ToggleShown();
    mVisibleMask = mask;
    // Drops input queued under the old mask, so a press made while the HUD was hidden does not act
    // when it returns.
    mActions->Flush();
}

void FEngHud::ScaleMainGroup() {
    if (mMainGroup == nullptr) return;
    HudServices& services = HudServicesService::Get();
    const int view = mPlayer != nullptr ? mPlayer->GetViewIndex() : -1;
    // View shake comes first and counts only at normal time scale or faster: a magnitude of 0.5
    // gives a scale of 1 + 0.5 * 0.2 = 1.1. If it is 0, the camera offset is used from speed 45
    // up, where 0.5 gives 1.025. With neither, the scale is set back to 1.
    float shake = 0.0f;
    if (Sim::GetTimeScale() >= 1.0f && services.GetViewShakeMagnitude(view < 0 ? 0 : view, &shake))
        shake *= 0.2f;
    else
        shake = 0.0f;
    if (shake == 0.0f) {
        float speed = 0.0f;
        float offset = 0.0f;
        if (ScreenDataAccess().GetFloat(2001, &speed, SettingsNumber(), -1, -1) && speed >= 45.0f &&
            view >= 0 && services.GetCameraOffsetMagnitude(view, &offset))
            shake = offset * 0.05f;
    }
    const float scale = 1.0f + shake;
    FEngSetSize(mMainGroup, scale, scale);
}

void FEngHud::HandleInput() {
    const PlayerSettings* settings = mPlayer != nullptr ? mPlayer->GetSettings() : nullptr;
    if (settings != nullptr) {
        // The player's input device is the input system's device object.
        const auto* device = static_cast<const InputDevice*>(mPlayer->GetInputDevice());
        const bool connected = device != nullptr && device->IsConnected();
        mActions->SetDevice(mPlayer->GetControllerPort());
        mActions->SetConfig(TheDALHumanDriverData().GetControlConfigKey(*settings, 0, connected), "FEngHud");
    } else {
        mActions->SetDevice(-1);
        mActions->SetConfig(0, "FEngHud");
    }
    if (!mActions->IsEmpty() && mVisibleMask != 0) {
        // One action at most is acted on per call; the loop at the end discards the rest.
        const QueuedAction* action = mActions->GetAction();
        switch (action != nullptr ? action->id : 0) {
        case HUDACTION_PAUSEREQUEST:
            // The block on pausing counts only online; offline the request is always queued.
            if (!(IsOnline() && HudServicesService::Get().IsRacePauseBlocked()))
                Queue<EPause>(mPlayerNumber, false);
            break;
        case HUDACTION_ENGAGE_EVENT:
            Queue<ESelectEngagableTrigger>();
            break;
        case HUDACTION_VOIPACTIVATION:
            Queue<EVoipActivated>(mPlayerNumber);
            break;
        case HUDACTION_VOIPDEACTIVATION:
            Queue<EVoipDeactivated>(mPlayerNumber);
            break;
        case HUDACTION_TOGGLE_LEADERBOARD:
            DalFlip(5043, mPlayerNumber);
            break;
        case HUDACTION_TOGGLE_MINIMAP: {
            DalFlip(5054, mPlayerNumber);
            // The option is read again after the flip, so the zoom follows the value actually
            // stored.
            if (auto* minimap = static_cast<Minimap*>(mWidgets[HudSlots::kMinimap]))
                minimap->Zoom(DalInt(5054, mPlayerNumber) != 0);
            break;
        }
        case HUDACTION_TOGGLE_BESTLINE:
            DalFlip(5045, mPlayerNumber);
            break;
        case HUDACTION_TOGGLE_ARROWS:
            DalFlip(5046, mPlayerNumber);
            break;
        default:
            break;
        }
    }
    // The rest is dropped without resetting the bindings' last values: a
    // reset every frame would hide every press (a press is a change from a
    // value seen the frame before).
    while (!mActions->IsEmpty())
        mActions->PopAction();
}

void FEngHud::Update(IPlayer* player) {
    if (mBundle == nullptr || mBundleLoading || !mWidgetsCreated) return;
    ApplyVisibleMask(ComputeVisibleMask());
    const bool wide = DalInt(kWidescreenOptionId, -1) != 0;
    if (wide != mWideScreenApplied) {
        mWideScreenApplied = wide;
        if (cFEng* feng = cFEng::Get())
            feng->QueuePackageMessage(FEHashUpper(wide ? "WIDESCREEN_MODE" : "NORMAL_MODE"), mPackageName,
                                      nullptr);
    }
    if (mVisibleMask != 0) {
        ScaleMainGroup();
        for (HudElement* widget : mWidgets)
            if (widget != nullptr && widget->IsShown()) widget->Update(player);
        HandleInput();
    } else if (IsOnline()) {
        // Online the countdown is still updated while the HUD is hidden. Offline, a hidden HUD
        // updates no widgets, and in neither case is input handled.
        if (HudElement* countdown = mWidgets[HudSlots::kCountdown]) countdown->Update(player);
    }
}

FEngHud* CreateHud(int type, IPlayer* player, int playerNumber) {
    const HudTypeInfo* info = FindHudType(type);
    // The package name points into kTypes, so it outlives the HUD it is given to.
    return info != nullptr ? new FEngHud(type, info->package, player, playerNumber) : nullptr;
}

// --- the HUD list

void HideAllHuds() {
    for (IHud* hud : IHud::List)
        hud->HideAll();
}

bool AreAllHudTexturesReady() {
    for (IHud* hud : IHud::List)
        if (!hud->AreTexturesReady()) return false;
    // With no HUD in the list the answer is true, so callers do not wait for textures nobody asked
    // for.
    return true;
}

void EnableAllHudInput() {
    for (IHud* hud : IHud::List)
        hud->EnableInput();
}

bool HudAllowsPause() {
    // Only the first local player is asked. If that player has a HUD owner, a running fade or
    // countdown forbids pausing. Without one, pausing is allowed in the hub state or while the
    // pause package is loaded.
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    if (player == nullptr) return false;
    const UCOM::Object* owner = player->GetHudOwner();
    if (owner != nullptr) {
        const IFadeToBlack* fade = owner->QueryInterface<IFadeToBlack>();
        if (fade != nullptr && fade->IsFading()) return false;
        const IHud* hud = owner->QueryInterface<IHud>();
        const ICountdown* countdown = owner->QueryInterface<ICountdown>();
        if (hud != nullptr && hud->AreWidgetsCreated() && countdown != nullptr && countdown->IsRunning())
            return false;
        return true;
    }
    FEManager* root = FEManager::Get();
    if (root != nullptr && root->IsInStateOfType(FEStateType_Hub)) return true;
    cFEng* feng = cFEng::Get();
    return feng != nullptr && feng->IsPackageLoaded("X360_Pause.fng");
}

// --- wiring

namespace {

// The local players' HUDs made and told apart for the local player.
class FrontEndPlayerHuds final : public PlayerHudMaker {
public:
    int WantedHudType(IPlayer& player) override {
        GRaceStatus* race = RaceWithParameters();
        if (race == nullptr) return 0;
        const int kind = RaceTypeToRaceKind(race->GetRaceParameters()->GetRaceType());
        // Despite its name, this is the number of local players; the player's own place in the
        // list is found by the loop below.
        const int index = int(IPlayer::Count(PLAYER_LOCAL));
        int number = 0;
        for (unsigned i = 0; i < IPlayer::Count(PLAYER_LOCAL); ++i)
            if (IPlayer::Get(PLAYER_LOCAL, i) == &player) number = int(i);
        return ChooseHudType(index, kind, number);
    }
    UCOM::Object* CreateHud(IPlayer& player, int type) override {
        int number = 0;
        for (unsigned i = 0; i < IPlayer::Count(PLAYER_LOCAL); ++i)
            if (IPlayer::Get(PLAYER_LOCAL, i) == &player) number = int(i);
        return ::CreateHud(type, &player, number);
    }
    int HudType(const UCOM::Object* hud) override {
        const IHud* h = hud != nullptr ? hud->QueryInterface<IHud>() : nullptr;
        // A null object or one without IHud counts as type 0, the value WantedHudType uses for no
        // HUD.
        return h != nullptr ? h->GetHudType() : 0;
    }
    void DeleteHud(UCOM::Object* hud) override {
        // Release deletes the object, so the caller must not use the pointer afterwards.
        if (IHud* h = hud != nullptr ? hud->QueryInterface<IHud>() : nullptr) h->Release();
    }
};

// The engine wrapper's game link with the HUDs hidden through this HUD.
class HudGameLink final : public FEGameLink {
public:
    // Passes each call on to the wrapped link, except HideHuds, which acts on the HUD list. The
    // link is held by reference, so it must outlive this one.
    explicit HudGameLink(FEGameLink& next) : mNext(next) {}
    int CurrentPlayer() override { return mNext.CurrentPlayer(); }
    int PlayerPort(int player) override { return mNext.PlayerPort(player); }
    uint32_t FrontEndPadBits(uint32_t port) override { return mNext.FrontEndPadBits(port); }
    void ClearFrontEndActions() override { mNext.ClearFrontEndActions(); }
    void RootHandleEvent(int event) override { mNext.RootHandleEvent(event); }
    bool DiscErrorShown() override { return mNext.DiscErrorShown(); }
    uint32_t SoloPackageHash() override { return mNext.SoloPackageHash(); }
    bool AlternativeControls() override { return mNext.AlternativeControls(); }
    void HideHuds() override { HideAllHuds(); }
    void PauseCinematic(bool pause) override { mNext.PauseCinematic(pause); }
    bool RaceStatusExists() override { return mNext.RaceStatusExists(); }

private:
    FEGameLink& mNext;
};

FrameHook gFrontEndStep = nullptr;

void UpdateHuds(const FrameContext& frame) {
    // The hook that held this step before runs first, so the HUDs update after it.
    if (gFrontEndStep != nullptr) gFrontEndStep(frame);
    for (unsigned i = 0; i < IHud::Count(); ++i)
        if (auto* hud = dynamic_cast<FEngHud*>(IHud::Get(i))) hud->Update(hud->GetPlayer());
}

} // namespace

PlayerHudMaker& FrontEndHudMaker() {
    static FrontEndPlayerHuds huds;
    return huds;
}

void InstallHud() {
    PlayerHudMakerService::Install(&FrontEndHudMaker());
    // As a static, the link wraps whichever link was installed at the first call. A second
    // InstallHud reuses it, so the link never wraps itself.
    static HudGameLink link(FEGameLinkService::Get());
    FEGameLinkService::Install(&link);
    const FrameHook previous = SetFrameHook(FrameStep::FrontEnd, &UpdateHuds);
    // If UpdateHuds were already the hook, storing it here would make it call itself without end.
    if (previous != &UpdateHuds) gFrontEndStep = previous;
    // EnableInput flushes the queue, so presses made while the track was loading do not reach the
    // race.
    TheGameFlowManager().AddHook(GameFlowHook::TrackLoaded, "HUD input", [](void*) { EnableAllHudInput(); });
    InstallHudEventActions();
    NISFlasherPages::Install();
}
