/*
 * Builds what the sound tests run on: plug-in descriptors that do almost no processing, module
 * images and an attribute vault made in memory, a thread that advances a manual clock, and a
 * fixture that puts them around the whole sound system. A plug-in set takes the build's own
 * descriptors first and fills the gaps by id. The fixture installs its recording services in
 * SetUp, hands over the sink and plug-in set in Start, and undoes it all in TearDown. Between
 * those calls a test drives the game side through Frame, while the audio thread follows the pumped
 * clock.
 */
#include "audio/game/tests/support/SoundTestRig.h"

#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "audio/game/AudioMemory.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/writers/SoundModuleWriter.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace sound_test {

using namespace xj::audio::core;
using namespace GamePlugInIds;

namespace {

// A stand-in: a standard (or source) plug-in with eight parameter slots
// that passes its input on, widened to its output channel count.
struct StandIn : PlugIn {
    // Kept inside the instance so that StandInSize covers them and nothing needs freeing. The
    // largest attribute count in kSpecs is 5, so eight slots are enough for every row.
    ParameterSlot mSlots[8];
};

// Must be the size of StandIn, not of PlugIn: StandInCreate casts the base pointer down and points
// mParameters into mSlots, which would lie outside a block of the base's size.
uint32_t StandInSize(const VoiceEntry*) {
    return sizeof(StandIn);
}

bool StandInCreate(PlugIn* p, const void*) {
    auto* s = static_cast<StandIn*>(p);
    s->mParameters = s->mSlots;
    return true;
}

uint32_t StandInRequest(PlugIn*, FrameContext*, bool, uint32_t wanted) {
    return wanted;
}

// Works in place. One channel in and four out: channels 1, 2 and 3 are cleared, channel 0 stays,
// and the count becomes 4. With fewer outputs than inputs the loop does nothing and only the count
// drops.
uint32_t StandInProcess(PlugIn* p, FrameContext* context, bool) {
    const uint8_t in = context->GetChannelCount();
    const uint8_t out = p->GetOutputChannels();
    for (uint32_t c = in; c < out; ++c)
        std::memset(context->GetInput()->GetChannel(c), 0, sizeof(float) * kFrameSamples);
    // A source has no stage before it to state length and rate, so it declares a full block at the
    // context's own sample rate.
    if (p->mDescriptor->GetStageKind() == PLUGINTYPE_INPUT_SOURCE) {
        context->SetSampleCount(kFrameSamples);
        context->SetDataRate(context->GetSampleRate());
    }
    // With no output channels the context keeps the count it came with.
    if (out != 0) context->SetChannelCount(out);
    return 1;
}

// The descriptor fields that differ between plug-ins; Descriptor fills in the rest alike for each
// row.
struct Spec {
    const char* name;
    uint32_t id;
    uint8_t stage;
    uint8_t creationParameters;
    uint8_t attributes;
    uint8_t events;
    const int8_t* channels;
};

// Pairs of input and output channel counts, closed by a pair of -1. The panner's list thus takes
// one channel to two, four or six.
const int8_t kAnyToSame[] = {kChannelsAny, kChannelsSameAsInput, -1, -1};
const int8_t kPanner[] = {1, 2, 1, 4, 1, 6, -1, -1};
const int8_t kReverb[] = {1, kChannelsAny, -1, -1};
const int8_t kOneOut[] = {0, 1, -1, -1};

const Spec kSpecs[] = {
    {"HarvelPlayer", kHarvelPlayer, PLUGINTYPE_INPUT_SOURCE, 1, 5, 2, kOneOut},
    {"PeakingIir2", kPeakingIir2, PLUGINTYPE_STANDARD, 0, 3, 0, kAnyToSame},
    {"Pan2D", kPan2D, PLUGINTYPE_STANDARD, 2, 5, 0, kPanner},
    {"LowPassButterworth", kLowPassButterworth, PLUGINTYPE_STANDARD, 0, 2, 0, kAnyToSame},
    {"HighPassButterworth", kHighPassButterworth, PLUGINTYPE_STANDARD, 0, 2, 0, kAnyToSame},
    {"ReverbModel1", kReverbModel1, PLUGINTYPE_STANDARD, 0, 3, 0, kReverb},
    {"Delay", kDelay, PLUGINTYPE_STANDARD, 1, 2, 0, kAnyToSame},
    {"HighPassIir2", kHighPassIir2, PLUGINTYPE_STANDARD, 0, 1, 0, kAnyToSame},
    {"LowPassIir2", kLowPassIir2, PLUGINTYPE_STANDARD, 0, 1, 0, kAnyToSame},
    {"Gain", kGain, PLUGINTYPE_STANDARD, 0, 1, 0, kAnyToSame},
};

// The descriptor keeps the spec's name and channel pointers, which is sound because both refer to
// static data. A request function is given only to stages up to PLUGINTYPE_INPUT_PROCESS.
PlugInDescriptor* Descriptor(const Spec& s) {
    auto* d = new PlugInDescriptor{
        s.name,
        StandInSize,
        StandInCreate,
        s.stage <= PLUGINTYPE_INPUT_PROCESS ? StandInRequest : nullptr,
        StandInProcess,
        s.channels,
        nullptr,
        nullptr,
        0,
        nullptr,
        s.id,
        PlugInDescriptor::MakeFlags(s.stage, s.creationParameters, s.attributes, s.events),
        0,
        0,
        0,
        0};
    return d;
}

// From here on the plain name StandIn means this function and hides the struct, so code that needs
// the type belongs above. The result is null for an id without a row.
PlugInDescriptor* StandIn(uint32_t id) {
    // Never destroyed: the registries of the tests' systems keep pointing at
    // the descriptors until the process ends.
    static const std::vector<PlugInDescriptor*>* all = [] {
        // Built once, on the first call, so an id gives the same pointer every time and sets can
        // share descriptors.
        auto* v = new std::vector<PlugInDescriptor*>;
        for (const Spec& s : kSpecs)
            v->push_back(Descriptor(s));
        return v;
    }();
    for (PlugInDescriptor* d : *all)
        if (d->mId == id) return d;
    return nullptr;
}

// The build's own plug-in where it has one, else the stand-in of its id.
PlugInDescriptor* OwnOrStandIn(PlugInDescriptor* own, uint32_t id) {
    return own != nullptr ? own : StandIn(id);
}

GamePlugInSet FullSet() {
    const GamePlugInSet& own = GamePlugIns();
    GamePlugInSet set;
    // Copied as it is: kSpecs has no row for it, so it stays null when the build has none.
    set.route = own.route;
    set.harvelPlayer = OwnOrStandIn(own.harvelPlayer, kHarvelPlayer);
    set.peakingIir2 = OwnOrStandIn(own.peakingIir2, kPeakingIir2);
    set.pan2D = OwnOrStandIn(own.pan2D, kPan2D);
    set.lowPassButterworth = OwnOrStandIn(own.lowPassButterworth, kLowPassButterworth);
    set.highPassButterworth = OwnOrStandIn(own.highPassButterworth, kHighPassButterworth);
    set.reverbModel1 = OwnOrStandIn(own.reverbModel1, kReverbModel1);
    set.delay = OwnOrStandIn(own.delay, kDelay);
    set.highPassIir2 = OwnOrStandIn(own.highPassIir2, kHighPassIir2);
    set.lowPassIir2 = OwnOrStandIn(own.lowPassIir2, kLowPassIir2);
    set.gain = OwnOrStandIn(own.gain, kGain);
    return set;
}

} // namespace

