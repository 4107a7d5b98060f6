/*
 * Turns HUD events into texts, scripts and textures on the message widgets. InstallHudEventActions
 * makes each event look up the player's HUD interface, whose methods either start a script at once
 * or leave work for the widget's Update. RaceOverMessage and TimeExtension draw nothing
 * themselves: they write a text into a member buffer and post an EFlasherGeneric, which comes back
 * through the actions to GenericMessage::Show. There two slots per channel hold the messages, and
 * priorities decide which one is seen.
 */
#include "frontend/engine/hud/HudMessages.h"

#include "core/Hash.h"
#include "core/TickTime.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/hud/HudData.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTimeText = 32;

const char* Localized(uint32_t hash) {
    const char* text = GetLocalizedString(hash);
    return text != nullptr ? text : "";
}

const char* Localized(const char* name) {
    return Localized(StringHash(name));
}

// Seconds as the HUD writes times (to the nearest tick; wild values as 0).
void FormatSeconds(float seconds, char (&out)[kTimeText]) {
    // The bounds lie just inside the int32_t range, because converting a float beyond it is
    // undefined. NaN fails both comparisons and so becomes 0 too.
    const float ticks = std::round(seconds * float(Sim::kTimeTicksPerSecond));
    const int32_t t = ticks > -2.0e9f && ticks < 2.0e9f ? int32_t(ticks) : 0;
    std::memset(out, 0, sizeof(out));
    TickTime::Format(t, out, 4);
    out[kTimeText - 1] = '\0';
}

void SetScript(FEObject* object, const char* name, bool restart = true) {
    FEngSetScript(object, StringHash(name), restart);
}

// The length of the text's first line: up to its first '\n', or without
// one its first '^'.
size_t FirstLine(const char* text) {
    // A '\n' wins even over an earlier '^': "A^B\nC" gives 3, while "A^B" alone gives 1. The
    // separator is not counted, so callers step over it themselves.
    const char* end = std::strchr(text, '\n');
    if (end == nullptr) end = std::strchr(text, '^');
    return end != nullptr ? size_t(end - text) : std::strlen(text);
}

// Writes `length` characters of `text` into the string object.
void PrintPart(FEObject* object, const char* text, size_t length) {
    // A part can end at a separator instead of a terminator, so it is copied out first. Printing
    // it through "{0:s}" keeps braces in the text from being read as format fields.
    char part[GenericMessage::kTextSize];
    const size_t n = length < sizeof(part) - 1 ? length : sizeof(part) - 1;
    std::memcpy(part, text, n);
    part[n] = '\0';
    FEPrintfObject(object, "{0:s}", part);
}

using HudData::SettingsOf;

} // namespace

// --- the flashers

GenericMessage::GenericMessage(const char* packageName, int playerNumber, UCOM::Object* hud)
    : HudElement(packageName, playerNumber), IGenericMessage(hud) {
    mGroups[0] = AddGroupObjects(Find(StringHash("GENERICMESSAGEPRIMARY1")));
    mHeader = Find(StringHash("HEADER1"));
    mSubheaders[0] = Find(StringHash("SUBHEADER_1"));
    mSubheaders[1] = Find(StringHash("SUBHEADER_2"));
    mIcon = Find(StringHash("FLASHER_ICON1"));
    mPulse = Find(StringHash("MAINFLASHER_PULSE1"));
    mIconGroup = Find(StringHash("MASTER_FLASHER_ICON_GROUP"));
    mGroups[1] = AddGroupObjects(Find(StringHash("GENERICMESSAGESECONDARY1")));
    mSecondaryHeader = Find(StringHash("HEADERSECONDARY1"));
    mSecondarySubheader = Find(StringHash("SUBHEADERSECONDARY_1"));
}

// Advance and Display use the result without a null test, so they may be called with channel 1 or
// 2 only, as Update does.
GenericMessage::Slot* GenericMessage::Slots(int channel) {
    return channel == 1 || channel == 2 ? mSlots[channel - 1] : nullptr;
}

const GenericMessage::Slot* GenericMessage::Slots(int channel) const {
    return channel == 1 || channel == 2 ? mSlots[channel - 1] : nullptr;
}

