/*
 * Runs save, load, delete, find and card requests against a folder on disk. An Instance call packs
 * its arguments into a Slot and queues it on the Engine; Update must then be called repeatedly to
 * move the running request through its numbered steps. Results, questions to the player and load
 * buffers pass through the game interface's callbacks, and a message on screen holds its request
 * until AnswerMessage is called. SetRoot has to come first, since file work fails without a root
 * folder. A save goes to a second file that is renamed over the old one, and
 * RecoverInterruptedSaves deals with such files left behind.
 */
#include "save/device/Ostrel.h"

#include "core/Console.h"
#include "core/String.h"
#include "platform/fs/Path.h"
#include "platform/fs/Root.h"
#include "save/device/BlockCrc.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace Ostrel {
namespace {

constexpr size_t kMaxRoot = 260;
// With its terminator this fills the 32-byte name arrays.
constexpr size_t kMaxName = 31;
constexpr size_t kTextChars = 1024;
// A message and its four possible options need five texts at the same time; with fewer buffers the
// last option would overwrite the message.
constexpr int kTextBuffers = 5;
// The new copy of a save is written beside the old one under this suffix
// and renamed over it once complete.
constexpr const char* kNewSuffix = ".new";

// Platform layer of this system: every poll advances the current step.
class PCInterface {
public:
    // A zero here would make Update skip the step for that call.
    int Poll() {
        mMessage = {};
        return 1;
    }
    void Feedback(int32_t code, int32_t /*unused*/) { mLastFeedback = code; }

private:
    struct Message {
        int32_t number = 0;
    } mMessage;
    int32_t mLastFeedback = 0;
};

// An entry name usable as one plain path component.
bool IsPlainName(const char* name) {
    // The name becomes both a folder and a file under the root, so anything that could lead
    // elsewhere is refused: "..", "a/b" and "C:x" all fail.
    if (!name || !*name) return false;
    const std::string_view n(name);
    if (n == "." || n == "..") return false;
    // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
    // and be refused as control characters.
    for (unsigned char c : n)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

// The array is zeroed first, so the bytes after the name are defined when it is copied whole.
void CopyName(char (&out)[32], const char* in) {
    std::memset(out, 0, sizeof(out));
    StrCpyTruncate(out, in, int(kMaxName) + 1);
}

} // namespace

// Sorts a failed request into the cases a player can mend.
SaveFailure::Reason SaveFailureReason(const platform::fs::Status& st) {
    using platform::fs::Error;
    // The system's error number is consulted first; the portable error decides only when that
    // number is none of those listed.
    switch (st.systemError) {
    case ENOSPC:
    case EDQUOT:
        return SaveFailure::kFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return SaveFailure::kReadOnly;
    case ENOENT:
    case ENOTDIR:
        return SaveFailure::kMissing;
    default:
        break;
    }
    if (st.error == Error::NoSpace) return SaveFailure::kFull;
    if (st.error == Error::NotFound) return SaveFailure::kMissing;
    return SaveFailure::kOther;
}

namespace {

// Fits a time into a signed 32-bit field without wrapping: -5 gives 0, and 0x80000000 gives
// 0x7FFFFFFF and not a negative number.
int32_t ClampTime(int64_t t) {
    if (t < 0) return 0;
    return t > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(t);
}

// One request with what it needs until it completes. The header and data pointers are borrowed: a
// save reads them in a later Update, so the caller must keep both buffers alive and unchanged
// until the request has ended. A find uses the full name of up to 64 characters as its pattern,
// while the file steps of the other requests use the shorter copy made in StartSlot.
struct Slot {
    OpKind kind = kOpIdle;
    char name[65] = {};
    const uint8_t* header = nullptr;
    const uint8_t* data = nullptr;
    SaveInfo info;
    Options options;
    bool hasOptions = false;
    char16_t displayName[32] = {};
    char16_t argument[32] = {};
    int32_t value = 0;
    BootRequest boot;
};

// Null gives an empty text. The capacity must be at least 1, because the terminator is written in
// any case.
void CopyWide(char16_t* out, size_t capacity, const char16_t* in) {
    size_t i = 0;
    if (in)
        for (; i + 1 < capacity && in[i]; ++i)
            out[i] = in[i];
    out[i] = 0;
}

} // namespace

// Holds one running request and up to two waiting ones in a ring of three slots. mQueueKind tells
// whether the queue is in use and mKind whether a request is running. The two differ inside
// Complete, where mKind is already idle but mQueueKind keeps a request made by a callback from
// starting in the middle.
class Engine {
public:
    // The thread and mutex objects are held by reference count; the game interface is only
    // borrowed and must outlive the engine.
    Engine(const SetupRecord& setup, OstrelIface::IGameInterface* game, const GameInfo& info)
        : mSetup(setup), mGame(game), mGameInfo(info) {
        if (mSetup.thread) mSetup.thread->AddRef();
        if (mSetup.mutex) {
            mSetup.mutex->AddRef();
            mOwnMutex = mSetup.mutex->Create();
        }
    }
    ~Engine() {
        // The mutex goes before the object that created it.
        if (mOwnMutex) mOwnMutex->Release();
        if (mSetup.mutex) mSetup.mutex->Release();
        if (mSetup.thread) mSetup.thread->Release();
    }