// The set is made on the first call and then stays at one address, which lets the fixture hold a
// pointer to it. A later change to GamePlugIns() does not show in it.
const GamePlugInSet& StandInPlugIns() {
    static const GamePlugInSet set = FullSet();
    return set;
}

// The array holds addresses of the local copy's members, so clearing an entry leaves the shared
// descriptors and StandInPlugIns() as they were. An id that matches nothing is ignored.
GamePlugInSet StandInPlugInsWithout(std::initializer_list<uint32_t> ids) {
    GamePlugInSet set = FullSet();
    PlugInDescriptor** all[] = {
        &set.harvelPlayer,        &set.peakingIir2,  &set.pan2D, &set.lowPassButterworth,
        &set.highPassButterworth, &set.reverbModel1, &set.delay, &set.highPassIir2,
        &set.lowPassIir2,         &set.route,        &set.gain};
    // The null test is needed twice over: route may be null from the start, and an id listed twice
    // meets an entry it has already cleared.
    for (PlugInDescriptor** d : all)
        for (uint32_t id : ids)
            if (*d != nullptr && (*d)->mId == id) *d = nullptr;
    return set;
}

// ---- Images and vaults ------------------------------------------------------------

std::vector<uint8_t> VriskModuleImage(uint16_t moduleId, const std::vector<NamedEntry>& symbols,
                                      const std::vector<NamedEntry>& classes) {
    std::vector<SoundModuleWriter::NamedEntry> s, c;
    for (const NamedEntry& e : symbols)
        s.push_back({e.id, e.name});
    for (const NamedEntry& e : classes)
        c.push_back({e.id, e.name});
    return SoundModuleWriter::Write(moduleId, s, c);
}

