/*
 * Stands between the memory-card manager and the rest of the game. A library callback comes in
 * through an On... method, which writes its type number to the recorder while capturing, passes
 * arguments through the Record helpers so that a replay can replace them, and in most cases then
 * queues a task on the data layer's memory-card queue. Questions about texts, names and screen
 * state go out to hooks that the front end installs, and settings are read from the data layer by
 * number. The hooks, the support switch and the current instance are file-level state, so the
 * static methods work before an instance exists.
 */
#include "save/QRVMemcardInterface.h"

#include "core/BuildRegion.h"
#include "core/MemoryPool.h"
#include "frontend/dal/DALManager.h"
#include "game/recorder/Joylog.h"
#include "save/MemcardFile.h"
#include "save/MemcardManager.h"
#include "save/records/WholeBlockRecords.h"

#include <cstring>

namespace QZ::Memcard {
namespace {

// The interface constructed last, or null. It owns nothing; whoever built the object also destroys
// it.
QRVMemcardInterface* gInterface = nullptr;
// Kept outside the class, so the hooks outlive an interface.
MemcardFrontEndHooks gHooks;
bool gSupportEnabled = true;

constexpr int kChannel = JoylogChannel::MemoryCard;

// Writes only while capturing and reads nothing during a replay, so the code that replays a frame
// must already have taken the type number off the channel to know which callback to call. The
// arguments that follow carry no labels: their order and widths are the format.
void RecordType(uint8_t type) {
    if (Joylog::IsCapturing()) Joylog::WriteValue(type, 8, kChannel);
}

// The cast back to int8_t restores the sign after the 8-bit trip: -1 goes out as 0xFF and becomes
// -1 again. A value outside -128 to 127 does not survive, so 200 turns into -56.
int32_t Record8(int32_t v) {
    return static_cast<int8_t>(Joylog::RecordValue(static_cast<uint32_t>(v), 8, kChannel));
}

// Works as Record8 does, so a value must lie within -32768 to 32767 to come back unchanged.
int32_t Record16(int32_t v) {
    return static_cast<int16_t>(Joylog::RecordValue(static_cast<uint32_t>(v), 16, kChannel));
}

uint32_t Record32(uint32_t v) {
    return Joylog::RecordValue(v, 32, kChannel);
}

void RecordText(char* text, size_t capacity) {
    Joylog::RecordString(text, capacity, kChannel);
}

// Turns both a missing hook and a missing text into the empty string, so the text getters need no
// null check.
const char* Localized(uint32_t hash) {
    const char* text = gHooks.localizedText ? gHooks.localizedText(hash) : nullptr;
    return text ? text : "";
}

} // namespace

// The initialiser list follows the member declarations, ghost before career, and not the order of
// the parameters or of the kind numbers in GetFile.
QRVMemcardInterface::QRVMemcardInterface(std::unique_ptr<IMemcardFile> profile,
                                         std::unique_ptr<IMemcardFile> career,
                                         std::unique_ptr<IMemcardFile> ghost)
    : mProfile(std::move(profile)), mGhost(std::move(ghost)), mCareer(std::move(career)) {
    RegisterWholeBlockRecords();
    // Published last, so Get does not hand out an interface whose records are still unregistered.
    gInterface = this;
}

QRVMemcardInterface::~QRVMemcardInterface() {
    // If a newer interface has been published in the meantime, it must stay reachable, so only the
    // object's own entry is withdrawn.
    if (gInterface == this) gInterface = nullptr;
}

QRVMemcardInterface* QRVMemcardInterface::Get() {
    return gInterface;
}

void QRVMemcardInterface::SetHooks(const MemcardFrontEndHooks& hooks) {
    gHooks = hooks;
}

const MemcardFrontEndHooks& QRVMemcardInterface::Hooks() {
    return gHooks;
}

void QRVMemcardInterface::SetSupportEnabled(bool enabled) {
    gSupportEnabled = enabled;
}

bool QRVMemcardInterface::IsSupportEnabled() {
    return gSupportEnabled;
}

// A query that fails differs from one that answers 0: only the failed one falls back to the fixed
// rule.
bool QRVMemcardInterface::IsGameVersionValidFor(int32_t version) {
    int valid = 0;
    if (DALManager::Get().GetInt(19011, &valid, version, -1, -1)) return valid != 0;
    // Without the data layer the rule is the same: only the current version.
    return version == 1;
}

void QRVMemcardInterface::FinishTask() {
    DALManager::Get().FinishCommand(nullptr, DALManager::kMemcardTaskQueueId);
}

void QRVMemcardInterface::NotifyDeepestScreen() {
    if (gHooks.notifyDeepestScreen) gHooks.notifyDeepestScreen();
}

const char* QRVMemcardInterface::GetProfileName() const {
    const char* name = gHooks.profileName ? gHooks.profileName() : nullptr;
    return name ? name : "";
}

const char* QRVMemcardInterface::GetCareerName() const {
    const char* name = gHooks.careerName ? gHooks.careerName() : nullptr;
    return name ? name : "";
}

const char* QRVMemcardInterface::GetText5DFD6218() const {
    return Localized(0x5DFD6218);
}

const char* QRVMemcardInterface::GetText0B9B97A1() const {
    return Localized(0x0B9B97A1);
}

const char* QRVMemcardInterface::GetGameTitle() const {
    return Localized(0xFAB1E830);
}

bool QRVMemcardInterface::MayPauseNow() const {
    return gHooks.mayPauseNow && gHooks.mayPauseNow();
}

// Drops the screen so that no later caller reaches it through GetRegisteredScreen. The file
// objects stay until the destructor runs.
void QRVMemcardInterface::Shutdown() {
    mScreen = nullptr;
    VerifyPool(0);
}

const char* QRVMemcardInterface::GetTextEC56D63E() const {
    return Localized(0xEC56D63E);
}

const char* QRVMemcardInterface::GetTextB01BE5DD() const {
    return Localized(0xB01BE5DD);
}

const char* QRVMemcardInterface::GetTextB380362F() const {
    return Localized(0xB380362F);
}

// A kind whose object was not supplied gives null just as a number out of range does, so callers
// must test the result.
IMemcardFile* QRVMemcardInterface::GetFile(int kindIndex) const {
    switch (kindIndex) {
    case 0:
        return mProfile.get();
    case 1:
        return mCareer.get();
    case 2:
        return mGhost.get();
    default:
        return nullptr;
    }
}

// Tries the kinds in rising order and takes the first match, so if one prefix began with another,
// the lower kind could hide the higher one. An empty prefix would match any name.
int QRVMemcardInterface::FindKindOfEntry(const char* entryName) const {
    if (!entryName) return -2;
    for (int kind = 0; kind < mNumFileKinds; ++kind) {
        const IMemcardFile* file = GetFile(kind);
        if (!file) continue;
        const char* prefix = file->Prefix();
        const size_t n = std::strlen(prefix);
        if (std::strlen(entryName) < n) continue;
        bool match = true;
        for (size_t i = 0; i < n && match; ++i) {
            char a = entryName[i], b = prefix[i];
            // Only ASCII letters are folded, by subtracting 32: 'a' (97) becomes 'A' (65). Other
            // bytes are compared as they are.
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
            match = a == b;
        }
        if (match) return kind;
    }
    return -2;
}

// If 25 is the first active type, the loop stops at i = 1 and returns 1. Without the hook nothing
// matches and the answer is 3.
int QRVMemcardInterface::ActiveMemcardStateType() const {
    for (int i = 0; i < 3; ++i)
        if (gHooks.isStateTypeActive && gHooks.isStateTypeActive(24 + i)) return i;
    return 3;
}

int QRVMemcardInterface::RegionValue() const {
    return IsEuropeanBuildRegion() ? 2 : 4;
}

void QRVMemcardInterface::BuildTypeLabels() {
    for (int kind = 0; kind < mNumFileKinds; ++kind)
        if (IMemcardFile* file = GetFile(kind)) file->BuildTypeLabel();
}

// A failed query counts as off.
bool QRVMemcardInterface::IsAutosaveOptionOn() const {
    int value = 0;
    return DALManager::Get().GetInt(5047, &value, -1, -1, -1) && value != 0;
}

// The fallback agrees with the one in IsGameVersionValidFor, so without the data layer the current
// version is still judged valid.
int32_t QRVMemcardInterface::GetCurrentGameVersion() const {
    int version = 0;
    if (DALManager::Get().GetInt(19010, &version, -1, -1, -1)) return version;
    return 1;
}

bool QRVMemcardInterface::IsReplaying() const {
    return Joylog::IsReplaying();
}

bool QRVMemcardInterface::IsCapturing() const {
    return Joylog::IsCapturing();
}

void QRVMemcardInterface::ReplayFrame() {
    if (MemcardManager* manager = MemcardManager::Get()) manager->ReplayFrame();
}

// Separates one frame's callbacks from the next on the channel; the marker is a bare type number
// without arguments.
void QRVMemcardInterface::WriteEndOfFrame() {
    if (Joylog::IsCapturing()) Joylog::WriteValue(kRecEndOfFrame, 8, kChannel);
}

// Leaves the ghost file as it is.
void QRVMemcardInterface::DefaultAll() {
    if (mProfile) mProfile->DefaultAll();
    if (mCareer) mCareer->DefaultAll();
}

void QRVMemcardInterface::Queue(DLCommandObject* task) {
    // A task that could not be allocated is handed over as null and does nothing.
    DALManager::Get().ExecuteCommand(task, DALManager::kMemcardTaskQueueId);
}

// Only the option count goes through the recorder. It is settled before the task is built, so in a
// replay the task sees the captured count, while the texts come from the caller.
void QRVMemcardInterface::OnShowMessage(const char16_t* text, int32_t& optionCount,
                                        const char16_t* const* options) {
    RecordType(kRecShowMessage);
    optionCount = static_cast<int32_t>(Record32(static_cast<uint32_t>(optionCount)));
    Queue(new (std::nothrow) OnShowMessageTask(text, optionCount, options));
}

void QRVMemcardInterface::OnClearMessage() {
    RecordType(kRecClearMessage);
    Queue(new (std::nothrow) OnClearMessageTask());
}

// Only w0 is recorded; the other three reach the task as the caller gave them.
void QRVMemcardInterface::OnBootupCheckDone(int32_t& w0, int32_t w1, int32_t w2, int32_t w3) {
    RecordType(kRecBootupCheckDone);
    w0 = Record16(w0);
    Queue(new (std::nothrow) OnBootupCheckDoneTask(w0, w1, w2, w3));
}

void QRVMemcardInterface::OnSaveCheckDone(int32_t result, int32_t code) {
    RecordType(kRecSaveCheckDone);
    Queue(new (std::nothrow) OnSaveCheckDoneTask(result, code));
}

void QRVMemcardInterface::OnSaveDone(char* entryName, size_t capacity) {
    RecordType(kRecSaveDone);
    RecordText(entryName, capacity);
    Queue(new (std::nothrow) OnSaveDoneTask(entryName));
}

// Queues no task. The outcome is what is left in the caller's variables, which in a replay are the
// name and lengths of the captured run.
void QRVMemcardInterface::OnLoadReady(char* entryName, size_t capacity, uint32_t& headerLength,
                                      uint32_t& dataLength) {
    RecordType(kRecLoadReady);
    RecordText(entryName, capacity);
    headerLength = Record32(headerLength);
    dataLength = Record32(dataLength);
}

void QRVMemcardInterface::OnCheckLoadedData() {
    RecordType(kRecCheckLoadedData);
}

void QRVMemcardInterface::OnLoadDone(char* entryName, size_t capacity) {
    RecordType(kRecLoadDone);
    RecordText(entryName, capacity);
    Queue(new (std::nothrow) OnLoadDoneTask(entryName));
}

void QRVMemcardInterface::OnDeleteDone(char* entryName, size_t capacity) {
    RecordType(kRecDeleteDone);
    RecordText(entryName, capacity);
    Queue(new (std::nothrow) OnDeleteDoneTask(entryName));
}

// The fields pass through the recorder in this fixed order; adding, dropping or moving one makes
// existing recordings unreadable.
void QRVMemcardInterface::OnEntryFound(Ostrel::EntryInfo& info) {
    RecordType(kRecEntryFound);
    RecordText(info.name, sizeof(info.name));
    // Record16 returns a signed number and the cast brings back the unsigned field: 0xFFFE becomes
    // -2 and then 0xFFFE again.
    info.status = static_cast<uint16_t>(Record16(info.status));
    info.fileLength = Record32(info.fileLength);
    info.dataLength = Record32(info.dataLength);
    info.creation = static_cast<int32_t>(Record32(static_cast<uint32_t>(info.creation)));
    info.modification = static_cast<int32_t>(Record32(static_cast<uint32_t>(info.modification)));
    info.access = static_cast<int32_t>(Record32(static_cast<uint32_t>(info.access)));
    RecordText(info.folder, sizeof(info.folder));
    RecordText(info.fileName, sizeof(info.fileName));
}

void QRVMemcardInterface::OnFindEntriesDone(int32_t& result) {
    RecordType(kRecFindDone);
    result = Record16(result);
    Queue(new (std::nothrow) OnFindEntriesDoneTask(static_cast<int16_t>(result)));
}

void QRVMemcardInterface::OnClearEntries() {
    RecordType(kRecClearEntries);
}

void QRVMemcardInterface::OnRetry(int32_t& code) {
    RecordType(kRecRetry);
    code = Record16(code);
    Queue(new (std::nothrow) OnRetryTask(static_cast<int16_t>(code)));
}

// Here the code is recorded before the result, unlike in the callbacks below. Swapping the two
// would make a replay of an existing recording take the 8-bit and 16-bit values from the wrong
// places.
void QRVMemcardInterface::OnFailed(int32_t& result, int32_t& code) {
    RecordType(kRecFailed);
    code = Record16(code);
    result = Record8(result);
    Queue(new (std::nothrow) OnFailedTask(static_cast<int8_t>(result), static_cast<int16_t>(code)));
}

void QRVMemcardInterface::OnSetActiveCardDone(int32_t& result, int32_t& code) {
    RecordType(kRecActiveCardDone);
    result = Record8(result);
    code = Record16(code);
    Queue(new (std::nothrow)
              OnSetActiveCardDoneTask(static_cast<int8_t>(result), static_cast<int16_t>(code)));
}

void QRVMemcardInterface::OnSetAutosaveDone(int32_t& result, int32_t& code, int32_t& state) {
    RecordType(kRecAutosaveDone);
    result = Record8(result);
    code = Record16(code);
    state = static_cast<int32_t>(Record32(static_cast<uint32_t>(state)));
    Queue(new (std::nothrow)
              OnSetAutosaveDoneTask(static_cast<int8_t>(result), static_cast<int16_t>(code), state));
}

void QRVMemcardInterface::OnCardRemoved() {
    RecordType(kRecCardRemoved);
    Queue(new (std::nothrow) OnCardRemovedTask());
}

// The result takes 16 bits here, against 8 in OnSetActiveCardDone and OnCardChanged, so the lines
// cannot be copied between them.
void QRVMemcardInterface::OnSetMonitorDone(int32_t& result, int32_t& code) {
    RecordType(kRecMonitorDone);
    result = Record16(result);
    code = Record16(code);
    Queue(new (std::nothrow) OnSetMonitorDoneTask(static_cast<int16_t>(result), static_cast<int16_t>(code)));
}

void QRVMemcardInterface::OnCardChanged(int32_t& result, int32_t& code) {
    RecordType(kRecCardChanged);
    result = Record8(result);
    code = Record16(code);
    Queue(new (std::nothrow) OnCardChangedTask(static_cast<int8_t>(result), static_cast<int16_t>(code)));
}

void QRVMemcardInterface::OnCardChecked(Ostrel::CardInfo& info) {
    RecordType(kRecCardChecked);
    info.freeClusters = Record32(info.freeClusters);
    info.code = Record16(info.code);
    info.totalClusters = Record32(info.totalClusters);
    info.present = static_cast<uint8_t>(Record8(info.present));
    info.formatted = static_cast<uint8_t>(Record8(info.formatted));
    Queue(new (std::nothrow) OnCardCheckedTask(info));
}

} // namespace QZ::Memcard
