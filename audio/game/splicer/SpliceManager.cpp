/*
 * Plays grouped sound samples from splice bank files through reusable mono and stereo voices. A
 * bank file is checked and registered in place, after which a set is built from one of its groups
 * with one sample object per entry. Starting a set draws random gain and pitch and arms the
 * delays; playback itself begins in the update calls, which also release and delete samples as
 * they finish. The manager lends out pooled voices and a sample builds its own when the pool is
 * empty. Records and audio are read straight from the file, so its owner calls LetGoOfData before
 * freeing it.
 */
#include "audio/game/splicer/SpliceManager.h"

#include "audio/engine/core/Dac.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Pan2D.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/QZXSound.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "core/Console.h"
#include "core/Random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace xj::audio::core;

namespace {

// Tolerance for treating a stored float as zero, about 0.000015. Delays, fade starts, fade spans
// and the stereo mark are compared through it and not with ==.
constexpr float kNearZero = 1.0f / 65536.0f;
constexpr const char* kSource = "Indep\\SrcHD\\Audio\\Splicer/SpliceManager";

SpliceManager* gSpliceManager = nullptr;
// Reason for the last failed check. CheckLayout empties it on entry, so after a successful check
// it is an empty string.
char gProblem[160] = {};

void DefaultReport(const char* expression, const char* message, const char* source, int line) {
    ConsolePrintf("%s(%d): %s (%s)\n", source, line, message, expression);
}
SpliceReportFunction gReport = &DefaultReport;

bool NearZero(float v) {
    return std::fabs(v) <= kNearZero;
}

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool Refuse(const char* why) {
    std::snprintf(gProblem, sizeof gProblem, "%s", why);
    return false;
}

// Where the entries and the sample table of a checked file lie.
struct Layout {
    // The groups, entries and samples fields are counts; table and dataStart are byte offsets from
    // the start of the file.
    uint32_t groups;
    uint32_t entries;
    uint32_t table;
    uint32_t samples;
    uint32_t dataStart;
};

// Walks the file in the order header, group records, entry records, sample table, sample data, and
// trusts no count until the bytes it covers are known to fit. With one group of two entries the
// entries end at 12 + 24 + 88 = 124, so the table offset must be at least 112. If the table then
// lists three samples, sample data starts at 124 + 4 + 12 = 140. The output is written only on
// success.
bool CheckLayout(const uint8_t* p, uint32_t size, Layout& out) {
    gProblem[0] = '\0';
    if (p == nullptr || size < 12) return Refuse("the file is shorter than its header");
    if ((reinterpret_cast<uintptr_t>(p) & 3u) != 0) return Refuse("the data is not 4-byte aligned");
    const uint32_t tableOffset = ReadU32(p + 4);
    const uint32_t groups = ReadU32(p + 8);
    if (groups == 0) return Refuse("the bank has no group");
    // Dividing the remaining size, and not multiplying the count, keeps a huge group count from
    // wrapping. The size is already known to be at least 12.
    if (groups > (size - 12) / 24) return Refuse("the group records run past the end of the file");
    uint64_t entries = 0;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint8_t count = p[12 + 24 * g + 7];
        if (count > kSpliceGroupEntries) return Refuse("a group has more than 15 entries");
        entries += count;
    }
    // Sums from here on are 64-bit, so large offsets in the file cannot wrap round to a small
    // position that passes.
    const uint64_t entriesEnd = 12 + 24ull * groups + 44ull * entries;
    if (entriesEnd > size) return Refuse("the entry records run past the end of the file");
    const uint64_t table = 12ull + tableOffset;
    if ((tableOffset & 3u) != 0 || table < entriesEnd || table + 4 > size)
        return Refuse("the sample table lies outside the file");
    const uint32_t samples = ReadU32(p + table);
    if (samples > (size - table - 4) / 4) return Refuse("the sample offsets run past the end of the file");
    // Sample offsets count from the end of the offset list, not from the start of the file or of
    // the table.
    const uint64_t dataStart = table + 4 + 4ull * samples;
    for (uint32_t s = 0; s < samples; ++s) {
        const uint64_t at = dataStart + ReadU32(p + table + 4 + 4 * s);
        if (at >= size) return Refuse("a sample lies outside the file");
        if (!SndPlayer1::CheckSampleFile(p + at, uint32_t(size - at))) return Refuse("a sample is damaged");
    }
    const auto* entry = reinterpret_cast<const SpliceEntryRecord*>(p + 12 + 24ull * groups);
    for (uint64_t e = 0; e < entries; ++e, ++entry) {
        // SampleData indexes the offset list with this number during playback, so it is proved in
        // range here. A bank with entries but no samples fails at its first entry.
        if (entry->sample >= samples) return Refuse("an entry names a sample the bank does not hold");
        const float values[9] = {entry->gain,         entry->pitch,      entry->delay,
                                 entry->panScale,     entry->endTime,    entry->fadeInLength,
                                 entry->fadeOutStart, entry->gainSpread, entry->pitchSpread};
        for (float v : values)
            if (!std::isfinite(v)) return Refuse("an entry holds a value that is not a number");
    }
    out = Layout{groups, uint32_t(entries), uint32_t(table), samples, uint32_t(dataStart)};
    return true;
}