    // Requests.
    bool Queue(const Slot& slot);
    void Update();
    // Only stores the choice; the waiting step reads it on a later Update. ShowMessage and
    // StartSlot reset it, so an answer given before its message appears is lost.
    void Answer(int32_t choice) {
        mAnswer = choice;
        mPlatform.Feedback(9 + choice, 0);
    }
    // Mode 1 makes messages answer themselves, mode 2 forces them to be shown, and mode 0 removes
    // both settings. Setting a bit in one word clears it in the other, so no bit is in both.
    void SetMessageBits(int32_t mode, uint32_t bits) {
        if (mode == 1) {
            mAutoBits |= bits;
            mMask &= ~bits;
        } else if (mode == 2) {
            mMask |= bits;
            mAutoBits &= ~bits;
        } else if (mode == 0) {
            mAutoBits &= ~bits;
            mMask &= ~bits;
        }
    }
    const char16_t* MessageText(int number, const MessageArg* args, int argCount);

    std::string mRoot;
    std::unique_ptr<platform::fs::Root> mFiles;
    bool mAutosaveOn = false;
    uint32_t mAutoBits = 0;
    uint32_t mMask = 0;
    // False only while a step writes or removes files. Whether a request is running is told by
    // mKind.
    bool mIdleFlag = true;
    OpKind mKind = kOpIdle;
    CardInfo mLastCard;

private:
    void StartSlot();
    void Complete();
    // Shows message n (or answers it itself); false when it was auto-answered.
    void ShowMessage(int number, uint32_t optionWord, const MessageArg* args, int argCount);
    void Finish();

    void StepSave();
    void StepLoad();
    void StepDelete();
    void StepFind();
    bool WriteSaveFile();
    void FailSave(SaveFailure::Reason reason, const std::string& folder, const std::string& detail) {
        mSaveFailure = SaveFailure{reason, folder, detail};
    }

public:
    SaveFailure mSaveFailure;
    std::vector<InterruptedSave> RecoverInterruptedSaves();

private:
    SetupRecord mSetup;
    OstrelIface::IGameInterface* mGame;
    GameInfo mGameInfo;
    IMutex* mOwnMutex = nullptr;
    PCInterface mPlatform;

    Slot mSlots[3];
    int mSlotIndex = 0;
    OpKind mQueueKind = kOpIdle;
    bool mBootPending = false;

    int32_t mStep = 0;
    // 0 means no answer yet. For the questions 7 and 12, 1 cancels and 2 goes ahead; for the
    // notices, 1 closes them.
    int32_t mAnswer = 0;
    bool mShowing = false;
    int32_t mResult = kResultSuccess;
    int32_t mCode = kCodeNone;
    char mEntryName[32] = {};
    uint8_t* mLoadHeader = nullptr;
    uint8_t* mLoadData = nullptr;

    char16_t mTexts[kTextBuffers][kTextChars] = {};
    int mNextText = 0;
};

// Expands a message into the next buffer of the ring. The returned text survives four more calls;
// the fifth writes over it. Without a text source the result is empty.
const char16_t* Engine::MessageText(int number, const MessageArg* args, int argCount) {
    char16_t* out = mTexts[mNextText];
    mNextText = (mNextText + 1) % kTextBuffers;
    size_t n = 0;
    auto put = [&](char16_t c) {
        // One place is kept for the terminator, so anything past 1023 characters is dropped
        // silently.
        if (n + 1 < kTextChars) out[n++] = c;
    };
    const char* text = mSetup.text ? mSetup.text(mSetup.textContext, number) : nullptr;
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') continue;
        // Arguments are a percent sign and one digit, counted from 0: with a single argument, %0
        // is replaced and %1 vanishes. A percent sign before anything else is copied as it stands.
        if (c == '%' && p[1] >= '0' && p[1] <= '9') {
            const int k = p[1] - '0';
            ++p;
            // An argument the message does not have leaves nothing behind.
            if (k >= argCount || !args) continue;
            if (args[k].text) {
                for (const char16_t* s = args[k].text; *s; ++s)
                    put(*s);
            } else {
                char digits[16];
                const int64_t v = args[k].number;
                const uint64_t mag = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
                int d = 0;
                uint64_t m = mag;
                // Digits come out lowest first: 305 is stored as 5, 0, 3 and then read from the
                // end. The loop runs once even for zero, which gives "0".
                do {
                    digits[d++] = static_cast<char>('0' + m % 10);
                    m /= 10;
                } while (m);
                if (v < 0) put(u'-');
                while (d)
                    put(static_cast<char16_t>(digits[--d]));
            }
            continue;
        }
        put(static_cast<char16_t>(c));
    }
    out[n] = 0;
    return out;
}

// Starts the request at once if nothing is queued, and otherwise puts it behind the others. False
// means only that both waiting places were taken; how the request itself ends is told later by a
// callback.
bool Engine::Queue(const Slot& slot) {
    if (mQueueKind == kOpIdle) {
        for (Slot& s : mSlots)
            s = Slot{};
        mSlots[0] = slot;
        mSlotIndex = 0;
        mQueueKind = slot.kind;
        mBootPending = slot.kind == kOpBootCheck;
        // This can finish the request on the spot, as when autosave is switched off, so a callback
        // may run before Queue returns.
        StartSlot();
        return true;
    }
    // A card check takes no waiting place. Its answer is as old as the last completed check, and
    // the running request is not disturbed.
    if (slot.kind == kOpCardCheck) {
        // Busy: the last card information answers at once.
        mGame->OnCardChecked(mLastCard);
        return true;
    }
    // Waiting slots follow the running one in run order.
    for (int i = 1; i < 3; ++i) {
        // With slot 1 running, slot 2 is tried and then slot 0. Complete looks for the next
        // request in the same order, so requests run first in, first out.
        const int index = (mSlotIndex + i) % 3;
        if (mSlots[index].kind == kOpIdle) {
            mSlots[index] = slot;
            return true;
        }
    }
    ConsolePrintf("Ostrel: request queue full, request dropped\n");
    return false;
}

