/*
 * Fills and switches the package objects that describe the selected hub. Fill() takes a hub and
 * its flags, writes the texts, race slots, record and kind labels, then runs Details() for the
 * selected race and ApplyLayout() for the group to show; later SetMode() redoes the layout and
 * SelectRace() the race details. The hub pointer is borrowed from the caller's tier list, so
 * Fill(nullptr, 0) has to run before that list goes away. The online record is the asynchronous
 * part: FillTopFriend() starts a request the panel owns, and the answer is checked against the hub
 * shown when it arrives.
 */
#include "frontend/screens/career/FEMapInfoPanel.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/dal/DALOnlineStats.h"
#include "frontend/screens/career/FEHubFlow.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/common/FEShellServices.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace FEMapHubFlags;

namespace {

// Objects of the panel, by their name hashes.
constexpr uint32_t kModeText = 0xEE1BD927u, kListModeLabel = 0xBC666AE6u, kBoxModeLabel = 0x9E800967u;
// ApplyLayout() shows at most one of these three groups and hides the others.
constexpr uint32_t kLayoutPlain = 0x356E9C6Au, kLayoutSupplied = 0x63969463u, kLayoutLocked = 0xE7F68E6Au;
constexpr uint32_t kChallengeMark = 0x88B24E96u, kChallengeHidden = 0xEA82CB2Du;
constexpr uint32_t kRaceDayName = 0x8D9D88E3u, kRaceDayKind = 0xA8BFF234u;
constexpr uint32_t kLockedLines[2] = {0x99639C72u, 0xC046B71Bu}, kOpenLines[2] = {0x39C586BAu, 0x2CAD4163u};
constexpr uint32_t kGarageName = 0xF53A1C67u, kHubGroup = 0xADD92463u, kPointerGroup = 0xE88B4C52u;
constexpr uint32_t kPreviewTexts[2] = {0xC99562B5u, 0x292792F3u};
// In each pair index 0 takes the title and index 1 the subtitle. Fill() writes the pair that
// belongs to the layout group of the hub's kind; the garage uses kOpenTexts[1] alone.
constexpr uint32_t kSuppliedTexts[2] = {0x54782A98u, 0xCE6573F6u}, kOpenTexts[2] = {0x482D68B1u, 0x4407A76Fu},
                   kLockedTexts[2] = {0x092A6562u, 0x648F4BA0u};
// Two places that show the same record. While the online request waits, only index 0 is
// overwritten.
constexpr uint32_t kRecordValues[2] = {0x30A0F138u, 0x566BF78Cu}, kRecordNames[2] = {0xA05CD9FCu, 0x566BF78Au};
constexpr uint32_t kSplitScreenRecord = 0xF5B386C6u;
constexpr uint32_t kRaceName = 0xECB3BFC0u, kRaceLine = 0x072353F8u;
constexpr uint32_t kStatusTexts[4] = {0x66538A30u, 0x495EE2A0u, 0x495EE2A1u, 0x495EE2A2u};
constexpr uint32_t kStatusDominated = 0x28A34713u, kStatusWon = 0x3343C112u, kStatusOpen = 0x4966610Du,
                   kStatusLocked = 0xEC4F3284u;
// Details() sends all of these back to "INIT" before it shows a race, so nothing of the race shown
// before is left running.
constexpr uint32_t kResetObjects[] = {0x823AB8DDu, 0x1CA27318u, 0x3FC18335u, 0x3FC18336u, 0xFBCC708Du, 0xCF0BA588u,
                                      0xFBCC708Fu, 0xCF0BA58Au, 0xFBCC708Eu, 0xCF0BA589u, 0x3FC18337u, 0x3FC18338u,
                                      0x3FC1833Au, 0x37F1EA05u, 0x3FC1833Cu, 0x3FC1833Du};
// The arguments differ: the first format takes distance and unit, the other two take the lap count
// before them. Details() has to pass them in that order.
constexpr uint32_t kLineShort = 0x8FF0681Du, kLineOwnLaps = 0xCB807C71u, kLineLaps = 0x2B1D728Cu;
// Kind texts.
constexpr uint32_t kKindShown[2] = {0x694A7F6Au, 0x46BD7263u}, kCarsShown[2] = {0x3BB84D33u, 0xBE006C8Au};
constexpr uint32_t kKindFirst = 0x4D329226u, kKindSecond = 0xC43E719Eu;
constexpr uint32_t kFirstCar[2] = {0x8ACE270Au, 0x8ACE270Cu}, kSecondCar[2] = {0x8ACE270Du, 0x8ACE2709u};
constexpr uint32_t kCareerFirst = 0x3034747Fu, kCareerSecond = 0xE97F5CFCu, kChallengeFirst = 0xD5B32AA4u;
constexpr uint32_t kPresetSecond = 0xCAE2A442u, kPresetKind = 0x8626B6E2u;
constexpr uint32_t kOnePlayer = 0x29D67E79u, kSplitScreen = 0xD7A787A5u, kMultiplayer = 0xD7A786DCu;
constexpr uint32_t kChallengeDay = 0xD245F1F7u, kPlainDay = 0x4C231475u;
// The hub's race kinds (one player, split screen, multiplayer).
constexpr uint32_t kKindOnePlayer = 0x0200u, kKindSplit = 0x0400u, kKindMultiplayer = 0x0800u;
// Setting ids for FEScreenInt(). A units value of 1 sets the flag given to FEMapRaceDistance(); a
// wide-screen value other than 0 selects kWidePanelX.
constexpr int kDalUnits = 5052, kDalWideScreen = 5065;
// What opens a locked career hub: the previous tier's two rows, or the
// tier's ten steps.
constexpr uint32_t kTenStepGroup = 0xF70439EBu, kRowGroups[2] = {0xECCA2ED5u, 0x982B1D98u};
constexpr uint32_t kRowTexts[2] = {0x420872B6u, 0x34558E99u}, kTenStepText = 0xD7898A9Cu;
constexpr uint32_t kProgressFormat = 0x483F6065u;

// The online top friend: the waiting and the answered records, the
// player's and the holder's value and name, the rows reset on an answer
// from someone else.
constexpr uint32_t kFriendWaiting = 0x2626673Du, kFriendAnswered = 0xFE43CA46u;
constexpr uint32_t kHolderValue = 0x566BF78Bu, kHolderName = 0x566BF789u;
// The same four objects are also in kResetObjects, so a change of race resets them as well.
constexpr uint32_t kFriendRowsReset[4] = {0x3FC1833Au, 0x37F1EA05u, 0x3FC1833Cu, 0x3FC1833Du};

// Gives an empty string for a missing text, so the result can go straight into a format call.
const char* Localized(uint32_t hash) {
    const char* text = GetLocalizedString(hash);
    return text != nullptr ? text : "";
}

} // namespace