void SetParameter(PlugIn* instance, uint32_t index, float value) {
    if (instance != nullptr) instance->SetParameter(index, value);
}

} // namespace

const char* SpliceBankProblem() {
    return gProblem;
}

// Runs the same check as RegisterBank but registers nothing and leaves the data unchanged.
bool CheckSpliceBank(const void* data, uint32_t size) {
    Layout layout;
    return CheckLayout(static_cast<const uint8_t*>(data), size, layout);
}

void SetSpliceReport(SpliceReportFunction report) {
    // Null restores the console report, so gReport can be called without a test.
    gReport = report != nullptr ? report : &DefaultReport;
}

// ---- Manager ------------------------------------------------------------------------

int SpliceManager::Rand() {
    // Advances the random state kept in TheAudioFrame, so each draw affects the later draws from
    // that state.
    return int(RandomIntWithState(32768u, TheAudioFrame.random));
}

// Builds the chain player, resampler, pan (mono only) and send. The order fixes the instance
// indices that SpliceSample::Update uses: the send is 2 for stereo and 3 for mono. An empty
// SpliceVoice comes back if the audio system, a needed plug-in or the voice itself is not
// available. Callers hold the audio lock.
SpliceVoice SpliceManager::BuildVoice(bool stereo) {
    SpliceVoice built;
    System* system = GetAudioSystem();
    PlugInRegistry* registry = system != nullptr ? system->GetPlugInRegistry() : nullptr;
    if (registry == nullptr) return built;
    const PlugInDescriptor* player = registry->FindById(GamePlugInIds::kSndPlayer1);
    const PlugInDescriptor* resample = registry->FindById(MakeFourCC('R', 's', 'p', '0'));
    const PlugInDescriptor* pan = registry->FindById(GamePlugInIds::kPan2D);
    const PlugInDescriptor* send = registry->FindById(GamePlugInIds::kSend);
    // A stereo voice has no pan stage, so a missing pan plug-in rules out mono voices only.
    if (player == nullptr || resample == nullptr || send == nullptr || (!stereo && pan == nullptr))
        return built;
    const SndPlayer1::CreationParams creation{stereo ? 2.0f : 1.0f};
    VoiceEntry entries[4];
    uint8_t count;
    if (stereo) {
        entries[0] = VoiceEntry{&creation, player, 2};
        entries[1] = VoiceEntry{nullptr, resample, 2};
        entries[2] = VoiceEntry{nullptr, send, 2};
        count = 3;
    } else {
        entries[0] = VoiceEntry{&creation, player, 1};
        entries[1] = VoiceEntry{nullptr, resample, 1};
        entries[2] = VoiceEntry{nullptr, pan, 6};
        entries[3] = VoiceEntry{nullptr, send, 6};
        count = 4;
    }
    PlugIn** instances = nullptr;
    Voice* voice = Voice::Create(0, count, entries, &instances, system);
    if (voice == nullptr) return built;
    voice->SetName(stereo ? "SpliceSample Stereo voice" : "SpliceSample Mono voice");
    built.voice = voice;
    built.instances = instances;
    return built;
}

void SpliceManager::DestroyVoice(SpliceVoice& voice) {
    if (voice.voice != nullptr) Voice::Destroy(voice.voice);
    voice = SpliceVoice{};
}