// Clears what the previous request left and picks the first step. The numbered ranges do not
// overlap: saves use 9 to 14, loads 15 to 18 and deletes 19 to 24.
void Engine::StartSlot() {
    Slot& s = mSlots[mSlotIndex];
    mKind = s.kind;
    mAnswer = 0;
    mShowing = false;
    mResult = kResultPending;
    mCode = kCodePending;
    mSaveFailure = SaveFailure{};
    CopyName(mEntryName, s.name);
    switch (s.kind) {
    case kOpSave:
        mStep = 9;
        break;
    case kOpLoad:
        mStep = 15;
        break;
    case kOpDelete:
        mStep = 19;
        break;
    case kOpAutosave:
        // Switching on takes effect here but is reported by the next Update.
        if (s.value == 1) {
            mAutosaveOn = true;
            mStep = 0;
        } else {
            // Any other state completes at once.
            mAutosaveOn = false;
            mResult = kResultSuccess;
            mCode = kCodeNone;
            // Complete may call StartSlot again for a waiting request, so nothing that belongs to
            // this slot may follow the call.
            Complete();
        }
        break;
    default:
        mStep = 0;
        break;
    }
}

// Either answers the message itself or shows it, and returns at once in both cases. An automatic
// answer goes into mAnswer, so the waiting step moves on at the next Update just as it would after
// the player's choice.
void Engine::ShowMessage(int number, uint32_t optionWord, const MessageArg* args, int argCount) {
    uint32_t bit = 0, answer = 0;
    switch (number) {
    case 7:
        // The overwrite question (7) and the delete question (12) answer themselves with 2, which
        // goes ahead; the notices use 1.
        bit = kAutoOverwrite, answer = 2;
        break;
    case 8:
        bit = kAutoSaveDone, answer = 1;
        break;
    case 9:
        bit = kAutoSaveFailed, answer = 1;
        break;
    case 10:
        bit = kAutoLoadDone, answer = 1;
        break;
    case 11:
        bit = kAutoLoadFailed, answer = 1;
        break;
    case 12:
        bit = kAutoDeleteConfirm, answer = 2;
        break;
    case 13:
        bit = kAutoDeleteDone, answer = 1;
        break;
    case 14:
        bit = kAutoDeleteFailed, answer = 1;
        break;
    default:
        break;
    }
    // mMask has the last word: autosave turns on the bits in kAutosaveBits, but a bit that is also
    // in mMask still brings its message up.
    const uint32_t effective = (mAutoBits | (mAutosaveOn ? kAutosaveBits : 0u)) & ~mMask;
    mAnswer = 0;
    if (bit && (effective & bit)) {
        mAnswer = static_cast<int32_t>(answer);
        return;
    }
    const char16_t* text = MessageText(number, args, argCount);
    const char16_t* options[4] = {};
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        // Each byte, lowest first, is the text number of one option, and 0 means none. For 0x304
        // the bytes are 4, 3, 0 and 0, so the first option is text 4, the second is text 3 and the
        // count is 2.
        const int option = static_cast<int>((optionWord >> (8 * i)) & 0xFF);
        if (option) options[count++] = MessageText(option, nullptr, 0);
    }
    mShowing = true;
    mGame->OnShowMessage(text, count, options);
}

// Takes the message off the screen before the outcome is reported, so OnClearMessage comes ahead
// of the final callback. If the request's messages all answered themselves, there is nothing to
// clear.
void Engine::Finish() {
    if (mShowing) {
        mShowing = false;
        mGame->OnClearMessage();
    }
    mPlatform.Feedback(0, 0);
    Complete();
}

// Empties the slot and goes idle before calling back, so a callback may queue another request.
// That one lands in a waiting slot, because mQueueKind is still set, and the loop at the end finds
// it.
void Engine::Complete() {
    const Slot done = mSlots[mSlotIndex];
    mSlots[mSlotIndex] = Slot{};
    mKind = kOpIdle;
    mStep = 0;
    const int32_t result = mResult, code = mCode;
    char name[32];
    std::memcpy(name, mEntryName, sizeof(name));
    switch (done.kind) {
    case kOpSave:
        // A request the player cancelled also ends in OnFailed, with kResultCancelled and
        // kCodeNone, so the game must look at the result to tell it from an error.
        if (result == kResultSuccess)
            mGame->OnSaveDone(name);
        else
            mGame->OnFailed(result, code);
        break;
    case kOpLoad:
        if (result == kResultSuccess)
            mGame->OnLoadDone(name);
        else
            mGame->OnFailed(result, code);
        break;
    case kOpDelete:
        if (result == kResultSuccess)
            mGame->OnDeleteDone(name);
        else
            mGame->OnFailed(result, code);
        break;
    case kOpFind:
        // A search reports only its code, so finding nothing arrives as kCodeNotFound and not
        // through OnFailed.
        mGame->OnFindEntriesDone(code);
        break;
    case kOpCardCheck: {
        // A copy goes out, so nothing done to it in the callback changes mLastCard.
        CardInfo info = mLastCard;
        mGame->OnCardChecked(info);
        break;
    }
    case kOpAutosave:
        mGame->OnSetAutosaveDone(result, code, done.value);
        break;
    default:
        break;
    }
    // Next filled slot, in order.
    for (int i = 1; i < 3; ++i) {
        const int index = (mSlotIndex + i) % 3;
        if (mSlots[index].kind != kOpIdle) {
            mSlotIndex = index;
            StartSlot();
            return;
        }
    }
    // Marked idle before the boot report, so a request queued from inside OnBootupCheckDone starts
    // at once. The report also waits for requests queued behind the check.
    mQueueKind = kOpIdle;
    if (mBootPending) {
        mBootPending = false;
        mGame->OnBootupCheckDone(kCodeNone, 0x10000, 0, 0);
    }
}