const GenericMessage::Slot* GenericMessage::GetSlot(int channel, int index) const {
    const Slot* slots = Slots(channel);
    return slots != nullptr && index >= 0 && index < 2 ? &slots[index] : nullptr;
}

// Chooses the slot a new message may overwrite, or null to refuse it. A showing loop gives up its
// own slot to an equal or higher priority and blocks lower ones, even with the other slot free.
// Without a loop, a queued or once-showing message of equal or lower priority is replaced before a
// free slot is used: with priority 3 in slot 0 and slot 1 free, a new 2 goes to slot 1, a new 3 to
// slot 0.
GenericMessage::Slot* GenericMessage::FindSlot(Slot* slots, int type, int priority) {
    for (int i = 0; i < 2; ++i) {
        Slot& loop = slots[i];
        if (loop.state != kShowingLoop) continue;
        if ((type != kOneShot && type != kLooping) || priority < loop.priority) return nullptr;
        // The loop is queued again with its own values, its slot counting
        // as a once-showing one; it survives only when that copy lands in
        // the other slot.
        const Slot copy = loop;
        // Display shows one message per channel at a time, so with this state changed the nested
        // call meets no loop and ends. Take a loop of priority 2 in slot 1 and a queued 1 in slot
        // 0: the call returns slot 0 and the loop is saved there. A loop in slot 0 gets its own
        // slot back and is not saved.
        loop.state = kShowingOnce;
        Slot* again = FindSlot(slots, copy.type, copy.priority);
        if (again != nullptr && again != &loop) {
            *again = copy;
            again->state = kQueued;
        }
        loop.state = kShowingLoop;
        return &loop;
    }
    for (int i = 0; i < 2; ++i)
        if ((slots[i].state == kQueued || slots[i].state == kShowingOnce) && slots[i].priority <= priority)
            return &slots[i];
    for (int i = 0; i < 2; ++i)
        if (slots[i].state == kFree) return &slots[i];
    return nullptr;
}

bool GenericMessage::Show(const char* text, uint32_t icon, uint32_t script, int type, int channel,
                          int priority) {
    Slot* slots = Slots(channel);
    if (slots == nullptr) return false;
    Slot* slot = FindSlot(slots, type, priority);
    if (slot == nullptr) return false;
    // Texts from racer names and peers are cut to the slot.
    std::snprintf(slot->text, sizeof(slot->text), "%s", text != nullptr ? text : "");
    slot->icon = icon;
    slot->script = script;
    slot->type = type;
    slot->channel = channel;
    slot->priority = priority;
    slot->state = kQueued;
    return true;
}

// Stops only a loop that is on screen with exactly this priority; one-shots and queued messages
// stay.
void GenericMessage::StopLooping(int channel, int priority) {
    Slot* slots = Slots(channel);
    if (slots == nullptr) return;
    for (int i = 0; i < 2; ++i)
        if (slots[i].state == kShowingLoop && slots[i].priority == priority) {
            SetScript(slots[i].group, "HIDE");
            slots[i].state = kFree;
        }
}

bool GenericMessage::IsBusy(int channel) const {
    const Slot* slots = Slots(channel);
    if (slots == nullptr) return false;
    for (int i = 0; i < 2; ++i)
        if (slots[i].state == kShowingOnce || slots[i].state == kShowingLoop) return true;
    return false;
}

// Slots keep no key, so the comparison is by text: the key's localized string or, without one, the
// key itself. A message still in the queue does not count.
bool GenericMessage::IsShowing(int channel, const char* key) const {
    const Slot* slots = Slots(channel);
    if (slots == nullptr || key == nullptr) return false;
    const char* localized = LookupLanguageString(StringHash(key));
    const char* wanted = localized != nullptr ? localized : key;
    for (int i = 0; i < 2; ++i)
        if ((slots[i].state == kShowingOnce || slots[i].state == kShowingLoop) &&
            std::strcmp(slots[i].text, wanted) == 0)
            return true;
    return false;
}

void GenericMessage::Clear(int channel) {
    Slot* slots = Slots(channel);
    if (slots == nullptr) return;
    for (int i = 0; i < 2; ++i)
        if (slots[i].state != kFree) {
            SetScript(slots[i].group, "HIDE");
            slots[i].state = kFree;
        }
}