// Fills the pools up to the requested sizes, clamped to 0 and kSplicePoolMax. Building stops at
// the first failure, so the counts cover working voices only and a short pool is not an error.
SpliceManager::SpliceManager(int monoVoices, int stereoVoices) {
    monoVoices = monoVoices < 0 ? 0 : (monoVoices > kSplicePoolMax ? kSplicePoolMax : monoVoices);
    stereoVoices = stereoVoices < 0 ? 0 : (stereoVoices > kSplicePoolMax ? kSplicePoolMax : stereoVoices);
    AudioCoreLock lock(GetAudioSystem());
    for (int i = 0; i < monoVoices; ++i) {
        mMono[mMonoCount] = BuildVoice(false);
        if (mMono[mMonoCount].voice == nullptr) break;
        // The stack holds free indices and its top is the last one pushed. After three mono voices
        // it reads 0, 1, 2, so the first Pop returns voice 2.
        mMonoStack[++mMonoTop] = mMonoCount++;
    }
    for (int i = 0; i < stereoVoices; ++i) {
        mStereo[mStereoCount] = BuildVoice(true);
        if (mStereo[mStereoCount].voice == nullptr) break;
        mStereoStack[++mStereoTop] = mStereoCount++;
    }
}

// Samples return pooled voices through a pointer to this manager, so sets holding voices must be
// destroyed before it is.
SpliceManager::~SpliceManager() {
    AudioCoreLock lock(GetAudioSystem());
    for (int i = 0; i < mMonoCount; ++i)
        DestroyVoice(mMono[i]);
    for (int i = 0; i < mStereoCount; ++i)
        DestroyVoice(mStereo[i]);
}

SpliceVoice* SpliceManager::Pop(bool stereo) {
    if (stereo) return mStereoTop >= 0 ? &mStereo[mStereoStack[mStereoTop--]] : nullptr;
    return mMonoTop >= 0 ? &mMono[mMonoStack[mMonoTop--]] : nullptr;
}

// The index comes from pointer subtraction, so the voice must belong to the pool that the stereo
// flag selects. A voice a sample built for itself must never be passed here.
void SpliceManager::Push(SpliceVoice* voice, bool stereo) {
    SpliceVoice* pool = stereo ? mStereo : mMono;
    const int index = int(voice - pool);
    if (stereo)
        mStereoStack[++mStereoTop] = index;
    else
        mMonoStack[++mMonoTop] = index;
}

// Registers the bank without copying it: the slot keeps pointers into the data and the records are
// written to. The memory must therefore be writable and outlive the registration. A bank number
// out of range returns before the check and leaves the problem text as it was.
bool SpliceManager::RegisterBank(const void* data, uint32_t size, int bank) {
    if (bank < 0 || bank >= kSpliceBanks) return false;
    Bank& slot = mBanks[bank];
    auto* p = static_cast<uint8_t*>(const_cast<void*>(data));
    Layout layout;
    if (!CheckLayout(p, size, layout)) {
        // A file that fails the check also clears what the slot held before.
        slot = Bank{};
        return false;
    }
    // A version mismatch is reported but does not stop the registration.
    if (ReadU32(p) != kSpliceDataVersion)
        gReport("versionOfData != KI_SPLICE_DATA_VERSION",
                "Splicer Data does not match runtime code version number.", kSource, 80);
    auto* groups = reinterpret_cast<SpliceGroupRecord*>(p + 12);
    auto* entries = reinterpret_cast<SpliceEntryRecord*>(p + 12 + 24 * layout.groups);
    SpliceEntryRecord* next = entries;
    for (uint32_t g = 0; g < layout.groups; ++g) {
        groups[g].bank = uint8_t(bank);
        // The field is 32 bits wide and can hold an address only where pointers are that size.
        // Elsewhere it is 0, and CreateSet finds the first entry by adding up the entry counts.
        groups[g].firstEntry = sizeof(void*) == 4 ? uint32_t(reinterpret_cast<uintptr_t>(next)) : 0u;
        for (int e = 0; e < groups[g].entryCount; ++e)
            next[e].bank = uint8_t(bank);
        next += groups[g].entryCount;
    }
    slot.sampleOffsets = reinterpret_cast<const uint32_t*>(p + layout.table + 4);
    slot.sampleData = p + layout.dataStart;
    slot.groups = int(layout.groups);
    slot.samples = int(layout.samples);
    slot.groupRecords = groups;
    slot.entries = entries;
    slot.file = data;
    slot.size = size;
    return true;
}

bool SpliceManager::HasBank(int bank) const {
    return bank >= 0 && bank < kSpliceBanks && mBanks[bank].groupRecords != nullptr;
}