// Runs one step of the current request. File work is done inside a step, so a single call can last
// as long as reading or writing a whole save.
void Engine::Update() {
    if (mKind == kOpIdle) return;
    if (!mPlatform.Poll()) return;
    switch (mKind) {
    case kOpSave:
        StepSave();
        break;
    case kOpLoad:
        StepLoad();
        break;
    case kOpDelete:
        StepDelete();
        break;
    case kOpFind:
        StepFind();
        break;
    case kOpCardCheck: {
        platform::fs::DiskSpace space;
        // Cleared first, so a failed query does not leave the previous card's numbers beside the
        // error code.
        mLastCard = CardInfo{};
        if (mFiles && mFiles->FreeSpace(space)) {
            // Counts too large for the 32-bit fields stay at 0xFFFFFFFF and do not wrap to a small
            // number.
            mLastCard.freeClusters =
                static_cast<uint32_t>(space.freeClusters > 0xFFFFFFFFu ? 0xFFFFFFFFu : space.freeClusters);
            mLastCard.totalClusters =
                static_cast<uint32_t>(space.totalClusters > 0xFFFFFFFFu ? 0xFFFFFFFFu : space.totalClusters);
            mLastCard.present = mLastCard.formatted = 1;
        } else {
            mLastCard.code = kCodeDeviceError;
        }
        mResult = kResultSuccess;
        mCode = kCodeNone;
        Complete();
        break;
    }
    case kOpBootCheck:
        mResult = kResultSuccess;
        mCode = kCodeNone;
        Complete();
        break;
    // Reached only for state 1; StartSlot has already completed the others.
    case kOpAutosave:
        mResult = kResultSuccess;
        mCode = kCodeNone;
        Complete();
        break;
    default:
        mResult = kResultSuccess;
        mCode = kCodeNone;
        Complete();
        break;
    }
}

// Writes entry CAR1 to CAR1/CAR1.new and renames that to CAR1/CAR1 once it is whole, so a stop
// before the rename leaves the old copy untouched. On failure it returns false with the cause in
// mSaveFailure.
bool Engine::WriteSaveFile() {
    const Slot& s = mSlots[mSlotIndex];
    if (!mFiles) {
        FailSave(SaveFailure::kMissing, mRoot, "");
        return false;
    }
    const std::string& root = mFiles->Folder();
    if (!IsPlainName(mEntryName)) {
        FailSave(SaveFailure::kBadName, root, mEntryName);
        return false;
    }
    const std::string folder = mEntryName;
    const std::string folderPath = platform::fs::JoinNative(root, folder);
    const std::string target = folder + "/" + mEntryName;
    const std::string fresh = target + kNewSuffix;
    platform::fs::Status st = mFiles->CreateFolder(folder);
    // An existing folder is the normal case when a save is overwritten.
    if (!st && st.error != platform::fs::Error::AlreadyExists) {
        // The saves folder itself is what could not take the new folder.
        FailSave(SaveFailureReason(st), root, st.message);
        return false;
    }

    SaveFileEnvelope env{};
    env.magic = kEnvelopeMagic;
    // Summed in 64 bits so that large lengths cannot wrap; a profile gives 28 + 64 + 20480 =
    // 20572. A null part is accepted only when its length is 0.
    const uint64_t total = uint64_t(kEnvelopeSize) + s.info.headerLength + s.info.dataLength;
    if (total > 0xFFFFFFFFu || (!s.header && s.info.headerLength) || (!s.data && s.info.dataLength)) {
        FailSave(SaveFailure::kOther, folderPath, "the save has no data");
        return false;
    }
    env.totalLength = static_cast<uint32_t>(total);
    env.headerLength = s.info.headerLength;
    env.dataLength = s.info.dataLength;
    env.headerCrc = BlockCrc(s.header, s.info.headerLength);
    env.dataCrc = BlockCrc(s.data, s.info.dataLength);
    // Taken last, because its 24 bytes include the lengths and the two checksums filled in above.
    env.envelopeCrc = BlockCrc(&env, 24);

    mIdleFlag = false;
    platform::fs::File file = mFiles->Open(fresh, platform::fs::OpenMode::Write, &st);
    bool ok = file.IsOpen();
    if (!ok) FailSave(SaveFailureReason(st), folderPath, st.message);
    if (ok) {
        const struct {
            const void* p;
            size_t n;
        } parts[] = {{&env, sizeof(env)}, {s.header, s.info.headerLength}, {s.data, s.info.dataLength}};
        // The order must stay envelope, header, data, since StepLoad reads the parts one after the
        // other. After a failed write the remaining parts are skipped.
        for (const auto& part : parts)
            if (ok && part.n) ok = file.Write(part.p, part.n) == static_cast<int64_t>(part.n);
        if (!ok)
            FailSave(file.LastWriteError() == platform::fs::Error::NoSpace ? SaveFailure::kFull
                                                                           : SaveFailure::kOther,
                     folderPath, "the file could not be written whole");
        if (ok) {
            // The contents must reach the disk before the rename does; otherwise a power cut could
            // leave an incomplete file under the name of the old save.
            ok = file.Flush();
            if (!ok) FailSave(SaveFailure::kOther, folderPath, "the file could not be written to the disk");
        }
        // Closed even after a failed write, because the file is renamed or removed next. A close
        // error is noted only if nothing failed earlier, which keeps the first cause.
        const bool closed = file.Close();
        if (ok && !closed) FailSave(SaveFailure::kOther, folderPath, "the file could not be closed");
        ok = ok && closed;
        if (ok) {
            st = mFiles->Replace(fresh, target);
            ok = static_cast<bool>(st);
            if (!ok) FailSave(SaveFailureReason(st), folderPath, st.message);
        }
        if (ok) {
            // The rename is a change to the folder, so the folder is flushed as well to make the
            // new name last.
            st = mFiles->FlushFolder(folder);
            ok = static_cast<bool>(st);
            if (!ok) FailSave(SaveFailureReason(st), folderPath, st.message);
        }
        if (!ok) mFiles->Remove(fresh); // the old copy stays as it was
    }
    mIdleFlag = true;
    return ok;
}