void GenericMessage::Reset(IPlayer*, int) {
    for (auto& channel : mSlots)
        for (Slot& slot : channel)
            slot = Slot{};
    if (cFEng* feng = cFEng::Get())
        feng->QueuePackageMessage(StringHash("NORMAL_POS"), GetPackageName(), nullptr);
}

// A message lasts as long as its script runs on the group. After that a one-shot frees its slot,
// while a loop has its script started again.
void GenericMessage::Advance(int channel) {
    Slot* slots = Slots(channel);
    for (int i = 0; i < 2; ++i) {
        Slot& slot = slots[i];
        if (slot.state != kShowingOnce && slot.state != kShowingLoop) continue;
        if (FEngIsScriptRunning(slot.group, slot.script)) continue;
        if (slot.state == kShowingOnce)
            slot.state = kFree;
        else
            FEngSetScript(slot.group, slot.script, true);
    }
}

// Waits while a message of the channel is showing. Then the higher priority of two queued messages
// goes first, and slot 0 on a tie: priorities 1 and 2 show slot 1, priorities 2 and 2 show slot 0.
void GenericMessage::Display(int channel) {
    Slot* slots = Slots(channel);
    for (int i = 0; i < 2; ++i)
        if (slots[i].state == kShowingOnce || slots[i].state == kShowingLoop) return;
    for (int i = 0; i < 2; ++i) {
        if (slots[i].state != kQueued) continue;
        const Slot& other = slots[1 - i];
        if (other.state == kQueued && other.priority > slots[i].priority) continue;
        Present(channel, slots[i]);
        return;
    }
}

void GenericMessage::Present(int channel, Slot& slot) {
    slot.group = mGroups[channel - 1];
    slot.state = slot.type == kLooping ? kShowingLoop : kShowingOnce;
    // A loop that replaces one with the same script lets it run on, so a text renewed at every
    // update, like TimeExtension's warning, changes without the animation starting over.
    if (!(slot.type == kLooping && FEngIsScriptRunning(slot.group, slot.script)))
        FEngSetScript(slot.group, slot.script, true);
    const char* text = slot.text;
    const size_t header = FirstLine(text);
    // At the end of the text the pointer stays on the terminator instead of stepping past it. A
    // missing line is then printed as an empty part, which wipes what the previous message left
    // there.
    const char* rest = text[header] != '\0' ? text + header + 1 : text + header;
    const size_t first = FirstLine(rest);
    const char* second = rest[first] != '\0' ? rest + first + 1 : rest + first;
    // Channel 1 has three lines, the last taking all the remaining text, and an icon that is
    // hidden for hash 0. Channel 2 has two lines and drops a third.
    if (channel == 1) {
        PrintPart(mHeader, text, header);
        PrintPart(mSubheaders[0], rest, first);
        PrintPart(mSubheaders[1], second, std::strlen(second));
        SetScript(mIconGroup, slot.icon != 0 ? "INIT" : "HIDE");
        if (slot.icon != 0) FEngSetTextureHash(mIcon, slot.icon);
        FEngSetVisible(mIcon, slot.icon != 0);
        FEngSetVisible(mPulse, slot.icon != 0);
    } else {
        PrintPart(mSecondaryHeader, text, header);
        PrintPart(mSecondarySubheader, rest, first);
    }
}

// Advance comes first, so that a slot it frees can be followed by the next queued message in the
// same update.
void GenericMessage::Update(IPlayer*) {
    for (int channel = 1; channel <= 2; ++channel) {
        Advance(channel);
        Display(channel);
    }
}

// --- the race-over message

RaceOverMessage::RaceOverMessage(const char* packageName, int playerNumber, UCOM::Object* hud)
    : HudElement(packageName, playerNumber), IRaceOverMessage(hud) {}

// Leaves the text to Update, which waits until value 2023 is nonzero. A second call before then
// replaces showResults and still gives one flasher.
void RaceOverMessage::Show(IPlayer*, bool showResults) {
    mPending = true;
    mShowResults = showResults;
}