const uint8_t* SpliceManager::SampleData(int bank, int sample) const {
    if (!HasBank(bank) || sample < 0 || sample >= mBanks[bank].samples) return nullptr;
    return mBanks[bank].sampleData + mBanks[bank].sampleOffsets[sample];
}

bool SpliceManager::CreateSet(SpliceSet& set, int bank, int group, SubMix* destination) {
    set = SpliceSet{};
    if (!HasBank(bank)) return false;
    const Bank& b = mBanks[bank];
    // An out-of-range group is clamped, not refused: group 9 in a bank of four groups becomes 3.
    group = group < 0 ? 0 : (group > b.groups - 1 ? b.groups - 1 : group);
    // Entries of all groups lie back to back, so the counts of the earlier groups give the start.
    // With counts 2, 3 and 1, group 2 starts at entry 5.
    const SpliceEntryRecord* entry = b.entries;
    for (int g = 0; g < group; ++g)
        entry += b.groupRecords[g].entryCount;
    set.mGroup = &b.groupRecords[group];
    for (int e = 0; e < set.mGroup->entryCount; ++e, ++entry) {
        // A pan scale of -127 is a mark, not a scale: it selects a stereo voice, which has no pan
        // stage.
        const bool stereo = std::fabs(entry->panScale + 127.0f) <= kNearZero;
        set.mSamples[e] = new ("SpliceSample") SpliceSample(entry, destination, stereo);
    }
    return true;
}

// Only pitchInput is used. No play event is sent here; even a sample without delay starts at the
// next UpdateSet.
void SpliceManager::StartSet(SpliceSet& set, float, float pitchInput, float, float) {
    for (SpliceSample* s : set.mSamples)
        if (s != nullptr) s->Arm(*this, pitchInput);
}

void SpliceManager::UpdateSet(SpliceSet& set, float gain, float pitch, float pan, float dt, float panInput) {
    for (SpliceSample*& s : set.mSamples) {
        if (s == nullptr) continue;
        s->Update(*this, gain, pitch, pan, dt, panInput);
        if (s->Finished()) {
            // A sample can be finished while still holding a voice whose state is released, so the
            // voice goes back before the delete. The emptied slot is skipped from then on.
            s->ReleaseVoice(*this);
            delete s;
            s = nullptr;
        }
    }
}

bool SpliceManager::IsSetActive(const SpliceSet& set) const {
    for (const SpliceSample* s : set.mSamples)
        if (s != nullptr && s->Active()) return true;
    return false;
}

void SpliceManager::DestroySet(SpliceSet& set) {
    for (SpliceSample*& s : set.mSamples) {
        if (s == nullptr) continue;
        s->ReleaseVoice(*this);
        delete s;
        s = nullptr;
    }
    set.mGroup = nullptr;
}

// ---- Samples ------------------------------------------------------------------------

namespace {
// The live samples (game thread only), so that a bank file's samples can be
// found when the file goes.
std::vector<SpliceSample*>& LiveSamples() {
    static std::vector<SpliceSample*> live;
    return live;
}
} // namespace

SpliceSample::SpliceSample(const SpliceEntryRecord* entry, xj::audio::core::SubMix* destination, bool stereo)
    : mDestination(destination), mEntry(entry), mStereo(stereo) {
    LiveSamples().push_back(this);
}