// Step 9 looks for an old save, 10 waits for the overwrite answer, 11 writes, 12 reports the
// outcome, 13 waits for that to be closed and 14 finishes. With no old save, 9 goes straight to
// 11; a cancel goes from 10 to 14 without a notice.
void Engine::StepSave() {
    const Slot& s = mSlots[mSlotIndex];
    switch (mStep) {
    case 9: {
        bool exists = false;
        std::vector<platform::fs::DirEntry> found;
        if (mFiles && IsPlainName(mEntryName) && mFiles->Search(mEntryName, found)) {
            // Only a folder counts as an old save, and its name is compared without regard to
            // case.
            for (const auto& e : found)
                if (e.isFolder && platform::fs::FoldEqual(e.name, mEntryName)) exists = true;
        }
        if (exists) {
            ShowMessage(7, 0x304, nullptr, 0);
            mStep = 10;
        } else {
            mStep = 11;
        }
        break;
    }
    case 10:
        if (mAnswer == 1) {
            mResult = kResultCancelled;
            mCode = kCodeNone;
            mStep = 14;
        } else if (mAnswer == 2) {
            mStep = 11;
        } else {
            // Any other choice is thrown away and the question stays open.
            mAnswer = 0;
        }
        break;
    case 11:
        if (WriteSaveFile()) {
            mResult = kResultSuccess;
            mCode = kCodeNone;
        } else {
            mResult = kResultFailure;
            mCode = kCodeDeviceError;
        }
        mStep = 12;
        break;
    case 12: {
        if (mResult == kResultSuccess) {
            ShowMessage(8, 5, nullptr, 0);
        } else {
            MessageArg arg;
            arg.text = s.info.displayName;
            ShowMessage(9, 5, &arg, 1);
        }
        mStep = 13;
        break;
    }
    case 13:
        if (mAnswer == 1)
            mStep = 14;
        else
            mAnswer = 0;
        break;
    case 14:
        Finish();
        break;
    default:
        break;
    }
}

// Step 15 does the whole load, 16 reports the outcome, 17 waits and 18 finishes. The result starts
// as success; a check that fails moves mCode away from kCodeNone, and that turns the result into a
// failure at the end of step 15.
void Engine::StepLoad() {
    const Slot& s = mSlots[mSlotIndex];
    switch (mStep) {
    case 15: {
        mResult = kResultSuccess;
        mCode = kCodeNone;
        platform::fs::File file;
        if (mFiles && IsPlainName(mEntryName))
            file = mFiles->Open(std::string(mEntryName) + "/" + mEntryName, platform::fs::OpenMode::Read);
        if (!file.IsOpen()) {
            mResult = kResultFailure;
            mCode = kCodeNotFound;
            mStep = 16;
            break;
        }
        const int64_t length = file.Size();
        SaveFileEnvelope env{};
        if (length < 0) {
            mCode = kCodeDeviceError;
        } else if (file.Read(&env, sizeof(env)) != static_cast<int64_t>(sizeof(env))) {
            mCode = kCodeDeviceError;
        } else {
            if (!CheckEnvelope(env, static_cast<uint64_t>(length))) mCode = kCodeCorrupt;
            uint8_t* header = nullptr;
            uint8_t* data = nullptr;
            // The game is told both lengths and supplies the buffers. A nonzero return, or no
            // buffer for a part that is not empty, ends the load; a code set earlier is kept.
            const int refused =
                mGame->OnLoadReady(mEntryName, env.headerLength, env.dataLength, &header, &data);
            if ((refused || (!header && env.headerLength) || (!data && env.dataLength)) && mCode == kCodeNone)
                mCode = kCodeCorrupt;
            if (mCode == kCodeNone) {
                // The bytes go straight into the game's buffers and are checked afterwards, so
                // after a failed load those buffers may hold partial or damaged data and must not
                // be used.
                if (file.Read(header, env.headerLength) != static_cast<int64_t>(env.headerLength) ||
                    file.Read(data, env.dataLength) != static_cast<int64_t>(env.dataLength)) {
                    mCode = kCodeDeviceError;
                } else if (BlockCrc(header, env.headerLength) != env.headerCrc ||
                           BlockCrc(data, env.dataLength) != env.dataCrc) {
                    mCode = kCodeCorrupt;
                } else if (s.hasOptions && s.options.raw && mGame->OnCheckLoadedData(data) != 0) {
                    // The game's own check comes last, and only when the request brought options
                    // with raw set.
                    mCode = kCodeCorrupt;
                }
            }
        }
        if (mCode != kCodeNone) mResult = kResultFailure;
        mStep = 16;
        break;
    }
    case 16: {
        if (mResult == kResultSuccess) {
            ShowMessage(10, 5, nullptr, 0);
        } else {
            MessageArg arg;
            arg.text = s.displayName;
            ShowMessage(11, 5, &arg, 1);
        }
        mStep = 17;
        break;
    }
    case 17:
        if (mAnswer == 1)
            mStep = 18;
        else
            mAnswer = 0;
        break;
    case 18:
        Finish();
        break;
    default:
        break;
    }
}