// The package name is kept as a pointer and must outlive the panel. The wide-screen setting is
// read once here, so a later change does not move this panel. SetMode(0) runs the hide scripts,
// which the member's initial 0 alone would not do.
FEMapInfoPanel::FEMapInfoPanel(const char* package)
    : mPackage(package), mWideScreen(FEScreenInt(kDalWideScreen, -1, 0) != 0),
      mPreview(FEngFindObject(package, kPreviewImage)) {
    SetMode(0);
}

// hubX takes part only in the check for finite input; the panel's x comes from the two constants
// and only the pointer follows hubY. A position that is not finite leaves everything where it was.
void FEMapInfoPanel::Place(float hubX, float hubY, float zoom) const {
    if (!std::isfinite(hubX) || !std::isfinite(hubY)) return;
    if (FEObject* panel = Object(FEHashUpper("INFO_PANEL_GROUP")))
        FEngSetObjectCenter(panel, mWideScreen ? kWidePanelX : kPanelX, kPanelY);
    if (FEObject* pointer = Object(FEHashUpper("INFOBOX_POINTER")))
        FEngSetObjectCenter(pointer, FEngGetCenterX(pointer), hubY);
    // The group is scaled by the inverse of the zoom, so zoom 2 gives 0.5. The test for a positive
    // zoom keeps the division from running on 0.
    if (FEObject* group = Object(kPointerGroup); group != nullptr && zoom > 0.0f && std::isfinite(zoom)) {
        FEngSetWidthScale(group, 1.0f / zoom);
        FEngSetHeightScale(group, 1.0f / zoom);
    }
}