SpliceSample::~SpliceSample() {
    // Covers a sample deleted while it still holds a voice; otherwise a pooled voice would never
    // return to the stack.
    if (mVoice != nullptr && mManager != nullptr) ReleaseVoice(*mManager);
    std::vector<SpliceSample*>& live = LiveSamples();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Call this before the memory is freed. It detaches every live sample whose entry lies in the
// range, clears the banks whose file starts there, and waits for the audio thread if a voice was
// stopped.
void SpliceManager::LetGoOfData(const void* data, uint32_t size) {
    const auto* begin = static_cast<const uint8_t*>(data);
    if (begin == nullptr || size == 0) return;
    auto inside = [&](const void* p) {
        const auto* q = static_cast<const uint8_t*>(p);
        return q >= begin && q < begin + size;
    };
    bool stopped = false;
    for (SpliceSample* s : LiveSamples()) {
        if (s->mEntry == nullptr || !inside(s->mEntry)) continue;
        if (s->mVoice != nullptr) {
            s->ReleaseVoice(*this);
            stopped = true;
        }
        // Without an entry or a voice the sample counts as finished.
        s->mEntry = nullptr;
        s->mDelayLeft = -1.0f;
    }
    for (Bank& bank : mBanks)
        if (bank.file != nullptr && inside(bank.file)) bank = Bank{};
    xj::audio::core::System* system = GetAudioSystem();
    if (!stopped || system == nullptr) return;
    // The stopped voices read the file until the audio thread's next frame.
    uint32_t stopFrame;
    {
        AudioCoreLock lock(system);
        // Read after the stops were issued, so a later frame is one that comes after them.
        stopFrame = system->mFrameCounter;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            // The lock is held just for the test and dropped before the sleep, so the audio thread
            // can run the awaited frame. The wait also ends when the output is not running or
            // after one second.
            AudioCoreLock lock(system);
            if (system->IsFrameAfter(stopFrame)) break;
        }
        if (!xj::audio::core::Dac::IsRunning() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Fade-in is tested first and wins where the two ranges overlap. A length of 0 means no fade-in
// and a start of 0 means no fade-out. A fade-out that starts at the end time has no span to divide
// by, so it gives 0 at once.
float SpliceSample::FadeFactor(const SpliceEntryRecord& entry, float elapsed) {
    const float f = entry.fadeInLength, o = entry.fadeOutStart;
    if (f > 0.0f && elapsed < f) return 1.0f - std::cos(elapsed / f);
    if (!NearZero(o) && elapsed > o) {
        const float span = entry.endTime - o;
        const float factor = NearZero(span) ? 0.0f : 1.0f - std::cos(1.0f - (elapsed - o) / span);
        return factor > 0.0f ? factor : 0.0f;
    }
    return 1.0f;
}

void SpliceSample::Arm(SpliceManager& manager, float pitchInput) {
    mManager = &manager;
    // Maps the draw to -1..1. The spread is a ratio applied both ways: with 0.5, s = 1 gives a
    // gain ratio of 2, s = -1 gives 0.5, and a spread of 1 leaves the gain unchanged. A spread
    // near 0 would make 1 / v blow up, so a fixed 4 is used.
    const float s = 2.0f * float(SpliceManager::Rand()) / 32767.0f - 1.0f;
    const float v = mEntry->gainSpread;
    if (s > 0.0f)
        mGainRatio = NearZero(v) ? 4.0f : 1.0f + s * (1.0f / v - 1.0f);
    else
        mGainRatio = 1.0f + s * (1.0f - v);
    // Pitch varies upward from the base for a positive spread: pitch 1.0 with spread 0.1 gives 1.0
    // to 1.1.
    mPitchRatio = mEntry->pitch + float(SpliceManager::Rand()) / 32767.0f * mEntry->pitchSpread;
    mLastPitchInput = mPitchRatio * pitchInput;
    mDelayLeft = mEntry->delay;
    if (NearZero(mDelayLeft)) {
        AcquireVoice(manager);
        // The value -1 says that no delay is pending. Together with a null voice it makes Update
        // return at once.
        mDelayLeft = -1.0f;
    }
}

// Takes a pooled voice, or builds a private one if none is free. If that build fails too, mVoice
// still points at the empty mOwnVoice, and a later Update sees the missing instances and releases
// it.
void SpliceSample::AcquireVoice(SpliceManager& manager) {
    mManager = &manager;
    mElapsed = 0.0f;
    mVoice = manager.Pop(mStereo);
    mOwnsVoice = false;
    if (mVoice == nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        mOwnVoice = SpliceManager::BuildVoice(mStereo);
        mVoice = &mOwnVoice;
        mOwnsVoice = true;
    }
    mNeedsPlay = true;
}

void SpliceSample::ReleaseVoice(SpliceManager& manager) {
    if (mVoice == nullptr) return;
    {
        AudioCoreLock lock(GetAudioSystem());
        // The stop comes before the voice is pooled again, so the next user does not inherit a
        // playing voice.
        if (mVoice->instances != nullptr) mVoice->instances[0]->HandleEvent(SndPlayer1::EVENT_STOP, nullptr);
        if (mOwnsVoice)
            SpliceManager::DestroyVoice(mOwnVoice);
        else
            manager.Push(mVoice, mStereo);
    }
    mVoice = nullptr;
    mOwnsVoice = false;
    mNeedsPlay = false;
    // The send target is dropped with the voice, so a released sample is not ready to be armed
    // again.
    mDestination = nullptr;
}

bool SpliceSample::Finished() const {
    if (mDelayLeft > 0.0f) return false;
    if (mVoice == nullptr) return true;
    return mVoice->voice != nullptr && mVoice->voice->mState == VOICE_RELEASED;
}

// Exact opposite of Finished; a change to one needs the same change in the other.
bool SpliceSample::Active() const {
    if (mDelayLeft > 0.0f) return true;
    return mVoice != nullptr && (mVoice->voice == nullptr || mVoice->voice->mState != VOICE_RELEASED);
}

void SpliceSample::Update(SpliceManager& manager, float g, float p, float a, float dt, float z) {
    // Must stay ahead of the reads of mEntry, which LetGoOfData sets to null while leaving exactly
    // this state.
    if (mVoice == nullptr && mDelayLeft == -1.0f) return;
    float gain = mEntry->gain * mGainRatio * g;
    const float pitch = mPitchRatio * p;
    const float pan = mEntry->panScale * z + a;
    const float previousPitch = mLastPitchInput;
    mLastPitchInput = p;
    if (mDelayLeft > 0.0f) {
        mDelayLeft -= dt;
        if (mDelayLeft <= 0.0f) AcquireVoice(manager);
    } else if (mVoice != nullptr) {
        // Fade time runs with the pitch input of the previous call: at 2.0, a step of 0.02
        // advances it by 0.04.
        mElapsed += previousPitch * dt;
        gain *= FadeFactor(*mEntry, mElapsed);
        AudioCoreLock lock(GetAudioSystem());
        PlugIn** in = mVoice->instances;
        bool done = true;
        if (in != nullptr) {
            SndPlayer1::IsRequestDoneParams q{mRequest, 0.0f};
            in[0]->HandleEvent(SndPlayer1::EVENT_ISREQUESTDONE, &q);
            done = q.isRequestDone != 0.0f;
        }
        const bool released = mVoice->voice != nullptr && mVoice->voice->mState == VOICE_RELEASED;
        // Until the play event is sent, mRequest does not belong to this playback, so mNeedsPlay
        // overrides the answer about it.
        if (in != nullptr && (mNeedsPlay || (!done && !released))) {
            SetParameter(in[mStereo ? 2 : 3], Send::ATTRIBUTE_SETGAIN, gain);
            SetParameter(in[1], Resample::ATTRIBUTE_SETPITCH, pitch);
            if (!mStereo) SetParameter(in[2], Pan2D::ATTRIBUTE_SETAZIMUTH, pan);
        } else {
            // The audio lock is held here and ReleaseVoice takes it again, so the lock has to
            // allow nesting on one thread.
            ReleaseVoice(manager);
            return;
        }
    }
    // Runs after the steering above, so a new voice starts with gain, pitch and azimuth at 0
    // whatever was just set. The next Update brings in the real values.
    if (mNeedsPlay && mVoice != nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        PlugIn** in = mVoice->instances;
        if (in != nullptr) {
            SndPlayer1::PlayParams play{};
            play.pRamData = manager.SampleData(mEntry->bank, mEntry->sample);
            in[0]->HandleEvent(SndPlayer1::EVENT_PLAY, &play);
            mRequest = play.requestHandle;
            SetParameter(in[1], Resample::ATTRIBUTE_SETPITCH, 0.0f);
            if (!mStereo) SetParameter(in[2], Pan2D::ATTRIBUTE_SETAZIMUTH, 0.0f);
            PlugIn* send = in[mStereo ? 2 : 3];
            Send::ConnectByPointerParams connect{mDestination};
            send->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
            SetParameter(send, Send::ATTRIBUTE_SETGAIN, 0.0f);
        }
        mNeedsPlay = false;
    }
}

// ---- The sound system's manager --------------------------------------------------------

SpliceManager* TheSpliceManager() {
    return gSpliceManager;
}

void CreateSpliceManager(int monoVoices, int stereoVoices) {
    // A second call keeps the existing manager and ignores the new voice counts.
    if (gSpliceManager != nullptr) return;
    gSpliceManager = new ("SPLICE_Manager") SpliceManager(monoVoices, stereoVoices);
}

void DestroySpliceManager() {
    delete gSpliceManager;
    // Clearing the pointer lets CreateSpliceManager build a new manager later.
    gSpliceManager = nullptr;
}