// The first nonzero value in the order 2027, 2026, 1061, 3019 picks a one-line text. Only when all
// four are 0 is the time written, on a second line after a '\n' that GenericMessage splits at.
void RaceOverMessage::Compose(int settings) {
    const float t = HudData::Float(1007, settings);
    const char* text = nullptr;
    if (HudData::Int(2027, settings) != 0)
        text = Localized(0x195F04B8u);
    else if (HudData::Int(2026, settings) != 0)
        text = Localized(0x83802176u);
    else if (HudData::Int(1061, settings) != 0)
        text = Localized(0x140DA5F5u);
    else if (HudData::Int(3019, settings) != 0)
        text = t > HudData::Float(3004, settings) ? Localized("HUD_TIME_UP") : Localized(0x43430727u);
    if (text != nullptr) {
        std::snprintf(mText, sizeof(mText), "%s", text);
        return;
    }
    char time[kTimeText];
    FormatSeconds(t, time);
    std::snprintf(mText, sizeof(mText), "%s\n%s %s",
                  Localized(HudData::Int(1054, settings) == 1 ? 0xD3495652u : 0x82E4DAFDu),
                  Localized("HUD_YOUR_TIME"), time);
}

void RaceOverMessage::Update(IPlayer* player) {
    const int settings = SettingsOf(player, GetPlayerNumber());
    const int32_t now = Sim::GetTickTime();
    if (mPending && HudData::Int(2023, settings) != 0) {
        Compose(settings);
        mPending = false;
        // mResultsTime is the tick of this update, and 0 means that no results are due. A request
        // still pending also holds back the results of an earlier one.
        if (mShowResults) {
            mShowResults = false;
            mResultsTime = now;
        }
        // Priority 3 lets this text take over the slot of TimeExtension's warning, which loops at
        // priority 2 on the same channel.
        EFlasherGeneric::Post(GetPlayerNumber(), mText, 0u, StringHash("ZOOMIN"),
                              int(GenericMessage::kOneShot), 1, 3);
    } else if (!mPending && mResultsTime != 0 &&
               float(now - mResultsTime) * Sim::kSecondsPerTimeTick >= kResultsDelay) {
        mResultsTime = 0;
        EShowResults::Post(3);
    }
}

// --- bonus time

TimeExtension::TimeExtension(const char* packageName, int playerNumber, UCOM::Object* hud)
    : HudElement(packageName, playerNumber), ITimeExtension(hud) {}

// Posts two one-shots on channel 1. With both slots free, the bonus at priority 3 takes slot 0;
// the checkpoint text at 2 cannot replace it and waits in slot 1 until the bonus script has ended.
// Each text has its own member buffer, so that it outlives this call and the second does not
// overwrite the first.
void TimeExtension::Show(IPlayer* player, float seconds) {
    char added[kTimeText];
    char left[kTimeText];
    FormatSeconds(seconds, added);
    FormatSeconds(HudData::Float(1007, SettingsOf(player, GetPlayerNumber())), left);
    std::snprintf(mBonus, sizeof(mBonus), "%s\n+%s", Localized("HUD_TIME_BONUS"), added);
    std::snprintf(mNext, sizeof(mNext), "%s\n%s", Localized("HUD_NEXT_CHECKPOINT"), left);
    EFlasherGeneric::Post(0, mBonus, StringHash("FLASHER_BONUS_TIME_ICON"), StringHash("ZOOMIN"),
                          int(GenericMessage::kOneShot), 1, 3);
    EFlasherGeneric::Post(0, mNext, StringHash("FLASHER_CHECKPOINT_ICON"), StringHash("ZOOMIN"),
                          int(GenericMessage::kOneShot), 1, 2);
}

// Posts the warning again at every update while value 1007 is above 0 and at most 10. The post has
// the loop's own priority, so FindSlot returns the loop's slot and the text follows the time. At
// 5.1 the script is PULSEBLUE, at 5.0 PULSERED, which Present then starts.
void TimeExtension::Update(IPlayer* player) {
    const float t = HudData::Float(1007, SettingsOf(player, GetPlayerNumber()));
    if (t > 0.0f && t <= 10.0f) {
        char left[kTimeText];
        FormatSeconds(t, left);
        std::snprintf(mWarning, sizeof(mWarning), "%s\n%s", Localized(0x862A0519u), left);
        EFlasherGeneric::Post(GetPlayerNumber(), mWarning, 0u,
                              StringHash(t <= 5.0f ? "PULSERED" : "PULSEBLUE"), int(GenericMessage::kLooping),
                              1, 2);
        mWarningShown = true;
    } else if (mWarningShown) {
        // The flag sends the hide event once, when the value leaves the range. Channel 1 and
        // priority 2 must match the warning's post, or StopLooping finds no loop.
        mWarningShown = false;
        EHideLoopingFlasherGeneric::Post(GetPlayerNumber(), 1, 2);
    }
}