FEMapInfoPanel::~FEMapInfoPanel() {
    // A request still out goes with its ranker (cancelled).
    mTopFriend.reset();
    // Pops only what this panel pushed, which keeps the shared sound stack balanced when the panel
    // goes away in mode 2.
    if (mSoundsPushed)
        if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
}

FEObject* FEMapInfoPanel::Object(uint32_t hash) const {
    return FEngFindObject(mPackage, hash);
}

// An object the package lacks is skipped, so callers name objects without checking for them first.
void FEMapInfoPanel::Script(uint32_t hash, const char* script) const {
    if (FEObject* o = Object(hash)) FEngSetScript(o, FEHashUpper(script), true);
}

// A null or empty text hides the object and leaves its old string in place; a later text
// overwrites the string before the object shows again.
void FEMapInfoPanel::ShowText(uint32_t hash, const char* text) const {
    FEObject* o = Object(hash);
    if (o == nullptr) return;
    const bool shown = text != nullptr && text[0] != '\0';
    if (shown) FEPrintfObject(o, "{0:s}", text);
    FEngSetVisible(o, shown);
}

void FEMapInfoPanel::SetMode(int mode) {
    // Anything outside 0 to 2 becomes mode 0, so 3 and -1 both hide the panel.
    mMode = mode < 0 || mode > 2 ? 0 : mode;
    FESoundSetStack* sounds = FESoundSetStack::Get();
    if (mMode == 2) {
        FEngSetLanguageHash(Object(kModeText), kListModeLabel);
        Script(FEHashUpper("INFO_PANEL_GROUP"), "SHOW");
        // The flag lets mode 2 be set twice in a row with one push, and the branch below pops just
        // once for it.
        if (!mSoundsPushed && sounds != nullptr) {
            sounds->Push(kPanelSounds);
            mSoundsPushed = true;
        }
    } else {
        FEngSetLanguageHash(Object(kModeText), kBoxModeLabel);
        Script(FEHashUpper("INFO_PANEL_GROUP"), "HIDE");
        if (mSoundsPushed && sounds != nullptr) sounds->Pop();
        mSoundsPushed = false;
    }
    ApplyLayout();
}

// Chooses one layout group from the hub's flags. Outside mode 1, or without a hub, `shown` stays
// 0, which matches no group, so the loop at the end hides all three. The order of the tests
// matters: challenge and race-day hubs are taken first, whether locked or not.
void FEMapInfoPanel::ApplyLayout() const {
    const uint32_t groups[3] = {kLayoutPlain, kLayoutSupplied, kLayoutLocked};
    uint32_t shown = 0;
    if (mMode == 1 && mHub != nullptr) {
        const uint32_t f = mFlags;
        const bool locked = (f & kLocked) != 0, showdown = (f & kShowdown) != 0;
        if ((f & (kChallenge | kPresetRaceDay | kRaceDay)) != 0) {
            shown = kLayoutSupplied;
            if ((f & (kRaceDay | kPresetRaceDay)) != 0) {
                // A preset race day shows its name and kind in any case; a hub with kRaceDay shows
                // them only while it is not locked.
                const bool filled = (f & kRaceDay) == 0 || !locked;
                FEngSetVisible(Object(kRaceDayName), filled);
                FEngSetVisible(Object(kRaceDayKind), filled);
            } else {
                Script(kChallengeMark, "SHOW");
            }
            Script(kChallengeHidden, "HIDE");
        } else if ((f & kAttribute) != 0 || (locked && (f & kGarage) == 0)) {
            // A locked showdown hub is treated like an open one: it gets the plain layout and the
            // open lines. The text choice in Fill() makes the same distinction and has to change
            // together with this one.
            shown = locked && !showdown ? kLayoutLocked : kLayoutPlain;
            Script(kChallengeMark, "HIDE");
            for (uint32_t line : locked && !showdown ? kLockedLines : kOpenLines)
                Script(line, "SHOW");
        } else {
            shown = kLayoutPlain;
            Script(kChallengeMark, "HIDE");
            for (uint32_t line : kOpenLines)
                Script(line, "HIDE");
        }
    }
    for (uint32_t g : groups)
        Script(g, g == shown ? "SHOW" : "HIDE");
}

