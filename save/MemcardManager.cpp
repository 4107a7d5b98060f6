/*
 * Runs save, load, delete, find and card requests through the Ostrel library and receives its
 * callbacks. A request that works on a file first stores it in mCurrentFile, and the later
 * callbacks act on that file, so a new request must not replace it while an earlier one is still
 * being answered. Callbacks update the manager's state and tell the interface. During a replay the
 * library is left alone: requests stop short of it, and ReplayFrame feeds recorded callbacks into
 * the same handlers. The thread and mutex classes at the top are the primitives handed to the
 * library at creation.
 */
#include "save/MemcardManager.h"

#include "core/Console.h"
#include "frontend/dal/DALSubLayers.h"
#include "game/recorder/Joylog.h"
#include "platform/sys/Time.h"
#include "save/MemcardSavable.h"
#include "save/QRVMemcardInterface.h"

#include <cstring>

namespace QZ::Memcard {
namespace {

// Set by the constructor and cleared by the destructor. It does not own the manager, and it is
// null outside the manager's lifetime.
MemcardManager* gManager = nullptr;

// The library takes a plain function plus a context pointer. Initialise stores the manager as that
// context, which is what makes this cast valid.
const char* ManagerLocaleText(void* context, int number) {
    return static_cast<MemcardManager*>(context)->GetLocaleText(number);
}

// The ready hook given to the DAL task interface. The manager pointer is tested before
// IsDeviceReady is called through it, so the hook also answers false before a manager exists.
bool MemcardReady() {
    MemcardManager* manager = MemcardManager::Get();
    return QRVMemcardInterface::IsSupportEnabled() && manager && manager->IsDeviceReady() &&
           QRVMemcardInterface::Get() != nullptr;
}

// Zeroes the whole buffer, then copies at most capacity - 1 characters, so the result is
// terminated even when cut: a 64-byte buffer keeps 63. A null input gives an empty text. The
// capacity must be at least 1, or the subtraction wraps around.
void CopyText(char* out, size_t capacity, const char* in) {
    std::memset(out, 0, capacity);
    if (in) std::strncpy(out, in, capacity - 1);
}

} // namespace

// --- thread and mutex objects ----------------------------------------------

Ostrel::IThread* MemcardThread::Create() {
    return new MemcardThread();
}

void MemcardThread::AddRef() {
    ++mRefs;
}

// The object deletes itself when the last reference goes, so a caller must not use the pointer
// after its own Release.
void MemcardThread::Release() {
    if (--mRefs == 0) delete this;
}

// The name is ignored; callers can set one without effect.
void MemcardThread::SetName(const char* /*name*/) {}

// Static because the platform thread wants a plain function. The object arrives as the argument
// and must outlive the run, which the destructor ensures by joining a running thread.
uint32_t MemcardThread::Run(void* self) {
    auto* t = static_cast<MemcardThread*>(self);
    if (t->mFunction) t->mFunction(t->mArgument);
    return 0;
}

// Refuses a second start while a thread object is held; Join clears it and makes the object
// startable again. The function and argument are stored before the thread is created, because Run
// reads them from the new thread.
bool MemcardThread::Start(void (*function)(void*), void* argument) {
    if (mThread) return false;
    mFunction = function;
    mArgument = argument;
    mThread = platform::sys::Thread::Create(&MemcardThread::Run, this, mStackSize);
    if (!mThread) return mStartResult = false;
    // A priority set before the start was merely remembered by SetPriority, so it is applied here,
    // before the thread is resumed.
    if (mPriority != 0) mThread->SetPriority(mPriority);
    mStartResult = mThread->Resume();
    mRunning = mStartResult;
    return mStartResult;
}

// Waits for the function to return and then gives up the platform thread. Without a thread it
// returns at once, so calling it twice does no harm.
void MemcardThread::Join() {
    if (!mThread) return;
    mThread->WaitForEnd();
    mThread->Release();
    mThread = nullptr;
    mRunning = false;
}

void MemcardThread::Sleep(uint32_t milliseconds, bool /*alertable*/) {
    platform::sys::SleepMs(milliseconds);
}

void MemcardThread::SetPriority(int priority) {
    mPriority = priority;
    if (mThread) mThread->SetPriority(priority);
}

// Join already releases the thread and nulls the pointer. The second test covers a thread that was
// created but whose Resume failed: it is released without waiting for it.
MemcardThread::~MemcardThread() {
    if (mRunning) Join();
    if (mThread) mThread->Release();
}

Ostrel::IMutex* MemcardMutex::Create() {
    return new MemcardMutex();
}

void MemcardMutex::AddRef() {
    ++mRefs;
}

void MemcardMutex::Release() {
    if (--mRefs == 0) delete this;
}

void MemcardMutex::Lock() {
    mMutex.Lock();
}

void MemcardMutex::Unlock() {
    mMutex.Unlock();
}

// Unlocks until the reported count is no longer above zero, so levels of a repeated lock are given
// back before mMutex is destroyed.
MemcardMutex::~MemcardMutex() {
    while (mMutex.Unlock() > 0) {
    }
}

// Lets through the entries of the current file's kind. With a career current (kind 1), a name the
// interface assigns to the profile (kind 0) is refused, and without a current file nothing passes.
bool MemcardStringFilter::Accepts(const char* entryName) const {
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    MemcardManager* manager = MemcardManager::Get();
    if (!iface || !manager || !manager->GetCurrentFile()) return false;
    return iface->FindKindOfEntry(entryName) == manager->GetCurrentFile()->KindIndex();
}

// --- manager ----------------------------------------------------------------

MemcardManager::MemcardManager() {
    gManager = this;
}

MemcardManager::~MemcardManager() {
    // The library goes first because its setup holds the thread, the mutex and this manager as
    // text context and callback receiver. Releasing those earlier would leave it with dead
    // pointers. The boot request was also lent to it by reference.
    if (mLibrary) Ostrel::Instance::Destroy();
    delete mBootRequest;
    if (mThread) mThread->Release();
    if (mMutex) mMutex->Release();
    delete mInterface;
    // Another manager may have registered itself since; then its pointer and the ready hook are
    // left in place.
    if (gManager == this) {
        gManager = nullptr;
        DALMemcardTaskInterface::SetReadyHook(nullptr);
    }
}

MemcardManager* MemcardManager::Get() {
    return gManager;
}

bool MemcardManager::Replaying() const {
    return mInterface && mInterface->IsReplaying();
}

// Tells that the library instance exists, not that a card is present.
bool MemcardManager::IsDeviceReady() const {
    return mLibrary != nullptr;
}

// Needs the player's option on and no suspension. OnSetAutosaveDone sets or lifts the suspension,
// and OnCardRemoved lifts it.
bool MemcardManager::IsAutosaveOn() const {
    return mInterface && mInterface->IsAutosaveOptionOn() && !mAutosaveSuspended;
}

// Takes ownership of the interface: the destructor deletes it. It is stored before Initialise,
// which reads the game title from it.
void MemcardManager::Init(QRVMemcardInterface* iface, std::map<int, std::string> localeTexts) {
    mInterface = iface;
    Initialise();
    mLocaleTexts = std::move(localeTexts);
}

// Null for an unknown number. The returned text belongs to the map, so it stays valid until Init
// replaces the texts.
const char* MemcardManager::GetLocaleText(int number) const {
    const auto it = mLocaleTexts.find(number);
    return it == mLocaleTexts.end() ? nullptr : it->second.c_str();
}

void MemcardManager::Initialise() {
    // The flag is set before the work, so a failed library creation is not tried again by a second
    // call; IsDeviceReady then stays false.
    if (mInitialised) return;
    mInitialised = true;
    mThread = new MemcardThread();
    mMutex = new MemcardMutex();
    mSetup.allocator = nullptr;
    mSetup.thread = mThread;
    mSetup.mutex = mMutex;
    mSetup.text = &ManagerLocaleText;
    mSetup.textContext = this;
    // The title, at most 64 characters; the library keeps 32 of them.
    const char* title = mInterface ? mInterface->GetGameTitle() : "";
    size_t i = 0;
    // The cast keeps a byte such as 0xE9 at 233 where plain char is signed, instead of turning it
    // negative. The terminator can land at index 64, so mGameName needs 65 elements.
    for (; i < 64 && title[i]; ++i)
        mGameName[i] = static_cast<unsigned char>(title[i]);
    mGameName[i] = 0;
    mGameInfo = Ostrel::GameInfo{};
    // A 40-character title stays whole in mGameName, while the library's name takes characters 0
    // to 31 and a terminator at index 32.
    for (i = 0; i < 32 && mGameName[i]; ++i)
        mGameInfo.name[i] = mGameName[i];
    mGameInfo.name[i] = 0;
    mLibrary = Ostrel::Instance::Create(mSetup, this, mGameInfo);
    DALMemcardTaskInterface::SetReadyHook(&MemcardReady);
}

// Returns files, entry list and results to their starting state but keeps the library, thread and
// mutex, so no new Initialise is needed. The interface is shut down after its files are reset and
// OnClearEntries has gone through it.
void MemcardManager::Reset() {
    mHasFindOptions = false;
    if (mInterface)
        for (int kind = 0; kind < QRVMemcardInterface::kNumFileKinds; ++kind)
            if (IMemcardFile* file = mInterface->GetFile(kind)) file->Reset();
    mCurrentFile = nullptr;
    delete mBootRequest;
    mBootRequest = nullptr;
    OnClearEntries();
    if (mInterface) mInterface->Shutdown();
    mLastResult = 0;
    mDoNotDefault = 0;
}

void MemcardManager::Update(uint32_t milliseconds) {
    if (!QRVMemcardInterface::IsSupportEnabled() || !mInterface || !mInterface->IsMemcardSupported()) return;
    // A replayed frame must not run the library as well, or live callbacks would mix with the
    // recorded ones.
    if (mInterface->IsReplaying()) {
        mInterface->ReplayFrame();
        return;
    }
    if (mLibrary) mLibrary->Update(milliseconds);
    // Written after the library's update, so callbacks raised in it come before the mark.
    // ReplayFrame stops at that mark, which keeps callbacks in the frame they belong to.
    if (mInterface->IsCapturing()) mInterface->WriteEndOfFrame();
}

// Reads 8-bit record types and calls the matching handler until the end-of-frame mark. The
// handlers get blank arguments, and the interface can put recorded values in their place. A
// handler must therefore still reach its interface call when given zeros and empty names.
void MemcardManager::ReplayFrame() {
    for (;;) {
        const uint32_t type = Joylog::ReadValue(8, JoylogChannel::MemoryCard);
        if (type == kRecEndOfFrame) return;
        switch (type) {
        case kRecShowMessage:
            OnShowMessage(u"", 0, nullptr);
            break;
        case kRecClearMessage:
            OnClearMessage();
            break;
        case kRecBootupCheckDone:
            OnBootupCheckDone(0, 0, 0, 0);
            break;
        case kRecSaveCheckDone:
            OnSaveCheckDone(0, 0);
            break;
        case kRecSaveDone:
            OnSaveDone("");
            break;
        // Goes straight to the interface. The manager's OnLoadReady first checks sizes and
        // allocates buffers on the current file, and could return before the interface is called.
        case kRecLoadReady: {
            char name[64] = {};
            uint32_t h = 0, d = 0;
            if (mInterface) mInterface->OnLoadReady(name, sizeof(name), h, d);
            break;
        }
        case kRecCheckLoadedData:
            if (mInterface) mInterface->OnCheckLoadedData();
            break;
        case kRecLoadDone:
            OnLoadDone("");
            break;
        case kRecDeleteDone:
            OnDeleteDone("");
            break;
        case kRecClearEntries:
            OnClearEntries();
            break;
        // The blank entry is passed by reference, so OnEntryFound can work with what the interface
        // writes into it.
        case kRecEntryFound: {
            Ostrel::EntryInfo info;
            OnEntryFound(info);
            break;
        }
        case kRecFindDone:
            OnFindEntriesDone(0);
            break;
        case kRecRetry:
            OnRetry(0);
            break;
        case kRecFailed:
            OnFailed(0, 0);
            break;
        case kRecCardChanged:
            OnCardChanged(0, 0);
            break;
        case kRecCardChecked: {
            Ostrel::CardInfo info;
            OnCardChecked(info);
            break;
        }
        case kRecCardRemoved:
            OnCardRemoved();
            break;
        case kRecAutosaveDone:
            OnSetAutosaveDone(0, 0, 0);
            break;
        case kRecActiveCardDone:
            // Not acted on; its values are read so the channel stays in step.
            Joylog::ReadValue(8, JoylogChannel::MemoryCard);
            Joylog::ReadValue(16, JoylogChannel::MemoryCard);
            break;
        case kRecMonitorDone:
            OnSetMonitorDone(0, 0);
            break;
        default:
            // Not a type this system records: the recording no longer fits.
            ConsolePrintf("Memcard: unknown recorded callback %d \n", static_cast<int>(type));
            return;
        }
    }
}

// --- callbacks ----------------------------------------------------------------

void MemcardManager::OnShowMessage(const char16_t* text, int optionCount, const char16_t* const* options) {
    ConsolePrintf("Memcard: OnShowMessage \n");
    int32_t count = optionCount;
    if (mInterface) mInterface->OnShowMessage(text, count, options);
}

void MemcardManager::OnClearMessage() {
    ConsolePrintf("Memcard: OnClearMessage \n");
    if (mInterface) mInterface->OnClearMessage();
}

void MemcardManager::OnBootupCheckDone(int32_t code, int32_t word1, int32_t word2, int32_t word3) {
    ConsolePrintf("Memcard: OnBootupCheckDone %d, %d \n", code, word1);
    // Stored before the interface call so the interface can already read it, and again afterwards
    // so this is the value that remains. Several callbacks below follow the same pattern.
    mLastResult = code;
    // The check is over, so the request lent to the library can go. It is deleted before the
    // interface is told, so a new check started from there keeps its own request.
    delete mBootRequest;
    mBootRequest = nullptr;
    if (mInterface) mInterface->OnBootupCheckDone(code, word1, word2, word3);
    mLastResult = code;
}

void MemcardManager::OnSaveCheckDone(int32_t result, int32_t code) {
    ConsolePrintf("Memcard: OnSaveCheckDone, %d, %d \n", result, code);
    mLastResult = code;
    if (mInterface) mInterface->OnSaveCheckDone(result, code);
}

void MemcardManager::OnSaveDone(const char* entryName) {
    char name[64];
    CopyText(name, sizeof(name), entryName);
    // The file settles its own state first, so the interface meets it as saved. A ghost has
    // dropped its buffers by then.
    if (mCurrentFile) mCurrentFile->OnSaved();
    if (mInterface) mInterface->OnSaveDone(name, sizeof(name));
}

// Returns 0 once the slots point at the file's own buffers, and 1 with the slots untouched when
// there is no file, the sizes are not accepted or the allocation fails. The interface hears of
// accepted loads alone. The buffers must stay until OnLoadDone has taken the data in.
int MemcardManager::OnLoadReady(const char* entryName, uint32_t headerLength, uint32_t dataLength,
                                uint8_t** headerSlot, uint8_t** dataSlot) {
    ConsolePrintf("Memcard: OnLoadReady, entry: %s \n", entryName ? entryName : "");
    // Without a file to take them there is nowhere to put the blocks.
    if (!mCurrentFile) return 1;
    if (!mCurrentFile->AcceptsSizes(headerLength, dataLength)) return 1;
    if (!mCurrentFile->AllocateBuffers()) return 1;
    if (headerSlot) *headerSlot = mCurrentFile->HeaderBuffer();
    if (dataSlot) *dataSlot = mCurrentFile->DataBuffer();
    char name[64];
    CopyText(name, sizeof(name), entryName);
    if (mInterface) mInterface->OnLoadReady(name, sizeof(name), headerLength, dataLength);
    return 0;
}

int MemcardManager::OnCheckLoadedData(const uint8_t* data) {
    ConsolePrintf("Memcard: OnCheckLoadedData \n");
    // Missing data or a missing file counts as a failed check (1). The interface is told either
    // way.
    const int result = mCurrentFile && data ? mCurrentFile->Verify(data) : 1;
    if (mInterface) mInterface->OnCheckLoadedData();
    return result;
}

void MemcardManager::OnLoadDone(const char* entryName) {
    char name[64];
    CopyText(name, sizeof(name), entryName);
    if (mCurrentFile) {
        // Load reads the buffers and AfterLoad may free them, as the ghost's does, so this order
        // must stay.
        mCurrentFile->Load();
        mCurrentFile->AfterLoad();
    }
    if (mInterface) mInterface->OnLoadDone(name, sizeof(name));
}

// Here the interface goes before the file, unlike after a save or load, because the file compares
// the name with its current entry. A profile or career that got the wrong name would miss its own
// deletion.
void MemcardManager::OnDeleteDone(const char* entryName) {
    ConsolePrintf("Memcard: OnDeleteDone entry: %s \n", entryName ? entryName : "");
    char name[64];
    CopyText(name, sizeof(name), entryName);
    if (mInterface) mInterface->OnDeleteDone(name, sizeof(name)); // replaces the name while replaying
    if (mCurrentFile) mCurrentFile->OnDeleted(name);
}

// The count is kept apart from the list because OnEntryFound also counts entries it does not list;
// both must be cleared together.
void MemcardManager::OnClearEntries() {
    ConsolePrintf("Memcard: OnClearEntries \n");
    mEntries.clear();
    mEntryCount = 0;
    if (mInterface) mInterface->OnClearEntries();
}

void MemcardManager::OnEntryFound(Ostrel::EntryInfo& info) {
    if (mInterface) mInterface->OnEntryFound(info);
    // The interface may have written the name, so it is terminated here before strlen and the kind
    // lookup read it.
    info.name[sizeof(info.name) - 1] = 0;
    // With this flag set, entries are counted without looking at their kind, and none is listed.
    if (mInterface && mInterface->GetOtherFolderFlag()) {
        ++mEntryCount;
        return;
    }
    const int kind = mInterface ? mInterface->FindKindOfEntry(info.name) : -2;
    IMemcardFile* file = mInterface ? mInterface->GetFile(kind) : nullptr;
    if (!file) return;
    ++mEntryCount;
    const size_t prefix = std::strlen(file->Prefix());
    // Entries are listed without their prefix: "CAREER_01" becomes "01". A bare "CAREER_" has 7
    // characters, equal to the prefix, so it is counted but not listed, and the copy below never
    // starts past the end of the name.
    if (prefix >= std::strlen(info.name)) return;
    MemcardEntry entry{};
    CopyText(entry.name, sizeof(entry.name), info.name + prefix);
    entry.kind = kind;
    BreakDownTime(info.modification, entry);
    mEntries.push_back(entry);
}

void MemcardManager::OnFindEntriesDone(int32_t code) {
    ConsolePrintf("Memcard: OnFindEntriesDone, %d \n", code);
    mLastResult = code;
    mHasFindOptions = false;
    if (mCurrentFile) {
        // Sorted by the current file's rule before the interface is told, so it finds a finished
        // list. The count handed over can be larger than the list.
        mCurrentFile->SortEntries(mEntries);
        mCurrentFile->SetFoundCount(mEntryCount);
    }
    if (mInterface) mInterface->OnFindEntriesDone(code);
    mLastResult = code;
}

void MemcardManager::OnRetry(int32_t code) {
    ConsolePrintf("Memcard: OnRetry, %d \n", code);
    if (mInterface) mInterface->OnRetry(code);
    mLastResult = code;
}

// Drops the current file's buffers first, so a failed load or save leaves none behind. Save also
// calls this directly when preparation fails.
void MemcardManager::OnFailed(int32_t result, int32_t code) {
    if (mCurrentFile) mCurrentFile->DropBuffers();
    mLastResult = code;
    if (mInterface) mInterface->OnFailed(result, code);
    mLastResult = code;
}

void MemcardManager::OnCardChecked(Ostrel::CardInfo& info) {
    ConsolePrintf("Memcard: OnCardChecked %d, %d \n", info.code, static_cast<int>(info.freeClusters));
    if (mInterface) mInterface->OnCardChecked(info);
}

void MemcardManager::OnSetActiveCardDone(int32_t result, int32_t code) {
    ConsolePrintf("Memcard: OnSetActiveCardDone, %d, %d\n", result, code);
    mLastResult = code;
    if (mInterface) mInterface->OnSetActiveCardDone(result, code);
    mLastResult = code;
}

void MemcardManager::OnSetAutosaveDone(int32_t result, int32_t code, int32_t state) {
    ConsolePrintf("Memcard: OnSetAutosaveDone, %d, %d, %d \n", result, code, state);
    mLastResult = code;
    // State 1 suspends autosaving and any other state lifts it. It is set on both sides of the
    // interface call, as the result is.
    mAutosaveSuspended = state == 1;
    if (mInterface) mInterface->OnSetAutosaveDone(result, code, state);
    mLastResult = code;
    mAutosaveSuspended = state == 1;
}

void MemcardManager::OnCardRemoved() {
    ConsolePrintf("Memcard: OnCardRemoved \n");
    mLastResult = 3;
    if (mInterface) mInterface->OnCardRemoved();
    // Lifts the suspension, so IsAutosaveOn depends on the player's option again.
    mAutosaveSuspended = 0;
}

void MemcardManager::OnSetMonitorDone(int32_t result, int32_t code) {
    ConsolePrintf("Memcard: OnSetMonitorDone, %d, %d\n", result, code);
    // Keeps the result, where most callbacks keep the code. SetMonitor passes 0 as the result and
    // the state as the code, so the last result becomes 0.
    mLastResult = result;
    if (mInterface) mInterface->OnSetMonitorDone(result, code);
    mLastResult = result;
}

void MemcardManager::OnCardChanged(int32_t result, int32_t code) {
    ConsolePrintf("Memcard: OnCardChanged, %d, %d \n", result, code);
    // A fixed value, the same as after a removal; the reported code goes to the interface but is
    // not kept here.
    mLastResult = 3;
    if (mInterface) mInterface->OnCardChanged(result, code);
}

// --- requests -----------------------------------------------------------------

void MemcardManager::BootupCheck() {
    ConsolePrintf("Memcard: Start of Bootup Check \n");
    if (!mInterface) return;
    IMemcardFile* profile = mInterface->GetProfileFile();
    IMemcardFile* career = mInterface->GetCareerFile();
    mCurrentFile = profile;
    if (profile) profile->SetEntryName("*");
    if (career) career->SetEntryName("*");
    for (IMemcardFile* file : {profile, career})
        if (file) file->BuildSaveInfo();
    delete mBootRequest;
    // Kept as a member because the library receives it by reference; OnBootupCheckDone deletes it.
    // The copy leaves the last byte of the folder untouched, so a long name relies on the request
    // starting out zeroed.
    mBootRequest = new Ostrel::BootRequest();
    if (profile) std::strncpy(mBootRequest->folder, profile->EntryName(), sizeof(mBootRequest->folder) - 1);
    if (Replaying() || !mLibrary) return;
    mLibrary->BootupCheck(*mBootRequest);
}

void MemcardManager::CheckCard() {
    ConsolePrintf("Memcard: Start of CheckCard \n");
    if (Replaying() || !mLibrary) return;
    mLibrary->CheckCard(0);
}

void MemcardManager::Delete(IMemcardFile* file) {
    mCurrentFile = file;
    if (!file) return;
    ConsolePrintf("Memcard: Deleteing %s \n", file->EntryName());
    if (Replaying() || !mLibrary) return;
    mLibrary->Delete(file->EntryName(), file->TypeLabel());
}

void MemcardManager::FindAll(IMemcardFile* file) {
    mCurrentFile = file;
    if (!file) return;
    // The kind's prefix and "*": every entry of this kind.
    file->SetEntryName("*");
    FindEntries(file);
}

void MemcardManager::FindEntries(IMemcardFile* file) {
    mCurrentFile = file;
    if (!file) return;
    ConsolePrintf("Memcard: Start of FindEntries %s \n", file->EntryName());
    // Runs before the replay test, so a replayed search starts with an empty list too.
    OnClearEntries();
    mHasFindOptions = true;
    if (Replaying() || !mLibrary) return;
    mLibrary->FindEntries(file->EntryName(), nullptr);
}

// Buffers are not allocated here but in OnLoadReady, once the sizes are known. A null file still
// clears the current file and the abort flag, then nothing is loaded.
void MemcardManager::Load(IMemcardFile* file, bool silent) {
    mCurrentFile = file;
    gMemcardLoadAborted = 0;
    if (!file) return;
    ConsolePrintf("Memcard: Start of Load %s, %d \n", file->EntryName(), silent ? 1 : 0);
    if (silent)
        SetSilentLoadBits();
    else
        SetMessageBits(0, 0xFFFFFFFFu);
    if (Replaying() || !mLibrary) return;
    mLibrary->Load(file->EntryName(), file->DisplayName(), nullptr, file->TypeLabel());
}

void MemcardManager::AnswerMessage(int32_t choice) {
    if (Replaying() || !mLibrary) return;
    mLibrary->AnswerMessage(choice);
}

void MemcardManager::Save(IMemcardFile* file, bool silent) {
    mCurrentFile = file;
    if (!file) return;
    ConsolePrintf("Memcard: Start of save, silent: %b \n", silent);
    if (silent)
        SetSilentSaveBits();
    else
        SetMessageBits(0, 0xFFFFFFFFu);
    // Done before the replay test, so the file goes through the same preparation in a replay as in
    // a live run.
    const bool prepared = file->PrepareSave();
    if (Replaying() || !mLibrary) return;
    // Buffers that were not filled must never be written over a good save.
    if (!prepared || !file->GetSaveInfo() || !file->HeaderBuffer() || !file->DataBuffer()) {
        // The failure is reported from inside this call, so the caller can see OnFailed before
        // Save returns.
        OnFailed(Ostrel::kResultFailure, Ostrel::kCodeDeviceError);
        return;
    }
    // The library is given the file's own buffers, so nothing may drop them between here and
    // OnSaveDone or OnFailed.
    mLibrary->Save(file->EntryName(), file->HeaderBuffer(), file->DataBuffer(), *file->GetSaveInfo());
}

void MemcardManager::SetActiveCard(int32_t value) {
    ConsolePrintf("Memcard: In SetActiveCard \n");
    if (Replaying() || !mLibrary) return;
    mLibrary->SetActiveCard(value);
}

void MemcardManager::SetAutosave(int32_t state) {
    ConsolePrintf("Memcard: SetAutosave \n");
    if (Replaying() || !mLibrary) return;
    mLibrary->SetAutosave(state);
}

void MemcardManager::SetMessageBits(int32_t mode, uint32_t bits) {
    if (Replaying() || !mLibrary) return;
    mLibrary->SetMessageBits(mode, bits);
}

void MemcardManager::SetMonitor(int32_t state) {
    ConsolePrintf("Memcard: In SetMonitor \n");
    // While replaying, the recorded answer arrives with the recording.
    if (Replaying()) return;
    // Answers at once without asking the library, so the callback has already run when this
    // returns.
    OnSetMonitorDone(0, state);
}

// The mask comes to 0x7001. Ordinary loads and saves use mode 0 with all bits set, which also
// undoes an earlier silent request.
void MemcardManager::SetSilentLoadBits() {
    SetMessageBits(1, 0x1 | 0x1000 | 0x2000 | 0x4000);
}

// The mask comes to 0x701 and shares just bit 0x1 with the load mask, so the two are not
// interchangeable.
void MemcardManager::SetSilentSaveBits() {
    SetMessageBits(1, 0x1 | 0x100 | 0x400 | 0x200);
}

} // namespace QZ::Memcard