// --- the turn indicator

namespace {

// Does not own the indicator. The destructor clears it only if it still points to the object being
// destroyed, so a newer indicator stays current.
TurnIndicator* gCurrentTurnIndicator = nullptr;

// One row per direction: the first hash goes to mArrow, the second to mSecond.
constexpr uint32_t kTurnTextures[7][2] = {{0x6F2D9063u, 0x6F9E1396u}, {0x564065B6u, 0x56B0E8E9u},
                                          {0x8F69D2A2u, 0x8FDA55D5u}, {0x00E3727Cu, 0x0153F5AFu},
                                          {0xD6DEBB2Fu, 0xD74F3E62u}, {0xAB9335B7u, 0xAC03B8EAu},
                                          {0x793EFEEFu, 0x79AF8222u}};

} // namespace

TurnIndicator::TurnIndicator(const char* packageName, int playerNumber, UCOM::Object* hud)
    : HudElement(packageName, playerNumber), ITurnIndicator(hud) {
    AddGroupObjects(Find(StringHash("TURN_INDICATOR_GROUP")));
    mCarrier = Find(0xBB319784u);
    mArrow = Find(0x2F47BC5Fu);
    mSecond = Find(0x2FB83F92u);
    gCurrentTurnIndicator = this;
}

TurnIndicator::~TurnIndicator() {
    if (gCurrentTurnIndicator == this) gCurrentTurnIndicator = nullptr;
}

TurnIndicator* TurnIndicator::Current() {
    return gCurrentTurnIndicator;
}

// Show is given no player, so the one stored by the last Reset is used.
int TurnIndicator::Settings() const {
    return SettingsOf(mPlayer, GetPlayerNumber());
}

// Ignored while value 5046 is 0 and for directions outside the table. mKind is kept so that Hide
// can run the script that goes with this one.
void TurnIndicator::Show(int direction, int kind) {
    if (HudData::Int(5046, Settings()) == 0) return;
    if (direction < 0 || direction > 6) return;
    FEngSetTextureHash(mArrow, kTurnTextures[direction][0]);
    FEngSetTextureHash(mSecond, kTurnTextures[direction][1]);
    mKind = kind;
    FEngSetScript(mCarrier, kind == 1 ? 0x15F0A950u : 0x0670CAC3u, true);
    mShowing = true;
}

// The guard keeps the hide script from being played again when nothing is showing.
void TurnIndicator::Hide() {
    if (!mShowing) return;
    FEngSetScript(mCarrier, mKind == 1 ? 0xD405EE11u : 0xD48A3DE4u, true);
    mShowing = false;
}

void TurnIndicator::Update(IPlayer*) {
    if (!mShowing) return;
    const int settings = Settings();
    if (HudData::Int(5046, settings) == 0 || HudData::Int(2021, settings) != 0) {
        Hide();
        return;
    }
    // An unknown colour keeps the current script. Starting a script only on a change matters,
    // because each start would restart the arrow's animation.
    const int colour = HudData::Int(1095, settings);
    const uint32_t script = colour == 0   ? StringHash("GREEN")
                            : colour == 1 ? StringHash("YELLOW")
                            : colour == 2 ? 0x0000D99Au
                                          : mColourScript;
    if (script != mColourScript) {
        mColourScript = script;
        FEngSetScript(mArrow, script, true);
    }
}

void TurnIndicator::Reset(IPlayer* player, int) {
    SetScript(mCarrier, "HIDE");
    mPlayer = player;
}

// --- the fade to black

FeFadeToBlack::FeFadeToBlack(const char* packageName, int playerNumber, UCOM::Object* hud)
    : HudElement(packageName, playerNumber), IFadeToBlack(hud) {
    mFade = AddObjectByHash(StringHash("FADE_TO_BLACK"));
    // The list is given this object's address, so the destructor has to take it out again.
    FEUnplugAllowList::Add(this);
}