// Capped at the eight slots the panel has: a hub with 10 events counts as 8, and indices past the
// cap are refused by SelectRace().
int FEMapInfoPanel::RaceCount() const {
    if (mHub == nullptr) return 0;
    return int(mHub->events.size() < size_t(kMaxRaces) ? mHub->events.size() : size_t(kMaxRaces));
}

// Stores the hub and flags first, because the helpers below read them from the members. Without a
// hub it clears the state and returns, leaving the objects as they last were; with mHub null the
// helpers that need a hub then do nothing. The selected race goes back to 0 on each call.
void FEMapInfoPanel::Fill(const MapHubEntry* hub, uint32_t flags, const MapTierEntry* tier,
                          const MapTierEntry* previous) {
    mHub = hub;
    mFlags = hub != nullptr ? flags : 0;
    mRace = 0;
    if (hub == nullptr) return;
    char pointer[32];
    // The pointer group has one script for each hub number: hub 7 runs "PREV_POS_07".
    std::snprintf(pointer, sizeof pointer, "PREV_POS_%02d", hub->number);
    // The garage has no preview, record or races to fill, so it gets its name and the layout and
    // leaves before the data commands run.
    if ((mFlags & kGarage) != 0) {
        FEObject* name = Object(kOpenTexts[1]);
        FEngSetLanguageHash(name, kGarageName);
        FEngSetVisible(name, true);
        Script(kHubGroup, "HIDE");
        Details();
        ApplyLayout();
        Script(kPointerGroup, pointer);
        return;
    }
    Script(kHubGroup, "SHOW");
    DALHubCommands::GetHubPreviewDisplay preview(hub->key);
    ScreenDataAccess().ExecuteCommand(&preview);
    // These point into the command object, which has to stay alive until the loop below has
    // written them.
    const char* texts[2] = {preview.mTitle, preview.mSubtitle};
    // Must agree with the group ApplyLayout() picks, or the title would be written into a group
    // that is hidden.
    const uint32_t* byKind = (mFlags & (kChallenge | kPresetRaceDay | kRaceDay)) != 0 ? kSuppliedTexts
                             : ((mFlags & kLocked) == 0 || (mFlags & kShowdown) != 0) ? kOpenTexts
                                                                                       : kLockedTexts;
    for (int i = 0; i < 2; ++i) {
        ShowText(kPreviewTexts[i], texts[i]);
        ShowText(byKind[i], texts[i]);
    }
    if (byKind == kLockedTexts) FillUnlockRows(tier, previous);
    FillRaceSlots();
    FillRecord();
    FillTopFriend();
    FillKindTexts();
    HighlightRace(-1, 0);
    Details();
    ApplyLayout();
    Script(kPointerGroup, pointer);
}

// For value 2 and maximum 5, objects 1 and 2 run "ACTIVE", 3 to 5 "INACTIVE" and 6 to 13 "HIDE".
// The maximum is clamped first because it is the upper bound for the value, and a negative bound
// would not be valid for std::clamp.
void FEMapInfoPanel::DrawRow(const char* format, int value, int maximum) const {
    maximum = std::clamp(maximum, 0, kRowObjects);
    value = std::clamp(value, 0, maximum);
    for (int n = 1; n <= kRowObjects; ++n)
        Script(FEHashNumbered(format, n), n <= value ? "ACTIVE" : n <= maximum ? "INACTIVE" : "HIDE");
}