std::vector<uint8_t> SoundModuleImage(uint32_t size, uint8_t fill) {
    // A size of 100 gives an 88-byte header and 12 fill bytes; a size of 10 is raised to 88 and
    // has no fill bytes.
    std::vector<uint8_t> bytes(size < 88 ? 88 : size, fill);
    // Clears the header whatever the fill is, so the fields not written below read as zero.
    std::memset(bytes.data(), 0, 88);
    const uint32_t alignment = 16;
    const uint32_t kept = uint32_t(bytes.size());
    std::memcpy(&bytes[20], &alignment, 4);
    std::memcpy(&bytes[24], &kept, 4);
    return bytes;
}

// Declares the class and its attributes, then adds the collections and their values. With two
// languages it makes collections 1 and 2 beside the main one and an array of two references to
// them.
std::shared_ptr<void> LoadAudioVault(const AudioAttributes& attributes) {
    Attrib::VaultWriter writer("audiotest");
    // The class has a layout only when there are texts to write into it at their offsets.
    writer.AddClass(kAudioClassKey, attributes.languageTexts.empty() ? 0 : kLanguageLayoutSize);
    const uint32_t stringKey = Attrib::StringToKey("Attrib::StringKey");
    for (const auto& [key, names] : attributes.names)
        writer.Define(kAudioClassKey, key, stringKey, 8, true);
    if (attributes.languages > 0)
        writer.Define(kAudioClassKey, kLanguageCollectionsKey, Attrib::RefSpecTypeKey(), 12, true);
    writer.AddCollection(kAudioClassKey, kAudioCollectionKey);
    for (const auto& [key, names] : attributes.names)
        writer.SetStringKeyArray(kAudioClassKey, kAudioCollectionKey, key, names);
    if (attributes.languages > 0) {
        std::vector<uint32_t> refs;
        for (int i = 0; i < attributes.languages; ++i) {
            writer.AddCollection(kAudioClassKey, uint32_t(i + 1));
            for (const auto& [offset, text] : attributes.languageTexts)
                writer.SetLayoutText(kAudioClassKey, uint32_t(i + 1), offset, text.c_str());
            // One reference is three 32-bit words, which matches the element size of 12 given to
            // Define and SetArray.
            refs.insert(refs.end(), {kAudioClassKey, uint32_t(i + 1), 0});
        }
        writer.SetArray(kAudioClassKey, kAudioCollectionKey, kLanguageCollectionsKey, 12,
                        uint16_t(attributes.languages), refs.data());
    }
    // Runs before Build, so whatever the test adds lands in the same vault.
    if (attributes.more) attributes.more(writer);
    // The shared pointer remembers the real type, so the LoadedVault is properly destroyed
    // although callers see only void.
    return std::make_shared<Attrib::Test::LoadedVault>("audiotest", writer.Build());
}

// ---- ClockPump ------------------------------------------------------------------