FeFadeToBlack::~FeFadeToBlack() {
    FEUnplugAllowList::Remove(this);
}

void FeFadeToBlack::FadeIn() {
    SetScript(mFade, "APPEAR");
    mFading = true;
}

// Clearing mFading means that a fade cut short here sends no done message.
void FeFadeToBlack::FadeOut() {
    SetScript(mFade, "HIDE");
    mFading = false;
}

// Tells gameplay once per completed FadeIn: the flag is cleared when APPEAR has ended, so later
// updates return at the first line.
void FeFadeToBlack::Update(IPlayer*) {
    if (!mFading || FEngIsScriptRunning(mFade, StringHash("APPEAR"))) return;
    mFading = false;
    Hermes::MNotifyFadeToBlackDone done;
    done.Send(Hermes::Ports::kGameplay);
}

// --- the events

namespace {

// Null covers a number outside the local players, a missing player or HUD, and a HUD without the
// interface. Callers need a single test, and their events are then dropped.
template <class I> I* HudInterface(int playerNumber) {
    if (playerNumber < 0 || unsigned(playerNumber) >= IPlayer::Count(PLAYER_LOCAL)) return nullptr;
    IPlayer* player = IPlayer::Get(PLAYER_LOCAL, unsigned(playerNumber));
    UCOM::Object* hud = player != nullptr ? player->GetHudOwner() : nullptr;
    return hud != nullptr ? hud->QueryInterface<I>() : nullptr;
}

IPlayer* LocalPlayer(int playerNumber) {
    return playerNumber >= 0 && unsigned(playerNumber) < IPlayer::Count(PLAYER_LOCAL)
               ? IPlayer::Get(PLAYER_LOCAL, unsigned(playerNumber))
               : nullptr;
}

} // namespace

bool AnyHudShowsMessage(const char* key) {
    if (key == nullptr) return false;
    for (unsigned i = 0; i < IPlayer::Count(PLAYER_LOCAL); ++i) {
        const auto* messages = HudInterface<IGenericMessage>(int(i));
        if (messages != nullptr && (messages->IsShowing(1, key) || messages->IsShowing(2, key))) return true;
    }
    return false;
}

// The actions capture nothing and look up the HUD when an event arrives, so they can be installed
// before a HUD exists and still work after it is replaced.
void InstallHudEventActions() {
    EFlasherGeneric::SetAction([](EFlasherGeneric& e) {
        if (auto* messages = HudInterface<IGenericMessage>(e.mPlayer))
            messages->Show(e.mText, e.mIcon, e.mStyle, e.mType, e.mChannel, e.mPriority);
    });
    EHideLoopingFlasherGeneric::SetAction([](EHideLoopingFlasherGeneric& e) {
        if (auto* messages = HudInterface<IGenericMessage>(e.mPlayer))
            messages->StopLooping(e.mChannel, e.mPriority);
    });
    EShowTimeExtension::SetAction([](EShowTimeExtension& e) {
        if (auto* time = HudInterface<ITimeExtension>(e.mPlayer))
            time->Show(LocalPlayer(e.mPlayer), e.mSeconds);
    });
    EShowRaceOverMessage::SetAction([](EShowRaceOverMessage& e) {
        if (auto* over = HudInterface<IRaceOverMessage>(e.mPlayer))
            over->Show(LocalPlayer(e.mPlayer), e.mValue != 0);
    });
    // The event's mLeft and mRight are passed on as Show's direction and kind.
    ETurnIndicatorOn::SetAction([](ETurnIndicatorOn& e) {
        if (auto* turn = HudInterface<ITurnIndicator>(e.mHud)) turn->Show(e.mLeft, e.mRight);
    });
    ETurnIndicatorOff::SetAction([](ETurnIndicatorOff& e) {
        if (auto* turn = HudInterface<ITurnIndicator>(e.mHud)) turn->Hide();
    });
    // The fade events act on the first local player's HUD alone.
    EHudFadeToBlackOn::SetAction([](EHudFadeToBlackOn&) {
        if (auto* fade = HudInterface<IFadeToBlack>(0)) fade->FadeIn();
    });
    EHudFadeToBlackOff::SetAction([](EHudFadeToBlackOff&) {
        if (auto* fade = HudInterface<IFadeToBlack>(0)) fade->FadeOut();
    });
}