// Shows either the previous tier's two rows or the tier's own ten steps, hiding the groups of the
// other kind. A tier with neither flag leaves the rows as they are.
void FEMapInfoPanel::FillUnlockRows(const MapTierEntry* tier, const MapTierEntry* previous) const {
    if (tier == nullptr) return;
    const char* format = Localized(kProgressFormat);
    if ((mFlags & kAttribute) != 0 && previous != nullptr && tier->firstFlag) {
        // The rows of the tier before: hubs won and dominated there, each
        // against what it takes.
        Script(kTenStepGroup, "HIDE");
        for (uint32_t g : kRowGroups)
            Script(g, "SHOW");
        const char* rows[2] = {"ROW1_%d", "ROW2_%d"};
        for (int r = 0; r < 2; ++r) {
            const int maximum = std::max(0, int(previous->attributes[r]));
            // The count is unsigned, so it is capped before the cast to keep a huge one from
            // turning negative. It is then held to the maximum: 7 of 5 is shown as 5 of 5.
            const int value = std::clamp(int(std::min<uint32_t>(previous->words[r], 0x7FFFFFFFu)), 0, maximum);
            FEPrintfObject(Object(kRowTexts[r]), format, value, maximum);
            DrawRow(rows[r], value, maximum);
        }
    } else if (tier->secondFlag) {
        for (uint32_t g : kRowGroups)
            Script(g, "HIDE");
        Script(kTenStepGroup, "SHOW");
        const int count = std::clamp(int(tier->recordCount), 0, kTenSteps);
        FEPrintfObject(Object(kTenStepText), format, count, kTenSteps);
        DrawRow("ROW1_%d", count, kTenSteps);
        // A maximum of 0 hides all thirteen objects of the second row, which the ten steps do not
        // use.
        DrawRow("ROW2_%d", 0, 0);
    }
}

// Objects are numbered from 1, so event 0 fills "RACE_BACKING1" and "MODE_ICON1". Slots past the
// last race get the empty backing and a hidden icon, which clears what a hub with more races left
// there.
void FEMapInfoPanel::FillRaceSlots() const {
    const int races = RaceCount();
    for (int i = 0; i < kMaxRaces; ++i) {
        FEObject* backing = Object(FEHashNumbered("RACE_BACKING%d", i + 1));
        FEObject* icon = Object(FEHashNumbered("MODE_ICON%d", i + 1));
        if (i < races) {
            FEngSetTextureHash(backing, FEHashUpper("FULL_FIELD"));
            FEngSetTextureHash(icon, mHub->events[size_t(i)].disciplineLabel);
            if (icon != nullptr) FEngSetScript(icon, FEHashUpper("NORMAL"), true);
        } else {
            FEngSetTextureHash(backing, FEHashUpper("EMPTY_FIELD"));
            if (backing != nullptr) FEngSetScript(backing, FEHashUpper("NORMAL"), true);
            if (icon != nullptr) FEngSetScript(icon, FEHashUpper("HIDE"), true);
        }
    }
}

void FEMapInfoPanel::FillRecord() const {
    DALHubCommands::GetHubRecordHolder holder(mHub->key);
    ScreenDataAccess().ExecuteCommand(&holder);
    char name[sizeof holder.mName + 1] = {};
    // The precision limits the read to the array's size, so a name that fills it without a
    // terminator is still copied correctly.
    std::snprintf(name, sizeof name, "%.*s", int(sizeof holder.mName), holder.mName);
    int32_t value = holder.mValue;
    // A split-screen race day shows a fixed text and 0 in place of the holder that was read.
    if ((mFlags & kRaceDay) != 0 && (mFlags & kKindSplit) != 0) {
        std::snprintf(name, sizeof name, "%s", Localized(kSplitScreenRecord));
        value = 0;
    }
    for (uint32_t o : kRecordValues)
        FEPrintfObject(Object(o), "{0:d}", int(value));
    for (uint32_t o : kRecordNames)
        FEPrintfObject(Object(o), "{0:s}", static_cast<const char*>(name));
}

// Runs after FillRecord(), since it replaces the first record place with "..." and the player's
// name until the answer comes. Hubs other than race days, and players not logged in, keep what
// FillRecord() wrote.
void FEMapInfoPanel::FillTopFriend() {
    if ((mFlags & (kRaceDay | kPresetRaceDay)) == 0 || !FEShellServicesService::Get().IsOnlineLoggedIn()) return;
    const Zorv::User me = OnlineRankingRequestsService::Get().CurrentUser();
    char name[sizeof me.name + 1] = {};
    std::snprintf(name, sizeof name, "%.*s", int(sizeof me.name), me.name);
    FEPrintfObject(Object(kRecordValues[0]), "{0:s}", "...");
    FEPrintfObject(Object(kRecordNames[0]), "{0:s}", static_cast<const char*>(name));
    mTopFriend.reset();
    Script(kFriendWaiting, "SHOW");
    Script(kFriendAnswered, "HIDE");
    mTopFriendHub = mHub->key;
    // The command is stored before Execute(), because OnTopFriend() accepts a command only if it
    // is the one the member holds. The hub key is set earlier for the same reason: the answer is
    // compared with it.
    mTopFriend = std::make_unique<DALOnlineStats::GetHubTopFriendCommand>(mHub->key, &OnTopFriend, this);
    mTopFriend->Execute();
}