// Step 19 asks, 20 waits for the answer, 21 removes the files, 22 reports, 23 waits for the report
// to be closed and 24 finishes. A cancel goes from 20 to 24.
void Engine::StepDelete() {
    const Slot& s = mSlots[mSlotIndex];
    MessageArg arg;
    arg.text = s.argument;
    switch (mStep) {
    case 19:
        ShowMessage(12, 0x304, &arg, 1);
        mStep = 20;
        break;
    case 20:
        if (mAnswer == 1) {
            mResult = kResultCancelled;
            mCode = kCodeNone;
            mStep = 24;
        } else if (mAnswer == 2) {
            mStep = 21;
        } else {
            mAnswer = 0;
        }
        break;
    case 21: {
        int removed = 0;
        bool failed = false;
        if (mFiles && IsPlainName(mEntryName)) {
            mIdleFlag = false;
            std::vector<platform::fs::DirEntry> found;
            if (mFiles->Search(std::string(mEntryName) + "/*", found)) {
                for (const auto& e : found) {
                    if (e.isFolder) continue;
                    if (mFiles->Remove(std::string(mEntryName) + "/" + e.name))
                        ++removed;
                    else
                        failed = true;
                }
                if (mFiles->RemoveFolder(mEntryName))
                    ++removed;
                else
                    failed = true;
            }
            mIdleFlag = true;
        }
        // The folder itself is counted, so a folder with one file gives 2 and an empty one gives
        // 1, and both succeed. One failed removal fails the request, although files already
        // removed stay gone.
        if (removed > 0 && !failed) {
            mResult = kResultSuccess;
            mCode = kCodeNone;
        } else {
            mResult = kResultFailure;
            mCode = kCodeNotFound;
        }
        mStep = 22;
        break;
    }
    case 22:
        if (mResult == kResultSuccess)
            ShowMessage(13, 5, nullptr, 0);
        else
            ShowMessage(14, 5, &arg, 1);
        mStep = 23;
        break;
    case 23:
        if (mAnswer == 1)
            mStep = 24;
        else
            mAnswer = 0;
        break;
    case 24:
        Finish();
        break;
    default:
        break;
    }
}

// Does the whole search in one step: one OnEntryFound for each matching folder, then the closing
// report from Complete.
void Engine::StepFind() {
    const Slot& s = mSlots[mSlotIndex];
    int found = 0;
    std::vector<platform::fs::DirEntry> entries;
    std::string pattern(s.name);
    std::string folderPart;
    // Either kind of slash splits the pattern: "A/B*" gives the folder "A". That part is put back
    // in front of each found name to open its file.
    const size_t cut = pattern.find_last_of("\\/");
    if (cut != std::string::npos) folderPart = pattern.substr(0, cut);
    if (mFiles && !pattern.empty() && mFiles->Search(pattern, entries)) {
        for (const auto& e : entries) {
            if (!e.isFolder || e.name == "." || e.name == "..") continue;
            EntryInfo info;
            CopyName(info.name, e.name.c_str());
            CopyName(info.folder, folderPart.c_str());
            const std::string folderPath = folderPart.empty() ? e.name : folderPart + "/" + e.name;
            platform::fs::File file;
            std::string filePath;
            if (IsPlainName(info.name)) {
                filePath = folderPath + "/" + info.name;
                file = mFiles->Open(filePath, platform::fs::OpenMode::Read);
            }
            // A folder whose file cannot be opened is still reported, only without the file's
            // details.
            if (file.IsOpen()) {
                const int64_t length = file.Size();
                CopyName(info.fileName, info.name);
                if (length > 0) {
                    info.fileLength = static_cast<uint32_t>(length > 0xFFFFFFFF ? 0xFFFFFFFF : length);
                    // Only the size is judged here; damage inside a file of sufficient length
                    // first shows when it is loaded.
                    info.status = length < kEnvelopeSize ? kCodeCorrupt : 0;
                    // Counts header and data together: a profile file of 20572 bytes gives 20544,
                    // which is 64 + 20480.
                    info.dataLength = length < kEnvelopeSize ? 0 : info.fileLength - kEnvelopeSize;
                    platform::fs::FileTimes times;
                    if (mFiles->Times(filePath, times)) {
                        info.creation = ClampTime(times.creation);
                        info.modification = ClampTime(times.modification);
                        info.access = ClampTime(times.access);
                    }
                } else {
                    info.status = kCodeCorrupt;
                }
            }
            ++found;
            mGame->OnEntryFound(info);
        }
    }
    mResult = kResultSuccess;
    mCode = found > 0 ? kCodeNone : kCodeNotFound;
    Complete();
}

