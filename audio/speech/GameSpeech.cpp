/*
 * Loads the language's speech files, queues each requested sentence phrase by phrase on one
 * streaming voice, and reports when it starts and ends. SpeechInit builds the shared tables, pools
 * and scheduler, then creates module 1, whose Init starts four asynchronous reads; the last good
 * one triggers BankSetUp. From then on the service's Update drives GameSpeech::Update, which
 * starts requests, sets the voice's gain and drops finished sentences. gTable and gTickets are
 * shared by the whole process, so an old module must be gone before a new one starts its reads.
 * Samples are held while the player may still use them.
 */
#include "audio/speech/GameSpeech.h"
#include "audio/speech/soundai/SoundAI.h"

#include "audio/engine/core/Dac.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/game/AudioMemory.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SndBase.h"
#include "audio/game/SoundServices.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/speech/PersistantSpeechData.h"
#include "audio/speech/VoiceActor.h"
#include "core/Console.h"
#include "core/SlotPool.h"
#include "files/BigHandler.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "gameplay/AttribRead.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace xj::audio::core;

namespace Speech {

namespace {

constexpr uint32_t kSpeechStreamPool = MakeFourCC('S', 'p', 'c', 'h');
// Comes to 4410: a tenth of a second of 22050 Hz sound at two bytes a sample.
constexpr uint32_t kBytesPer100ms = 22050 * 16 / 80;
// This table and the two below are indexed by the same file number, so their order must match the
// kEventsFile, kHeaderFile, kModuleFile and kSampleTableFile indices used on mBlocks.
constexpr const char* kFileLabels[kSpeechFiles] = {"AUD: Game speech events", "AUD: Game speech hdr data",
                                                   "AUD: Game speech VRISK data",
                                                   "AUD: Game speech sth data"};
constexpr uint32_t kFileOffsets[kSpeechFiles] = {kLanguageEvents, kLanguageHeaderData, kLanguageModule,
                                                 kLanguageSampleTables};
constexpr uint32_t kFileFlags[kSpeechFiles] = {GameSpeech::kEventsLoaded, GameSpeech::kHeadersLoaded,
                                               GameSpeech::kModuleLoaded, GameSpeech::kTablesLoaded};

SpeechModuleTable gTable;
bool gShutDown = true;
char gLogBuffer[256];

// A read in flight carries its module and file; the module waits for its
// reads before it goes.
struct ReadTicket {
    // Set to null by the module's destructor, so that a read finishing late no longer calls into
    // it.
    GameSpeech* module = nullptr;
    int file = 0;
    bool inFlight = false;
};
ReadTicket gTickets[kSpeechFiles];

// Clears inFlight even when the module has let go of the ticket, because the destructor's wait
// loop watches that flag.
void OnRead(void* user, int result) {
    auto* t = static_cast<ReadTicket*>(user);
    t->inFlight = false;
    if (t->module != nullptr) t->module->OnLoaded(t->file, result);
}

void* SchedulerAlloc(uint32_t bytes) {
    return TheVriskCoreAllocator.Alloc(bytes, "VRISKSOUND", 0);
}

void SchedulerFree(void* block) {
    TheVriskCoreAllocator.Free(block, 0);
}

// Text beyond 255 characters is cut off. The finished line is printed through "%s", so a percent
// sign in it is not taken as a format again.
void SchedulerLog(const char* format, ...) {
    va_list list;
    va_start(list, format);
    std::vsnprintf(gLogBuffer, sizeof gLogBuffer, format, list);
    va_end(list);
    ConsolePrintf("%s", gLogBuffer);
}

// This and the next three functions are fixed answers for the scheduler's hooks, set in
// SpeechInit: nothing is evaluated or emitted, speaking is always allowed and no retry is made.
int EvaluateNothing(uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}
void EmitNothing(uint32_t, uint32_t, uint32_t, uint32_t) {}
int MaySpeak(uint32_t) {
    return 1;
}
int NoRetry(int, uint32_t*) {
    return 0;
}

void SetMixOutput(CARSFX* object, int index, uint16_t value) {
    if (object != nullptr && object->mMixIO != nullptr && object->mMixIO->mOutputs != nullptr)
        object->mMixIO->mOutputs->mOutputs[index] = value;
}

// A tick is a quarter of a millisecond, so 12000 ticks give 3.0 seconds. Subtracting as unsigned
// keeps the difference right when the tick counter wraps.
float SecondsSince(int32_t ticks) {
    return float(int32_t(uint32_t(SpeechNow()) - uint32_t(ticks))) * 0.00025f;
}

void NotifyStatus(ScheduledSpeechEvent* request, Hermes::PortKey port) {
    Hermes::MNotifySpeechStatus status;
    status.Event = request;
    status.Send(port);
}

// The request must not be used afterwards; callers clear or replace mCurrent when it pointed here.
void DropRequest(ScheduledSpeechEvent* r) {
    ResetRequest(r);
    FreeRequest(r);
}

// The name the language table gives a speech file ("" when it gives none).
const char* SpeechFileName(int file) {
    const QZXSound* sound = QZXSound::Get();
    return sound != nullptr && file >= 0 && file < kSpeechFiles ? sound->LanguageText(kFileOffsets[file])
                                                                : "";
}

// A speech file that is there but cannot be used is named once; the speech
// of its channel stays silent. The sound-object module is named as the other
// sound modules are.
void ReportSpeechFile(const char* name, bool empty, const char* detail) {
    // The detail also picks the wording. "module damaged (-3)" selects the sound module message,
    // and detail + 7 skips "module " to leave "damaged (-3)". The bare word "module" is passed
    // only with empty set, where detail + 7 is not evaluated. A null detail is likewise allowed
    // only for an empty file.
    if (name == nullptr || name[0] == '\0') return;
    char message[320];
    if (detail != nullptr && std::strncmp(detail, "module", 6) == 0)
        std::snprintf(message, sizeof message, "sound module %s is %s; its sounds stay silent", name,
                      empty ? "empty" : detail + 7);
    else if (empty)
        std::snprintf(message, sizeof message,
                      "warning: cannot load %s: the file is empty; the speech stays silent", name);
    else
        std::snprintf(message, sizeof message,
                      "warning: cannot load %s: the file is damaged (%s); the speech stays silent", name,
                      detail);
    QZXSound::ReportProblem(name, message);
}

} // namespace

int32_t SpeechNow() {
    return AudioTicks();
}

uint32_t SpeechClockMs() {
    // Counts 60 frames to the second, so frame 90 is 1500 ms. The product is taken in 64 bits so
    // that it cannot overflow before the division.
    return uint32_t(uint64_t(RealTimeFrameCount) * 1000u / 60u);
}

int SpeechMode() {
    return gTable.mode;
}

bool SpeechIsShutDown() {
    return gShutDown;
}

SpeechModuleTable& SpeechModules() {
    return gTable;
}

// Returns null for an index outside 0 to 2 as well as for an empty slot, so callers need only one
// check.
GameSpeech* GetSpeechModule(int index) {
    return index >= 0 && index <= 2 ? gTable.modules[index] : nullptr;
}

// ---- GameSpeech -----------------------------------------------------------------------

GameSpeech::~GameSpeech() {
    // The reads write into the blocks until they finish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each ticket is detached before the wait, so a completion delivered by ServiceFileCompletions
    // only clears inFlight and does not start bank set-up in a module that is going away. The 30
    // second limit is shared by all tickets.
    for (ReadTicket& t : gTickets) {
        if (t.module != this) continue;
        t.module = nullptr;
        while (t.inFlight && std::chrono::steady_clock::now() < deadline) {
            ServiceFileCompletions();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // StopAll hands the voice's samples to mStoppedSamples, and the waiting release gives the
    // sound thread time to run the stop. Both come before the voice is destroyed, since the stop
    // goes through its player.
    StopAll();
    ReleaseStoppedSamples(true);
    if (mVoice != nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        Voice::Destroy(mVoice);
        mVoice = nullptr;
        mPlayer = mResampler = mSend = nullptr;
    }
    AudioFree(mReleased);
    mReleased = nullptr;
    // The event database and the sound-object module were registered straight from these blocks,
    // and the bank entries point into them, so all three are undone before the blocks are freed.
    SpeechSched_UnbindDatabase(mBlocks[kEventsFile]);
    AudioFree(mBanks);
    mBanks = nullptr;
    if (mRegistered && mBlocks[kModuleFile] != nullptr) Vrisk::UnregisterModule(mBlocks[kModuleFile]);
    for (void*& b : mBlocks) {
        AudioFree(b);
        b = nullptr;
    }
    mStreamArchive.Close();
    mVoiceSamples.clear();
}

// Returns with the reads still in flight; the module becomes usable only when OnLoaded has seen
// all four files. A file without a name or with a negative size is skipped silently, while an
// empty one is reported.
void GameSpeech::Init(uint32_t channel) {
    mChannel = channel;
    QZXSound* sound = QZXSound::Get();
    if (sound == nullptr) return;
    mSecondName = sound->LanguageText(kLanguageSecondName);
    mStreamArchiveName = sound->LanguageText(kLanguageStreamArchive);
    if (mStreamArchiveName[0] != '\0' && !mStreamArchive.Open(mStreamArchiveName)) {
        const int size = bFileSize(mStreamArchiveName);
        if (size >= 0) ReportSpeechFile(mStreamArchiveName, size == 0, "it is no stream archive");
    }
    for (int f = 0; f < kSpeechFiles; ++f) {
        const char* name = sound->LanguageText(kFileOffsets[f]);
        const int size = name[0] != '\0' ? bFileSize(name) : -1;
        if (size == 0) ReportSpeechFile(name, true, f == kModuleFile ? "module" : nullptr);
        if (size < 1) continue;
        mBlocks[f] = AudioAlloc(size_t(size), kFileLabels[f]);
        if (mBlocks[f] == nullptr) continue;
        mSizes[f] = uint32_t(size);
        ReadTicket& t = gTickets[f];
        // The ticket is filled in before the read starts because OnRead takes the module and file
        // number from it. If the read cannot be started, ticket, block and size are all put back
        // to empty.
        t = ReadTicket{this, f, true};
        if (!bReadFileAsync(mBlocks[f], name, 0, size, &OnRead, &t, nullptr)) {
            t = ReadTicket{};
            AudioFree(mBlocks[f]);
            mBlocks[f] = nullptr;
            mSizes[f] = 0;
        }
    }
}

// Runs once for each finished read, in whatever order they end. The byte count must match the size
// asked for exactly; otherwise the file's flag stays clear, so BankSetUp is not reached from here.
void GameSpeech::OnLoaded(int file, int result) {
    if (file < 0 || file >= kSpeechFiles) return;
    // A read that failed or came up short leaves the file missing.
    if (result != int(mSizes[file])) {
        AudioFree(mBlocks[file]);
        mBlocks[file] = nullptr;
        mSizes[file] = 0;
        return;
    }
    // Both files are archives used in place, so the block is given as both the header and the
    // whole data. A damaged one is reported but still counts as loaded; a damaged header file
    // leaves the bank count at 0.
    if (file == kHeaderFile || file == kSampleTableFile) {
        xj::core::BigHandler::ArchiveMemory archive;
        const bool whole = archive.Set(mBlocks[file], mSizes[file], mBlocks[file], mSizes[file]);
        if (file == kHeaderFile) mBankCount = whole ? int(archive.GetEntryCount()) : 0;
        if (!whole) ReportSpeechFile(SpeechFileName(file), false, "it is no archive of banks");
    }
    mFlags |= kFileFlags[file];
    const uint32_t all = kEventsLoaded | kHeadersLoaded | kModuleLoaded | kTablesLoaded;
    if ((mFlags & all) != all) return;
    mFlags |= kAllLoaded;
    BankSetUp();
}

// Registers the module and the event database once, then builds the bank registry. A refused
// module ends the set-up before t.ready is set, while a refused event database is only logged and
// the banks are still bound.
void GameSpeech::BankSetUp() {
    SpeechModuleTable& t = gTable;
    if (t.mode == 1 && (mFlags & kModuleLoaded) != 0 && !mRegistered) {
        t.bankTotal += mBankCount;
        // A copy of nothing but zero bytes holds no channel: damaged too.
        const int32_t code = IsBlankData(mBlocks[kModuleFile], mSizes[kModuleFile])
                                 ? int32_t(VRISK_BAD_IMAGE)
                                 : Vrisk::RegisterModule(mBlocks[kModuleFile], mSizes[kModuleFile]);
        if (code < 0) {
            ConsolePrintf("GameSpeech: the sound-object module is refused\n");
            char detail[32];
            std::snprintf(detail, sizeof detail, "module damaged (%d)", int(code));
            ReportSpeechFile(SpeechFileName(kModuleFile), false, detail);
            return;
        }
        mRegistered = true;
        if (SpeechSched_RegisterDatabase(mBlocks[kEventsFile], mSizes[kEventsFile], mChannel) == 0) {
            ConsolePrintf("GameSpeech: the speech event database is refused\n");
            // A refusal alone does not prove a damaged file, so the file is named only when its
            // table fails the separate check.
            if (!SpeechSched_IsDatabaseWhole(mBlocks[kEventsFile], mSizes[kEventsFile]))
                ReportSpeechFile(SpeechFileName(kEventsFile), false, "its event table does not hold");
        }
    }
    if (!mRegistered) return;
    AudioFree(t.registry);
    // The registry has to be sized and initialised before BindBanks, which registers each bank
    // with the scheduler. It is sized by the total over the table, not by this module's own count.
    t.registry = AudioAlloc(SpeechSched_BankRegistryBytes(uint32_t(t.bankTotal)) + 8, "AUD:Speech Bank Ptrs");
    SpeechSched_InitBankRegistry(uint32_t(t.bankTotal), t.registry);
    if (t.mode == 1) BindBanks();
    t.ready = true;
}

// Pairs entry i of the header archive with entry i of the sample table archive, so both must list
// their banks in the same order. The entries point into the loaded blocks and own nothing. Without
// a usable sample table archive the banks are still registered, with a null table.
void GameSpeech::BindBanks() {
    AudioFree(mBanks);
    mBanks = nullptr;
    xj::core::BigHandler::ArchiveMemory headers, tables;
    if (!headers.Set(mBlocks[kHeaderFile], mSizes[kHeaderFile], mBlocks[kHeaderFile], mSizes[kHeaderFile]))
        return;
    const bool haveTables = tables.Set(mBlocks[kSampleTableFile], mSizes[kSampleTableFile],
                                       mBlocks[kSampleTableFile], mSizes[kSampleTableFile]);
    mBankCount = int(headers.GetEntryCount());
    if (mBankCount == 0) return;
    mBanks = static_cast<BankTableEntry*>(
        AudioAlloc(sizeof(BankTableEntry) * size_t(mBankCount), "AUD: Game speech banks"));
    if (mBanks == nullptr) {
        mBankCount = 0;
        return;
    }
    auto* headerBytes = static_cast<uint8_t*>(mBlocks[kHeaderFile]);
    auto* tableBytes = static_cast<uint8_t*>(mBlocks[kSampleTableFile]);
    for (int i = 0; i < mBankCount; ++i) {
        BankTableEntry& b = mBanks[i];
        // The handle starts at -1, so a bank skipped below for its name can never be found by
        // FindBank.
        b = BankTableEntry{nullptr, 0, nullptr, 0, {}, -1};
        uint64_t offset = 0, size = 0;
        headers.GetEntry(uint32_t(i), &offset, &size);
        uint8_t* header = headerBytes + offset;
        b.header = header;
        b.headerBytes = uint32_t(size);
        if (haveTables && tables.GetEntry(uint32_t(i), &offset, &size)) {
            b.sampleTable = tableBytes + offset;
            b.sampleTableBytes = uint32_t(size);
        }
        // The stream entry's name: the header entry's with the ending "dat".
        const char* name = headers.GetEntryName(uint32_t(i));
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        if (length < 3 || length > size_t(kBankNameCapacity)) continue;
        // Only the last three characters change: for "abc.hdr", of length 7, four characters
        // "abc." are copied, then "dat" with its closing zero, giving "abc.dat".
        std::memcpy(b.name, name, length - 3);
        std::memcpy(b.name + length - 3, "dat", 4);
        b.handle = SpeechSched_RegisterBank(header, b.headerBytes);
    }
}

// Negative handles never match, since they mark banks that were not registered. The result points
// into mBanks and is good only until BindBanks runs again or the module goes.
const BankTableEntry* GameSpeech::FindBank(int32_t handle) const {
    for (int i = 0; i < mBankCount && mBanks != nullptr; ++i)
        if (mBanks[i].handle == handle && handle >= 0) return &mBanks[i];
    return nullptr;
}

int GameSpeech::ProcessSampleRequests() {
    if (!IsAudioEnabled()) return 1;
    return Speech::ProcessSampleRequests(this);
}

// Builds the voice at the first phrase that needs it and keeps it until the destructor. On failure
// it returns false and the next phrase tries again.
bool GameSpeech::MakeVoice() {
    if (mVoice != nullptr) return true;
    System* system = GetAudioSystem();
    QZXSound* sound = QZXSound::Get();
    if (system == nullptr || sound == nullptr) return false;
    PlugInRegistry* registry = system->GetPlugInRegistry();
    const PlugInDescriptor* player = registry->FindById(GamePlugInIds::kSndPlayer1);
    const PlugInDescriptor* resample = registry->FindById(MakeFourCC('R', 's', 'p', '0'));
    const PlugInDescriptor* send = registry->FindById(GamePlugInIds::kSend);
    if (player == nullptr || resample == nullptr || send == nullptr) return false;
    // Room for every phrase of a sentence queued back to back.
    const SndPlayer1::CreationParams requests{float(kMaxRequestSamples + 1)};
    // The order fixes both the chain, player to resampler to send, and the order of the instances
    // read back below.
    const VoiceEntry entries[3] = {{&requests, player, 1}, {nullptr, resample, 1}, {nullptr, send, 1}};
    PlugIn** instances = nullptr;
    mVoice = Voice::Create(0, 3, entries, &instances, system);
    if (mVoice == nullptr) return false;
    mVoice->SetName("GameSpeech voice");
    mPlayer = instances[0];
    mResampler = instances[1];
    mSend = instances[2];
    // Starts silent; Update sets the real gain from the mix on each pass while speech is playing.
    mSend->SetParameter(Send::ATTRIBUTE_SETGAIN, 0.0f);
    Send::ConnectByPointerParams connect{
        static_cast<SubMix*>(sound->mWrapper != nullptr ? sound->mWrapper->mSpeechVerbInput : nullptr)};
    mSend->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
    return true;
}

// Tells whether a play request is done; a negative handle asks about the last one queued, and
// without a player the answer is true. It also has a side effect: finding the last queued request
// done restarts the silence clock.
bool GameSpeech::HasReached(float handle) {
    if (mPlayer == nullptr) return true;
    const float asked = handle < 0.0f ? mLastQueued : handle;
    SndPlayer1::IsRequestDoneParams p{asked, 0.0f};
    {
        AudioCoreLock lock(GetAudioSystem());
        mPlayer->HandleEvent(SndPlayer1::EVENT_ISREQUESTDONE, &p);
    }
    const bool done = p.isRequestDone != 0.0f;
    if (done && asked == mLastQueued) mSilenceTime = SpeechNow();
    return done;
}

// Queues the phrases of a request on the voice and makes it the current sentence, which passes its
// ownership to mCurrent. The previous current request is freed on the way.
void GameSpeech::StartSentence(ScheduledSpeechEvent* r) {
    if (r == nullptr) return;
    if (mSoundObject != nullptr) {
        const Attrib::Instance a = EventAttributes(r->eventId);
        const int tenths = GameplayAttrib::Read<uint8_t>(&a, EventKey::kVolume);
        // The attribute is in tenths of full volume: 5 gives 16383 and 10 gives 32767, while 12
        // would give 39320 and is held at 32767.
        const int v = tenths * 32767 / 10;
        mVolume = v > 0x7fff ? 0x7fff : v;
    }
    NotifyStatus(r, Hermes::Ports::kPlayStart);
    int missing = 0;
    const int phrases = r->phraseCount < kMaxRequestSamples ? r->phraseCount : kMaxRequestSamples;
    for (int k = 0; k < phrases; ++k) {
        SpeechSampleData* s = r->samples[k];
        uint64_t entryOffset = 0, entrySize = 0;
        // A phrase counts as missing when it has no sample, when the archive has no such stream,
        // or when its offset lies at or past the end of the stream's entry.
        if (s == nullptr || !mStreamArchive.Locate(s->streamName, &entryOffset, &entrySize) ||
            s->offset >= entrySize) {
            ++missing;
            continue;
        }
        s->lastPlayed = SpeechNow();
        s->word = uint32_t(entrySize);
        // Without a voice the phrase is passed over but not counted as missing, so the request
        // still becomes current and Update then finishes it as a silent one.
        if (!MakeVoice()) continue;
        SndPlayer1::PlayParams play{};
        play.startTime = 0.0;
        // The player needs a position in the whole archive file: an entry at 4096 with the sample
        // 512 bytes into it gives 4608.
        play.streamFileOffset = double(entryOffset + s->offset);
        play.pStreamFilePath = mStreamArchive.FileName();
        play.pRamData = s->header;
        play.streamPoolGuid = kSpeechStreamPool;
        {
            AudioCoreLock lock(GetAudioSystem());
            mPlayer->HandleEvent(SndPlayer1::EVENT_PLAY, &play);
        }
        // The hold is matched by one LetGoSample, made when the phrase has played, when the
        // sentence is dropped, or after a stop. The sample's header is what the player reads from
        // memory, so it has to stay until then.
        HoldSample(s);
        s->requestHandle = play.requestHandle;
        mLastQueued = play.requestHandle;
        if (k == 0) mSentenceFirst = play.requestHandle;
        mSentenceLast = play.requestHandle;
        mVoiceSamples.push_back(s);
        mFlags |= kOnVoice;
    }
    mSentenceStart = SpeechNow();
    mFlags &= ~kStartReported;
    // One missing phrase gives up the whole request and the current one with it. Phrases already
    // queued stay in mVoiceSamples and are let go from there. The test against r keeps the same
    // request from being freed twice.
    if (missing > 0) {
        NotifyStatus(r, Hermes::Ports::kGameplay);
        DropRequest(r);
        if (mCurrent != nullptr && mCurrent != r) DropRequest(mCurrent);
        mCurrent = nullptr;
        mSpeakerId = 0;
        return;
    }
    if (mCurrent != nullptr && mCurrent != r) DropRequest(mCurrent);
    mCurrent = r;
    auto& queue = PlayQueue();
    queue.erase(std::remove(queue.begin(), queue.end(), r), queue.end());
    // The id is copied so that the mix choice in Update still works after ForgetCurrentSpeaker has
    // cleared the pointer.
    mSpeakerId = uint16_t(r->speaker != nullptr ? r->speaker->GetSpeakerId() : 0);
}

void GameSpeech::StartNext() {
    ScheduledSpeechEvent* r = NextToPlay();
    if (r == nullptr) return;
    // Only a priority above 100 cuts off running speech; exactly 100 waits like the rest. StopAll
    // must come first, because it drops mCurrent and would otherwise take the new sentence with
    // it.
    if (r->priority > 100) {
        StopAll();
        StartSentence(r);
        return;
    }
    // Waits for the last queued request rather than the current one, so sentences do not overlap.
    if (mVoice != nullptr && !HasReached(-1.0f)) return;
    StartSentence(r);
}

void GameSpeech::DropPlayedSamples() {
    // The voice lets a sample go once its request has played.
    for (size_t i = 0; i < mVoiceSamples.size();) {
        SpeechSampleData* s = mVoiceSamples[i];
        // A handle below the sentence's first belongs to an earlier sentence and needs no question
        // to the player. The index moves on only when nothing was erased.
        if (s->requestHandle < mSentenceFirst || HasReached(s->requestHandle)) {
            mVoiceSamples.erase(mVoiceSamples.begin() + long(i));
            LetGoSample(s);
        } else {
            ++i;
        }
    }
}

// Runs once per service update and has three cases: speech is playing, nothing is current, or the
// current sentence has ended and is being held. Stopped samples are released even while paused.
void GameSpeech::Update() {
    ReleaseStoppedSamples(false);
    if ((mFlags & kPaused) != 0) return;
    if (!IsAudioEnabled()) {
        SetMixOutput(mSoundObject, 0, 0);
        return;
    }
    if (mSoundObject == nullptr) return;
    // These defaults describe silence, so without a player the code below takes the path for
    // speech that is not playing.
    float current = -1.0f;
    bool lastDone = true;
    double busy = 0.0;
    if (mPlayer != nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        mPlayer->GetParameterFloat(SndPlayer1::ATTRIBUTE_GETCURRENTREQUEST, &current);
        SndPlayer1::IsRequestDoneParams p{mSentenceLast, 0.0f};
        mPlayer->HandleEvent(SndPlayer1::EVENT_ISREQUESTDONE, &p);
        lastDone = p.isRequestDone != 0.0f;
        if (current > -1.0f) mPlayer->GetParameterDouble(SndPlayer1::ATTRIBUTE_GETSAMPLELENGTH, &busy);
    }
    // A request that is queued but not yet begun has no length, so the second test covers the gap:
    // with 7 as the last handle, 6 current and 7 not done, speech still counts as playing.
    const bool playing = busy != 0.0 || (current != mSentenceLast && !lastDone);
    if (playing) {
        SetMixOutput(mSoundObject, 0, 0x7fff);
        mFlags |= kOnVoice;
        DropPlayedSamples();
        // The start is reported after three seconds of playing, or at the end for a shorter
        // sentence. kStartReported keeps it to one report.
        if (mCurrent != nullptr && SecondsSince(mSentenceStart) > 3.0f && (mFlags & kStartReported) == 0) {
            ReportSentence(mCurrent, false);
            mFlags |= kStartReported;
        }
        SetMixOutput(mSoundObject, 2, 0);
        // Speakers 1 to 4 take their level from mix output 1, the others from output 14. The level
        // is divided by 32768 below, so 16384 becomes a gain of 0.5.
        int level = mSoundObject->GetMixOutput(mSpeakerId >= 1 && mSpeakerId <= 4 ? 1 : 14, 0);
        if ((mFlags & kFlag400) != 0 && (mFlags & kFlag20) == 0) level = 0;
        if (mSend != nullptr) {
            AudioCoreLock lock(GetAudioSystem());
            mSend->SetParameter(Send::ATTRIBUTE_SETGAIN, float(level) / 32768.0f);
        }
        SetMixOutput(mSoundObject, 3, uint16_t(mVolume));
        // Called during playback too, so that a request above priority 100 can cut in; others are
        // turned back until the voice has finished.
        StartNext();
        mSilenceTime = SpeechNow();
        return;
    }
    SetMixOutput(mSoundObject, 0, 0);
    if (mCurrent == nullptr) {
        mFlags &= ~(kInterrupting | kOnVoice);
        StartNext();
        return;
    }
    if (mCurrent->finishTime == 0) {
        // Zero means that the end has not been noted yet, so a clock reading of 0 is stored as 1.
        // Without that the end would be reported again on the next pass.
        mCurrent->finishTime = SpeechNow() != 0 ? SpeechNow() : 1;
        if ((mFlags & kStartReported) == 0) {
            ReportSentence(mCurrent, false);
            mFlags |= kStartReported;
        }
        ReportSentence(mCurrent, true);
    }
    // The finished request stays current for the event's hold time, counted in seconds from
    // finishTime. During the hold kInterrupting is set and StartNext may already replace it.
    if (SecondsSince(mCurrent->finishTime) >= EventFloat(mCurrent->eventId, EventLayout::kHold)) {
        mSilenceTime = SpeechNow();
        DropRequest(mCurrent);
        mCurrent = nullptr;
        for (SpeechSampleData* s : mVoiceSamples)
            LetGoSample(s);
        mVoiceSamples.clear();
        mFlags &= ~(kInterrupting | kOnVoice);
        mSentenceFirst = mSentenceLast = 0.0f;
        return;
    }
    mFlags |= kInterrupting | kOnVoice;
    StartNext();
}

// Stops the voice and drops the current request, but leaves the play queue alone. Samples are let
// go at once only when no stop was queued, as without a player or sound system.
void GameSpeech::StopAll() {
    bool queued = false;
    if (mPlayer != nullptr) {
        System* system = GetAudioSystem();
        AudioCoreLock lock(system);
        mPlayer->HandleEvent(SndPlayer1::EVENT_STOP, nullptr);
        if (system != nullptr) {
            // Read under the same lock that covers the stop, so that ReleaseStoppedSamples can
            // tell when a later frame has begun.
            mStopFrame = system->mFrameCounter;
            queued = true;
        }
    }
    // The stop is a command like the plays before it: their samples stay
    // held until the sound thread has run them.
    for (SpeechSampleData* s : mVoiceSamples) {
        if (queued)
            mStoppedSamples.push_back(s);
        else
            LetGoSample(s);
    }
    mVoiceSamples.clear();
    if (mCurrent != nullptr) DropRequest(mCurrent);
    mCurrent = nullptr;
    mFlags &= ~(kInterrupting | kOnVoice | kStartReported);
}

// With wait false it polls and returns if the stop's frame has not passed. With wait true it tries
// for up to a second, then lets the samples go anyway.
void GameSpeech::ReleaseStoppedSamples(bool wait) {
    if (mStoppedSamples.empty()) return;
    if (System* system = GetAudioSystem()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            {
                AudioCoreLock lock(system);
                if (system->IsFrameAfter(mStopFrame)) break;
            }
            if (!wait) return;
            // Without a running sound thread nothing would ever run them.
            if (!Dac::IsRunning() || std::chrono::steady_clock::now() >= deadline) break;
            // Sleeps outside the lock's scope, since the sound thread could not advance the frame
            // if this thread held the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (SpeechSampleData* s : mStoppedSamples)
        LetGoSample(s);
    mStoppedSamples.clear();
}

// Compares pointers only, so it must be called while the address still stands for that speaker.
// The sentence itself plays on.
void GameSpeech::ForgetCurrentSpeaker(const VoiceActor* speaker) {
    if (mCurrent != nullptr && mCurrent->speaker == speaker) mCurrent->speaker = nullptr;
}

// ---- The module's entry points -----------------------------------------------------------

void SpeechInit(int mode) {
    // With audio off nothing is set up and gShutDown keeps its value.
    if (!IsAudioEnabled()) return;
    SpeechModuleTable& t = gTable;
    // 1. Fresh tables.
    SampleMap().Rebuild(kSampleMapSlots);
    ClearRecentEvents();
    ClearAllRequests();
    ClearEventHistory();
    DeferredSampleRequests().clear();
    DeferredSampleRequests().reserve(20);
    // 2.
    t.mode = mode;
    t.bankTotal = 0;
    t.ready = false;
    // 3. The pools, once.
    if (SamplePool() == nullptr) {
        SamplePool() =
            NewSlotPool(int(sizeof(SpeechSampleData)), kSamplePoolSlots, "SpeechSampleData slotpool",
                        unsigned(AudioPoolNumber >= 0 ? AudioPoolNumber : 0));
        if (SamplePool() != nullptr) SamplePool()->ClearFlags(SlotPool::kGrow);
    }
    if (RequestPool() == nullptr) {
        RequestPool() =
            NewSlotPool(int(sizeof(ScheduledSpeechEvent)), kRequestPoolSlots, "ScheduledSpeechEvent slotpool",
                        unsigned(AudioPoolNumber >= 0 ? AudioPoolNumber : 0));
        if (RequestPool() != nullptr) RequestPool()->ClearFlags(SlotPool::kGrow);
    }
    // 5. The seed: random the first time, then one more each time.
    if (!t.seeded) {
        QZXSound* sound = QZXSound::Get();
        t.seed = sound != nullptr ? sound->Random(0x7FFFFFFF) : 0;
        t.seeded = true;
    } else {
        t.seed = t.seed + 1;
    }
    // 6.
    if (System* system = GetAudioSystem()) {
        AudioCoreLock lock(system);
        // Made under the same id that StartSentence passes with each play request, so that the
        // player can find it.
        if (t.streamPool == nullptr)
            t.streamPool =
                StreamPool::Create(kSpeechStreamPool, 1, kSpeechStreamPoolBytes, 10, system, nullptr);
    }
    // 7. The scheduler.
    SpeechSched_SetAllocator(&SchedulerAlloc, &SchedulerFree);
    // The scheduler is given the seed without its sign.
    SpeechSched_Init(&OnPhrase, t.seed < 0 ? -t.seed : t.seed, kBytesPer100ms);
    SpeechSchedHost* host = SpeechSched_GetHostCallbacks();
    host->log = &SchedulerLog;
    host->clock = &SpeechClockMs;
    SpeechSched_SetParameterHooks(&EvaluateNothing, &EmitNothing);
    SpeechSched_SetMaySpeakHook(&MaySpeak);
    SpeechSched_SetRetryHook(&NoRetry);
    gShutDown = false;
    // 8. The module.
    delete t.modules[1];
    t.modules[1] = nullptr;
    if (mode == 1) {
        t.modules[1] = new ("AUD:GameSpeech") GameSpeech();
        if (t.modules[1] != nullptr) t.modules[1]->Init(0);
    }
    // 9.
    BuildEventTables();
}

// The module goes first, because its destructor still drops requests and lets samples go, which
// needs the request pool and sample map freed further down.
void SpeechShutdown() {
    SpeechModuleTable& t = gTable;
    if (t.mode == 1) {
        delete t.modules[1];
        t.modules[1] = nullptr;
    }
    // The scheduler is pointed away from the registry before its memory is freed.
    SpeechSched_InitBankRegistry(0, nullptr);
    AudioFree(t.registry);
    t.registry = nullptr;
    ClearAllRequests();
    ClearRecentEvents();
    ClearEventHistory();
    DeferredSampleRequests().clear();
    DeleteSlotPool(RequestPool());
    RequestPool() = nullptr;
    SampleMap().Free();
    if (t.streamPool != nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        StreamPool::Release(t.streamPool);
        t.streamPool = nullptr;
    }
    t.ready = false;
    gShutDown = true;
    SilenceSeconds() = 0xffff;
}

void ResetSpeechForTesting() {
    SpeechShutdown();
    DeleteSlotPool(SamplePool());
    SamplePool() = nullptr;
    // Also clears the seeded mark, so the next SpeechInit draws a fresh seed instead of counting
    // on from the old one.
    gTable = SpeechModuleTable{};
}

void SetSpeechSoundObject(int index, CARSFX* object, int) {
    GameSpeech* module = GetSpeechModule(index);
    if (module == nullptr) return;
    module->SetSoundObject(object);
    gTable.touched = true;
}

// True also during the hold after the last phrase, because kOnVoice and the current request both
// stay set until the hold ends.
bool IsCurrentSpeechEvent(uint32_t eventId) {
    GameSpeech* module = GetSpeechModule(1);
    return module != nullptr && (module->mFlags & GameSpeech::kOnVoice) != 0 &&
           module->Current() != nullptr && module->Current()->eventId == eventId;
}

void PostNisStart(uint32_t target) {
    Hermes::MControlWayreave message;
    message.SetTarget(target);
    message.Send(Hermes::Ports::kNisStart);
}

} // namespace Speech

// ---- The sound system's speech service ---------------------------------------------------

namespace {

class SpeechService final : public AudioSpeechServices {
public:
    void Init(int mode) override { Speech::SpeechInit(mode); }
    void Unload() override { Speech::SpeechShutdown(); }
    void Update(float) override {
        Speech::GameSpeech* module = Speech::GetSpeechModule(1);
        // Measured before the module's own update, so it reflects the silence time left by the
        // previous pass. Without a module it is 65535 seconds, the same value SpeechShutdown
        // leaves.
        Speech::SilenceSeconds() =
            module != nullptr
                ? float(int32_t(uint32_t(Speech::SpeechNow()) - uint32_t(module->mSilenceTime))) * 0.00025f
                : 0xffff;
        if (module != nullptr) module->Update();
    }
    void ServiceRequests() override { Speech::SpeechUpdate(); }
    void ClearAllRequests() override { Speech::ClearAllRequests(); }
    void Stop() override {
        if (Speech::GameSpeech* module = Speech::GetSpeechModule(1)) module->StopAll();
    }
    void SetSpeechSoundObject(int index, CARSFX* object, int kind) override {
        Speech::SetSpeechSoundObject(index, object, kind);
    }
};

} // namespace

void InstallSpeech() {
    // A static object, since the service is installed by address and must outlive this call.
    static SpeechService service;
    InstallAudioService<AudioSpeechServices>(&service);
    // The race watcher behind the sound system's music flow and the vehicle
    // AI's attach calls.
    Speech::InstallSoundAI();
}