void FEMapInfoPanel::OnTopFriend(void* context, DALOnlineStats::StatsCommand* command) {
    auto* panel = static_cast<FEMapInfoPanel*>(context);
    // An answer from a request that a newer one has replaced does not match the member and is
    // dropped.
    if (panel == nullptr || command == nullptr || command != panel->mTopFriend.get()) return;
    // A failed request keeps the waiting record on screen, with the text FillTopFriend() put
    // there.
    if (command->GetState() == DALOnlineStats::kStateFailed) {
        panel->Script(kFriendWaiting, "SHOW");
        panel->Script(kFriendAnswered, "HIDE");
        return;
    }
    panel->TopFriendAnswered();
}

void FEMapInfoPanel::TopFriendAnswered() {
    // An answer for a hub the panel no longer shows changes nothing.
    if (mHub == nullptr || mHub->key != mTopFriendHub) return;
    const DALOnlineStats::GetHubTopFriendCommand& answer = *mTopFriend;
    const RVarRanker* ranker = answer.GetRanker();
    char holder[33] = {};
    std::snprintf(holder, sizeof holder, "%.32s", answer.GetFirstName());
    // Without a row or a first name there is no holder to show: the first value becomes 0 and the
    // waiting record stays.
    if (ranker == nullptr || ranker->GetRowCount() < 1 || holder[0] == '\0') {
        FEPrintfObject(Object(kRecordValues[0]), "{0:d}", 0);
        return;
    }
    const Zorv::User me = OnlineRankingRequestsService::Get().CurrentUser();
    char name[sizeof me.name + 1] = {};
    std::snprintf(name, sizeof name, "%.*s", int(sizeof me.name), me.name);
    const int own = FEHubStateManager::RankScore(answer.GetValueOf(name));
    for (uint32_t o : kRecordValues)
        FEPrintfObject(Object(o), "{0:d}", own);
    FEPrintfObject(Object(kRecordNames[1]), "{0:s}", static_cast<const char*>(name));
    // The top entry is the player's own when the names match. Then no holder is shown and the map
    // gets the crown; otherwise the answered record replaces the waiting one and the crown is
    // hidden.
    const bool mine = std::strcmp(holder, name) == 0;
    if (!mine) {
        FEPrintfObject(Object(kHolderValue), "{0:d}", FEHubStateManager::RankScore(answer.GetFirstValue()));
        FEPrintfObject(Object(kHolderName), "{0:s}", static_cast<const char*>(holder));
        Script(kFriendWaiting, "HIDE");
        Script(kFriendAnswered, "SHOW");
        for (uint32_t o : kFriendRowsReset)
            Script(o, "INIT");
    }
    if ((mFlags & (kRaceDay | kPresetRaceDay)) != 0)
        if (FEMapScreen* map = FEMapScreen::Get()) map->ShowCrown(mHub, mine);
}