namespace {

// What a copy on disk is, read whole: not one of ours, cut short or
// damaged, or sound.
enum class CopyState { kForeign, kDamaged, kSound };

// Larger than any file kind's file: such a file is not one of ours.
constexpr int64_t kLargestSave = 4 * 1024 * 1024;

// The difference between foreign and damaged matters to RecoverInterruptedSaves, which removes a
// damaged new copy but leaves a foreign file alone.
CopyState ReadCopy(platform::fs::Root& files, const std::string& path) {
    platform::fs::File file = files.Open(path, platform::fs::OpenMode::Read);
    if (!file.IsOpen()) return CopyState::kDamaged;
    const int64_t length = file.Size();
    if (length < 0) return CopyState::kDamaged;
    if (length > kLargestSave) return CopyState::kForeign;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length > 0 && file.Read(bytes.data(), bytes.size()) != length) return CopyState::kDamaged;
    // A save stopped before its first four bytes cannot say whose it is; a
    // file of ours always begins with the magic.
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), &kEnvelopeMagic, 4) != 0) return CopyState::kForeign;
    // So 2 bytes count as damaged, as do 10 bytes that begin with the magic, while 10 bytes that
    // begin otherwise are foreign.
    if (bytes.size() < kEnvelopeSize) return CopyState::kDamaged;
    SaveFileEnvelope env;
    std::memcpy(&env, bytes.data(), sizeof env);
    if (!CheckEnvelope(env, bytes.size())) return CopyState::kDamaged;
    // CheckEnvelope has shown that 28 plus both lengths equals the file size, so the two checksum
    // ranges lie inside the buffer. They must not be read before that check.
    const uint8_t* header = bytes.data() + kEnvelopeSize;
    if (BlockCrc(header, env.headerLength) != env.headerCrc ||
        BlockCrc(header + env.headerLength, env.dataLength) != env.dataCrc)
        return CopyState::kDamaged;
    return CopyState::kSound;
}

} // namespace

// Looks in each save folder for a leftover new copy and either makes it the save or removes it,
// with one note for each copy handled. It does nothing while a request runs, since a save in
// progress uses a file of the same name.
std::vector<InterruptedSave> Engine::RecoverInterruptedSaves() {
    std::vector<InterruptedSave> out;
    if (!mFiles || mKind != kOpIdle) return out;
    std::vector<platform::fs::DirEntry> folders;
    if (!mFiles->Search("*", folders)) return out;
    for (const auto& f : folders) {
        if (!f.isFolder || !IsPlainName(f.name.c_str())) continue;
        std::vector<platform::fs::DirEntry> files;
        if (!mFiles->Search(f.name + "/*", files)) continue;
        const std::string freshName = f.name + kNewSuffix;
        const platform::fs::DirEntry* fresh = nullptr;
        const platform::fs::DirEntry* saved = nullptr;
        for (const auto& e : files) {
            if (e.isFolder) continue;
            // The first match counts, without regard to case. Both pointers lead into the files
            // vector, which must not change while they are in use.
            if (!fresh && platform::fs::FoldEqual(e.name, freshName)) fresh = &e;
            if (!saved && platform::fs::FoldEqual(e.name, f.name)) saved = &e;
        }
        if (fresh == nullptr) continue;
        const std::string freshPath = f.name + "/" + fresh->name;
        const CopyState state = ReadCopy(*mFiles, freshPath);
        if (state == CopyState::kForeign) continue;
        InterruptedSave note;
        note.entry = f.name;
        bool keep = state == CopyState::kSound;
        if (keep && saved != nullptr) {
            // A sound saved copy written after this one stays the save.
            const std::string savedPath = f.name + "/" + saved->name;
            platform::fs::FileTimes a, b;
            // The saved copy wins only when it is sound and strictly newer. With both times at 100
            // the new copy replaces it, and the same holds when a time cannot be read or the saved
            // copy is damaged.
            if (ReadCopy(*mFiles, savedPath) == CopyState::kSound && mFiles->Times(savedPath, b) &&
                mFiles->Times(freshPath, a) && b.modification > a.modification)
                keep = false, note.outcome = InterruptedSave::kRemovedOlder;
        } else if (!keep) {
            note.outcome = InterruptedSave::kRemovedDamaged;
        }
        platform::fs::Status st;
        if (keep) {
            // Uses the saved file's own spelling, so a name that differs only in case is replaced
            // and not joined by a second file.
            st = mFiles->Replace(freshPath, f.name + "/" + (saved ? saved->name : f.name));
            if (st) st = mFiles->FlushFolder(f.name);
            note.outcome = InterruptedSave::kKept;
        } else {
            st = mFiles->Remove(freshPath);
        }
        if (!st) {
            // A failed rename, flush or removal overrides the outcome chosen above.
            note.outcome = InterruptedSave::kLeft;
            note.detail = st.message;
        }
        ConsolePrintf("Ostrel: %s\n", DescribeInterruptedSave(note).c_str());
        out.push_back(std::move(note));
    }
    return out;
}

// Returns a clause without a capital or full stop, not a whole sentence, and an empty text when
// nothing failed. The detail is added only for a bad name or a cause outside the listed ones.
std::string DescribeSaveFailure(const SaveFailure& failure) {
    const std::string& f = failure.folder;
    switch (failure.reason) {
    case SaveFailure::kNone:
        return "";
    case SaveFailure::kFull:
        return "the disk holding the folder " + f + " is full";
    case SaveFailure::kReadOnly:
        return "the folder " + f + " is read-only";
    case SaveFailure::kMissing:
        return "the folder " + f + " is missing";
    case SaveFailure::kBadName:
        return "the name \"" + failure.detail + "\" is not one folder name in " + f;
    case SaveFailure::kOther:
        break;
    }
    return "the folder " + f + " could not be written" +
           (failure.detail.empty() ? "" : ": " + failure.detail);
}

std::string DescribeInterruptedSave(const InterruptedSave& save) {
    const std::string& e = save.entry;
    switch (save.outcome) {
    case InterruptedSave::kKept:
        return "the interrupted save " + e + " was whole and is kept";
    case InterruptedSave::kRemovedDamaged:
        return "the interrupted save " + e + " was incomplete and is removed";
    case InterruptedSave::kRemovedOlder:
        return "the interrupted save " + e + " is older than the saved copy and is removed";
    case InterruptedSave::kLeft:
        break;
    }
    return "the interrupted save " + e + " could not be tidied: " + save.detail;
}