ClockPump::ClockPump(platform::sys::ManualClock& clock) : mClock(clock) {
    // Started in the constructor's body, when the flags it reads are already initialised. It holds
    // this, so the pump must outlive the thread.
    mThread = std::thread([this] {
        while (mRun.load()) {
            if (!mPaused.load()) {
                mIdle.store(false);
                mClock.AdvanceMs(10);
            } else {
                mIdle.store(true);
            }
            // The sleep lasts at least a millisecond, so the clock runs at most about ten times as
            // fast as real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

// Destroying a std::thread that is still joinable ends the process, hence the join through Stop.
ClockPump::~ClockPump() {
    Stop();
}

// Only the pump's thread sets mIdle, so call this while the thread is running.
void ClockPump::Pause() {
    mPaused.store(true);
    while (!mIdle.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void ClockPump::Resume() {
    mPaused.store(false);
}

// May be called twice, as TearDown and then the destructor do: after the first join the thread is
// no longer joinable. Resume does not start it again.
void ClockPump::Stop() {
    mRun.store(false);
    if (mThread.joinable()) mThread.join();
}

// ---- Recorders --------------------------------------------------------------------

std::string SpeechRecorder::Num(float v) {
    char text[32];
    // Six significant digits without trailing zeros: 0.5 logs as "0.5" and a sixtieth as
    // "0.0166667". Expected log lines must be written that way.
    std::snprintf(text, sizeof(text), "%g", double(v));
    return text;
}

// An unknown id returns false and leaves *out untouched.
bool FrontEndOptions::GetFloat(int id, float* out) {
    if (id == kFrontEndLevelOption)
        *out = frontEndLevel;
    else if (id == kInGameLevelOption)
        *out = gameLevel;
    else
        return false;
    return true;
}

bool FrontEndOptions::GetInt(int id, int* out) {
    if (id == 5066)
        *out = outputMode;
    else if (id == kSplitScreenOption)
        *out = splitScreen;
    else
        return false;
    return true;
}

// ---- SoundSystemTest -----------------------------------------------------------------

void SoundSystemTest::SetUp() {
    // Each test's damaged files are named afresh: which files were named is
    // a process-wide table.
    ForgetDataFileReports();
    pump = std::make_unique<ClockPump>(clockScope.clock());
    bSetDataFolder(folder.Folder().c_str());
    // The services are members of the fixture and are installed by address, so TearDown has to
    // take each one out again.
    InstallAudioService<AudioSpeechServices>(&speech);
    MusicLibraryService::Install(&music);
    InstallAudioService<AudioSoundAIServices>(&soundAI);
    InstallAudioService<AudioCinematicServices>(&cinematic);
    InstallAudioService<AudioFrontEndServices>(&options);
}

void SoundSystemTest::TearDown() {
    // Comes first, while the sink, the services and the moving clock that the system uses are all
    // still there.
    ResetAudioForTesting();
    ForgetDataFileReports();
    pump->Stop();
    // The output is withdrawn before the sink is freed, so that no pointer to a dead sink stays
    // installed.
    Dac::SetOutput(nullptr);
    sink.reset();
    InstallGamePlugIns(nullptr);
    InstallAudioService<AudioSpeechServices>(nullptr);
    MusicLibraryService::Install(nullptr);
    InstallAudioService<AudioSoundAIServices>(nullptr);
    InstallAudioService<AudioCinematicServices>(nullptr);
    InstallAudioService<AudioFrontEndServices>(nullptr);
    // File work still under way finishes before the data folder is changed.
    WaitForFileSystemIdle();
    bSetDataFolder("");
}

// Reads sinkConfig and plugIns here, so a test that wants other values sets them after SetUp and
// before this call.
void SoundSystemTest::Start() {
    sink = std::make_unique<platform::audio::MemorySinkOutput>(sinkConfig);
    Dac::SetOutput(sink.get());
    InstallGamePlugIns(plugIns);
    CreateUlmaManager();
    StartAudio();
}

void SoundSystemTest::Frame(float dt) {
    ServiceFileCompletions();
    QZXSound::Update(dt);
}

namespace {
void Flag(void* user) {
    *static_cast<bool*>(user) = true;
}
} // namespace

// The flag is a plain bool on this stack, so the callback has to come on this thread, from the
// entry call or from within Frame.
void SoundSystemTest::Load(void (*entry)(AudioLoadCallback, void*)) {
    bool done = false;
    entry(Flag, &done);
    // Measured on the real clock, because the manual one moves at the pump's pace and would be no
    // true bound.
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    while (!done) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the banks never drain";
        Frame();
    }
}

void SoundSystemTest::WaitForAudioFrames(uint32_t n) {
    System* system = GetAudioSystem();
    ASSERT_NE(system, nullptr);
    const uint32_t target = system->mFrameCounter + n;
    const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
    // The signed difference survives a wrap of the counter: from 0xFFFFFFFE with n = 5 the target
    // is 3, the difference starts at -5 and reaches 0 at the target. It needs n below 2^31.
    while (int32_t(system->mFrameCounter - target) < 0) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the audio thread does not run";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The swap empties the log itself, so the next call returns only newer entries, and the recorders'
// pointers to it stay good.
std::vector<std::string> SoundSystemTest::Take() {
    std::vector<std::string> taken;
    taken.swap(log);
    return taken;
}

} // namespace sound_test