// The cases are tried in order: career hubs with kAttribute, challenges that are not race days,
// then the rest. A hub with both kChallenge and kRaceDay therefore lands in the last branch and is
// labelled kChallengeDay there.
void FEMapInfoPanel::FillKindTexts() const {
    const uint32_t f = mFlags;
    auto show = [&](uint32_t o, bool shown) { Script(o, shown ? "SHOW" : "HIDE"); };
    auto label = [&](uint32_t o, uint32_t text) { FEngSetLanguageHash(Object(o), text); };
    if ((f & kAttribute) != 0) {
        show(kKindShown[0], true);
        show(kKindShown[1], false);
        label(kKindFirst, kCareerFirst);
        label(kKindSecond, kCareerSecond);
        show(kCarsShown[0], true);
        show(kCarsShown[1], true);
    } else if ((f & kChallenge) != 0 && (f & kRaceDay) == 0) {
        show(kCarsShown[0], true);
        show(kCarsShown[1], false);
        for (uint32_t o : kFirstCar)
            label(o, mHub->secondLabel);
        for (uint32_t o : kSecondCar)
            label(o, mHub->detail);
        show(kKindShown[0], false);
        show(kKindShown[1], true);
        label(kKindFirst, kChallengeFirst);
        label(kKindSecond, mHub->secondLabel);
    } else {
        show(kKindShown[0], true);
        for (uint32_t o : {kKindShown[1], kCarsShown[0], kCarsShown[1]})
            show(o, false);
        if ((f & kPresetRaceDay) != 0 && (f & kRaceDay) == 0) {
            label(kKindFirst, mHub->difficultyLabel);
            label(kKindSecond, kPresetSecond);
            label(kRaceDayKind, kPresetKind);
        } else if ((f & kRaceDay) != 0) {
            label(kKindFirst, mHub->secondLabel);
            // Split screen is tested before multiplayer, and one player is what remains when
            // neither bit is set.
            label(kKindSecond, (f & kKindSplit) != 0         ? kSplitScreen
                               : (f & kKindMultiplayer) != 0 ? kMultiplayer
                                                             : kOnePlayer);
            label(kRaceDayKind, (f & kChallenge) != 0 ? kChallengeDay : kPlainDay);
        } else {
            label(kKindFirst, kCareerFirst);
            label(kKindSecond, kCareerSecond);
        }
    }
    (void)kKindOnePlayer;
}

// A negative `old` means there is no earlier slot to set back. An index past the race count
// highlights nothing, which covers a hub without races.
void FEMapInfoPanel::HighlightRace(int old, int index) const {
    if (old >= 0) {
        Script(FEHashNumbered("RACE_BACKING%d", old + 1), "NORMAL");
        Script(FEHashNumbered("MODE_ICON%d", old + 1), "NORMAL");
    }
    if (mHub == nullptr || index >= RaceCount()) return;
    FEngSetLanguageHash(Object(kRaceName), mHub->events[size_t(index)].nameKey);
    Script(FEHashNumbered("RACE_BACKING%d", index + 1), "HIGHLIGHT");
    Script(FEHashNumbered("MODE_ICON%d", index + 1), "HIGHLIGHT");
}

// An index out of range keeps the current selection. The highlight moves before mRace changes,
// since the old index is still needed to set its slot back to "NORMAL".
void FEMapInfoPanel::SelectRace(int index) {
    if (mHub == nullptr || index < 0 || index >= RaceCount()) return;
    HighlightRace(mRace, index);
    mRace = index;
    Details();
}

void FEMapInfoPanel::Details() const {
    const uint32_t f = mFlags;
    // The strongest state wins: a hub flagged won and dominated shows dominated. Locked is the
    // fallback when none of the three bits is set.
    const uint32_t status = (f & kDominated) != 0 ? kStatusDominated
                            : (f & kWon) != 0     ? kStatusWon
                            : (f & kUnlocked) != 0 ? kStatusOpen
                                                   : kStatusLocked;
    for (uint32_t o : kStatusTexts)
        FEngSetLanguageHash(Object(o), status);
    for (uint32_t o : kResetObjects)
        Script(o, "INIT");
    // By now the status is written and the old race's objects are reset, so a locked hub or one
    // without races stops here with no race line.
    if ((f & kLocked) != 0 || mHub == nullptr || mRace >= RaceCount()) return;
    const DALHubCommands::MapHubEventLine& race = mHub->events[size_t(mRace)];
    FEngSetTextureHash(Object(FEHashUpper("MODE_ICON")), race.disciplineLabel);
    mPreview.Request(race.preview);
    const FEMapDistance distance = FEMapRaceDistance(race.length, FEScreenInt(kDalUnits, -1, 0) == 1);
    const char* unit = Localized(distance.unitText);
    const double shown = double(distance.value);
    // Below two laps the line has distance and unit only. From two laps on the count comes first,
    // and bit 2 of the race's flags chooses between the two lap formats.
    if (race.laps < 2)
        FEPrintfObject(Object(kRaceLine), Localized(kLineShort), shown, unit);
    else
        FEPrintfObject(Object(kRaceLine), Localized((race.flags & 2) != 0 ? kLineOwnLaps : kLineLaps),
                       int(race.laps), shown, unit);
    Script(FEHashUpper("MAP_INFO"), "SHOW");
    Script(FEHashUpper("RACEWAY_INFO"), "SHOW");
}