// The lengths are added in 64 bits, so two large fields cannot wrap round to the right total. Only
// the envelope is judged; the caller still has to check the header and data against their
// checksums.
bool CheckEnvelope(const SaveFileEnvelope& env, uint64_t fileLength) {
    return env.magic == kEnvelopeMagic && env.totalLength == fileLength &&
           uint64_t(kEnvelopeSize) + env.headerLength + env.dataLength == fileLength &&
           BlockCrc(&env, 24) == env.envelopeCrc;
}

// ---------------------------------------------------------------------------

namespace {
Instance* gInstance = nullptr;
}

// If an instance already exists, it is returned and the arguments are ignored, so a new setup
// needs Destroy first.
Instance* Instance::Create(const SetupRecord& setup, OstrelIface::IGameInterface* game,
                           const GameInfo& info) {
    if (gInstance) return gInstance;
    gInstance = new Instance();
    gInstance->mEngine = std::make_unique<Engine>(setup, game, info);
    return gInstance;
}

Instance* Instance::Get() {
    return gInstance;
}

// Requests still queued are dropped without a callback, and pointers from Get or GetMessageText
// are invalid afterwards.
void Instance::Destroy() {
    delete gInstance;
    gInstance = nullptr;
}

// Defined here because Engine is a complete type only in this file, and destroying it needs that.
Instance::~Instance() = default;

// Paths are cut to 260 characters. The folder object is replaced, so a pointer taken earlier from
// GetRootFiles must not be used any more.
void Instance::SetRoot(const std::string& path) {
    std::string root = path.size() > kMaxRoot ? path.substr(0, kMaxRoot) : path;
    mEngine->mRoot = root;
    mEngine->mFiles = std::make_unique<platform::fs::Root>(root);
}

const std::string& Instance::GetRoot() const {
    return mEngine->mRoot;
}

platform::fs::Root* Instance::GetRootFiles() {
    return mEngine->mFiles.get();
}

bool Instance::BootupCheck(const BootRequest& request) {
    Slot s;
    s.kind = kOpBootCheck;
    s.boot = request;
    return mEngine->Queue(s);
}

bool Instance::CheckCard(int32_t value) {
    Slot s;
    s.kind = kOpCardCheck;
    s.value = value;
    return mEngine->Queue(s);
}

bool Instance::FindEntries(const char* pattern, const Options* options) {
    Slot s;
    s.kind = kOpFind;
    // The last byte is left out of the copy; as the slot starts zeroed, it ends the text even when
    // the pattern is cut at 64 characters.
    if (pattern) std::strncpy(s.name, pattern, sizeof(s.name) - 1);
    if (options) s.options = *options, s.hasOptions = true;
    return mEngine->Queue(s);
}

bool Instance::Load(const char* entryName, const char16_t* displayName, const Options* options,
                    const char16_t* typeLabel) {
    Slot s;
    s.kind = kOpLoad;
    if (entryName) std::strncpy(s.name, entryName, sizeof(s.name) - 1);
    CopyWide(s.displayName, 32, displayName);
    CopyWide(s.argument, 32, typeLabel);
    if (options) s.options = *options, s.hasOptions = true;
    return mEngine->Queue(s);
}

// Nothing is written yet when this returns; true means only that the request was accepted.
bool Instance::Save(const char* entryName, const uint8_t* header, const uint8_t* data, const SaveInfo& info) {
    Slot s;
    s.kind = kOpSave;
    if (entryName) std::strncpy(s.name, entryName, sizeof(s.name) - 1);
    s.header = header;
    s.data = data;
    s.info = info;
    return mEngine->Queue(s);
}

bool Instance::Delete(const char* entryName, const char16_t* argument) {
    Slot s;
    s.kind = kOpDelete;
    if (entryName) std::strncpy(s.name, entryName, sizeof(s.name) - 1);
    CopyWide(s.argument, 32, argument);
    return mEngine->Queue(s);
}

bool Instance::SetAutosave(int32_t state) {
    Slot s;
    s.kind = kOpAutosave;
    s.value = state;
    return mEngine->Queue(s);
}

void Instance::AnswerMessage(int32_t choice) {
    mEngine->Answer(choice);
}

void Instance::SetMessageBits(int32_t mode, uint32_t bits) {
    mEngine->SetMessageBits(mode, bits);
}

void Instance::SetActiveCard(int32_t /*value*/) {}

// Can be true in the middle of a request, between two steps; IsBusy tells whether one is running.
bool Instance::IsIdle() const {
    return mEngine->mIdleFlag;
}

bool Instance::IsBusy() const {
    return mEngine->mKind != kOpIdle;
}

// Read this inside OnFailed or before another request starts: Complete goes on to the next waiting
// request right after the callback, and StartSlot clears the record.
const SaveFailure& Instance::LastSaveFailure() const {
    return mEngine->mSaveFailure;
}

std::vector<InterruptedSave> Instance::RecoverInterruptedSaves() {
    return mEngine->RecoverInterruptedSaves();
}

// The elapsed time plays no part; a request advances by calls, so its pace depends on how often
// this is called.
void Instance::Update(uint32_t /*milliseconds*/) {
    mEngine->Update();
}

uint32_t Instance::AutoAnswerBits() const {
    return mEngine->mAutoBits;
}

uint32_t Instance::MaskBits() const {
    return mEngine->mMask;
}

bool Instance::IsAutosaveOn() const {
    return mEngine->mAutosaveOn;
}

// Uses up one of the shared text buffers, so a caller that wants to keep the text must copy it.
const char16_t* Instance::GetMessageText(int number, const MessageArg* args, int argCount) {
    return mEngine->MessageText(number, args, argCount);
}

} // namespace Ostrel
