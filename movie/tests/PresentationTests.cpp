/*
 * Exercises the presentation stages below the movie player one at a time: the renderer that
 * starts, pauses and stops sound and picture, the plane size arithmetic, the texture-backed slots,
 * the on-screen renderer and the sound stream decoder. The first group drives MovieRenderer
 * against fakes that log their calls, so order and count can be compared as text. The device group
 * runs on a recording graphics device and follows slots from creation through decoding and
 * presenting to the release hook, checking texture locks and reference counts on the way. The last
 * test needs the sound library stopped and then started, so it sets that global state itself.
 */
#include "movie/player/MovieAudioDecoder.h"
#include "movie/player/MovieDecoder.h"
#include "movie/player/MovieRenderer.h"
#include "movie/player/eVideoRenderableOperations.h"
#include "movie/player/eVideoRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "files/Stream.h"
#include "movie/tests/DecoderTestDoubles.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/device/RenderDeviceContext.h"

namespace {

using namespace movie_test;
using namespace xj::movie;
using platform::gfx::ITexture;

// Records every call as text.
class LogVideoRenderer final : public IVideoRenderer {
public:
    void Init(QZ::Allocator::ICoreAllocator*, int w, int h) override { Log("Init " + N(w) + "x" + N(h)); }
    int GetPlaneCount(int) override { return 3; }
    float GetStartTime() override {
        Log("GetStartTime");
        return startTime;
    }
    void SetReleaseHook(ReleaseHook hook, void* context) override {
        Log(std::string("SetReleaseHook") + (hook != nullptr ? " set" : " none"));
        // The parameter hides the member of the same name, so this-> is what stores it; the test
        // compares it with the pointer it passed in.
        this->context = context;
    }
    void SetParameter0(uint32_t v) override { Log("P0 " + N(v)); }
    void SetParameter1(uint32_t v) override { Log("P1 " + N(v)); }
    void SetParameter2(uint32_t v) override { Log("P2 " + N(v)); }
    float GetValue0() override { return 0; }
    float GetValue1() override { return 0; }
    float GetValue2() override { return 0; }
    // Gains are logged in tenths as whole numbers, so a gain of 1.0 reads "G0 10" and no float
    // formatting enters the comparison.
    void SetGain0(float g) override { Log("G0 " + N(int(g * 10))); }
    void SetGain1(float g) override { Log("G1 " + N(int(g * 10))); }
    float GetGain0() override { return 0; }
    float GetGain1() override { return 0; }
    void Present(VideoRenderable*) override { Log("Present"); }

    static std::string N(long v) { return std::to_string(v); }
    void Log(const std::string& s) { calls.push_back(s); }
    std::vector<std::string> calls;
    float startTime = 0.0f;
    void* context = nullptr;
};

// The sound counterpart of the logging renderer. Only the two getters GetTime and GetVolume leave
// no entry, so a query through them cannot disturb the call counts that the tests compare.
class LogAudioRenderer final : public IAudioRenderer {
public:
    void Init(QZ::Allocator::ICoreAllocator*, int rate, int channels) override {
        calls.push_back("Init " + std::to_string(rate) + " " + std::to_string(channels));
    }
    float GetStartTime() override {
        calls.push_back("GetStartTime");
        return startTime;
    }
    float GetTime() override { return -1.0f; }
    void SetSource(AudioFetchFunction fetch, MovieAudioDecoder* decoder) override {
        calls.push_back(std::string("SetSource") +
                        (fetch != nullptr && decoder != nullptr ? " set" : " none"));
    }
    void SetParameters(uint32_t a, uint32_t b) override {
        calls.push_back("SetParameters " + std::to_string(a) + " " + std::to_string(b));
    }
    // Logged in hundredths: 0.5 becomes "SetVolume 50".
    void SetVolume(float v) override { calls.push_back("SetVolume " + std::to_string(int(v * 100))); }
    float GetVolume() override { return 0; }
    void Start() override { calls.push_back("Start"); }
    void Pause() override { calls.push_back("Pause"); }
    void Resume() override { calls.push_back("Resume"); }
    void Stop() override { calls.push_back("Stop"); }
    std::vector<std::string> calls;
    float startTime = 0.0f;
};

// A hook with no effect. The test using it only needs a non-null function and a context pointer to
// recognise.
void NoRelease(void*, VideoRenderable*) {}

using Calls = std::vector<std::string>;

TEST(MovieRendererTest, StartConfiguresBothRenderersInOrder) {
    CountingAllocator allocator;
    MovieAudioDecoder audioDecoder(&allocator);
    LogVideoRenderer video;
    LogAudioRenderer audio;
    video.startTime = 40.0f;
    audio.startTime = 15.0f;
    MovieRenderer renderer(&allocator);
    renderer.SetVideoRenderer(&video);
    renderer.SetAudioRenderer(&audio);
    renderer.SetAudioSource(&MovieAudioDecoder::FetchOperation, &audioDecoder);
    int marker = 0;
    renderer.SetReleaseHook(&NoRelease, &marker);
    // The start times are already set to 40 and 15, but they must not count until Start has asked
    // the renderers for them.
    EXPECT_EQ(renderer.GetStartOffset(), 0.0f) << "nothing started";
    renderer.Start(320, 240, 22050, 2);

    // Comparing whole vectors fixes the order as well as the set of calls: a renderer is
    // initialised before it is asked for its start time, and the source or hook is attached after
    // that.
    EXPECT_EQ(audio.calls, (Calls{"Init 22050 2", "GetStartTime", "SetSource set", "SetParameters 0 0"}));
    EXPECT_EQ(video.calls, (Calls{"Init 320x240", "GetStartTime", "SetReleaseHook set", "P0 0", "P1 0",
                                  "P2 0", "G0 10", "G1 10"}));
    EXPECT_EQ(video.context, &marker);
    EXPECT_EQ(renderer.GetAudioState(), MovieRenderer::kAudioInitialised);
    EXPECT_EQ(renderer.GetVideoState(), MovieRenderer::kVideoInitialised);
    // The offset is the video start time minus the audio start time: 40 - 15 = 25.
    EXPECT_EQ(renderer.GetStartOffset(), 25.0f);

    // Both sides have left the idle state by now, so the replacement renderer is ignored and the
    // second Start does nothing. The 8 below is the number of video calls logged by the first
    // Start.
    LogVideoRenderer other;
    renderer.SetVideoRenderer(&other);
    renderer.Start(1, 1, 1, 1);
    EXPECT_TRUE(other.calls.empty()) << "setters and Start act only on an idle side";
    EXPECT_EQ(video.calls.size(), 8u);
}

TEST(MovieRendererTest, WithoutAudioTheOffsetIsTheVideoStartTime) {
    CountingAllocator allocator;
    LogVideoRenderer video;
    video.startTime = 0.0f;
    MovieRenderer renderer(&allocator);
    renderer.SetVideoRenderer(&video);
    renderer.Start(64, 64, 0, 0);
    EXPECT_EQ(renderer.GetAudioState(), MovieRenderer::kAudioIdle);
    EXPECT_EQ(renderer.GetStartOffset(), 0.0f);
    // Start leaves the sound side idle when no audio renderer was set, so these calls have nothing
    // to forward to and must leave the state as it is.
    renderer.StartAudio();
    renderer.PauseAudio();
    EXPECT_EQ(renderer.GetAudioState(), MovieRenderer::kAudioIdle) << "no audio renderer is ever started";
}

// The rows run in order on one renderer, so the state a row ends in is where the next begins.
// State 1 is initialised, 2 playing, 3 paused and 5 stopped. Resume does nothing in state 1, while
// pause goes straight from 1 to 3 without a start before it. Once in 5 nothing leads out, and even
// the volume is no longer passed on.
TEST(MovieRendererTest, AudioStateMachine) {
    struct Step {
        const char* call;
        int state;
        const char* rendererCall; // null: none
    } steps[] = {
        {"resume", 1, nullptr}, {"pause", 3, "Pause"},         {"pause", 3, nullptr}, {"resume", 2, "Resume"},
        {"start", 2, nullptr},  {"volume", 2, "SetVolume 50"}, {"stop", 5, "Stop"},   {"volume", 5, nullptr},
        {"resume", 5, nullptr}, {"start", 5, nullptr},
    };
    CountingAllocator allocator;
    LogAudioRenderer audio;
    MovieRenderer renderer(&allocator);
    renderer.SetAudioRenderer(&audio);
    renderer.Start(0, 0, 48000, 1);
    for (const Step& s : steps) {
        // The count taken before the call tells "no call" apart from "the same call again";
        // looking only at the last entry would miss a repeated Pause.
        const size_t before = audio.calls.size();
        const std::string call = s.call;
        if (call == "start") renderer.StartAudio();
        if (call == "pause") renderer.PauseAudio();
        if (call == "resume") renderer.ResumeAudio();
        if (call == "volume") renderer.SetVolume(0.5f);
        if (call == "stop") renderer.Stop();
        EXPECT_EQ(renderer.GetAudioState(), s.state) << call;
        if (s.rendererCall == nullptr) {
            EXPECT_EQ(audio.calls.size(), before) << call;
        } else {
            ASSERT_EQ(audio.calls.size(), before + 1) << call;
            EXPECT_EQ(audio.calls.back(), s.rendererCall);
        }
    }

    // The table reaches playing through resume, so its start rows never forward a call. A fresh
    // renderer covers the direct path from initialised to playing, and then the stop from there.
    LogAudioRenderer second;
    MovieRenderer fresh(&allocator);
    fresh.SetAudioRenderer(&second);
    fresh.Start(0, 0, 48000, 1);
    fresh.StartAudio();
    EXPECT_EQ(second.calls.back(), "Start");
    fresh.Stop();
    EXPECT_EQ(second.calls.back(), "Stop") << "a playing sound is stopped";
    // Stop also moves a renderer that was never started to stopped, on both the sound and the
    // picture side.
    MovieRenderer unstarted(&allocator);
    unstarted.SetAudioRenderer(&second);
    unstarted.Stop();
    EXPECT_EQ(unstarted.GetAudioState(), MovieRenderer::kAudioStopped);
    EXPECT_EQ(unstarted.GetVideoState(), MovieRenderer::kVideoStopped);
}

TEST(MovieRendererTest, FirstRenderPresentsAndStopEndsPresenting) {
    CountingAllocator allocator;
    LogVideoRenderer video;
    MovieRenderer renderer(&allocator);
    renderer.SetVideoRenderer(&video);
    VideoRenderable slot;
    // A picture offered before Start is dropped and does not move the state on.
    renderer.Render(&slot, nullptr);
    EXPECT_EQ(renderer.GetVideoState(), MovieRenderer::kVideoIdle) << "not started";
    renderer.Start(64, 64, 0, 0);
    // Drops the calls logged by Start, so that the counts below are of Present alone.
    video.calls.clear();
    renderer.Render(&slot, nullptr);
    EXPECT_EQ(renderer.GetVideoState(), MovieRenderer::kVideoPresenting);
    EXPECT_EQ(video.calls, Calls{"Present"}) << "the first picture is shown (and its reference returned)";
    // A null slot is skipped without a Present: one call from before, none for null and one for
    // the slot make 2. After Stop the count stays at 2.
    renderer.Render(nullptr, nullptr);
    renderer.Render(&slot, nullptr);
    EXPECT_EQ(video.calls.size(), 2u);
    renderer.Stop();
    EXPECT_EQ(renderer.GetVideoState(), MovieRenderer::kVideoStopped);
    EXPECT_EQ(renderer.GetStartOffset(), 0.0f);
    renderer.Render(&slot, nullptr);
    EXPECT_EQ(video.calls.size(), 2u);
}

// For 64x32 in three planes, formats 0 and 1 give 64*32 = 2048 and twice 32*16 = 512; in one plane
// they give the sum, 3072. Formats 2 and 3 take 3 and 4 bytes a pixel, so 6144 and 8192. The 5x3
// row pins the rounding: 15 plus twice 15/4 rounded down is 21, where 15*3/2 would give 22. An
// unsupported plane count is still accepted but yields zero sizes; only the unknown format 4 is
// refused.
TEST(PlaneSizesTest, SizesByFormatAndPlaneCount) {
    struct Case {
        uint32_t w, h, format, planes;
        bool accepted;
        uint32_t sizes[3];
    } cases[] = {
        {64, 32, 0, 3, true, {2048, 512, 512}}, {64, 32, 1, 3, true, {2048, 512, 512}},
        {64, 32, 0, 1, true, {3072, 0, 0}},     {160, 96, 1, 1, true, {23040, 0, 0}},
        {5, 3, 0, 1, true, {21, 0, 0}},         {64, 32, 2, 1, true, {6144, 0, 0}},
        {64, 32, 3, 1, true, {8192, 0, 0}},     {64, 32, 2, 3, true, {0, 0, 0}},
        {64, 32, 0, 2, true, {0, 0, 0}},        {64, 32, 4, 3, false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Filled with 9 so that an entry the function leaves unwritten shows up; the zeros are
        // expected even when the format is refused.
        uint32_t sizes[3] = {9, 9, 9};
        EXPECT_EQ(PlaneSizes(c.w, c.h, c.format, c.planes, sizes), c.accepted);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sizes[i], c.sizes[i])
                << c.w << "x" << c.h << " format " << c.format << " planes " << c.planes << " plane " << i;
    }
}

// A headless device as the render device.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        system = new platform::gfx::RecordingSystem();
        platform::gfx::PresentParameters pp;
        pp.windowed = 1;
        ASSERT_EQ(system->CreateDevice(0, platform::gfx::DeviceType::Hal, nullptr,
                                       platform::gfx::kCreateHardwareVertexProcessing, &pp, &base),
                  platform::gfx::kOk);
        // The same device seen through its recording type, for its log and live counts. Only base
        // is released in TearDown, so this pointer must not be used after that.
        device = system->LastDevice();
        // Create takes its device from this global, so it has to be set before a test makes slots.
        render::SetRenderDevice(base);
        operations.SetAllocator(&allocator);
    }
    void TearDown() override {
        // Cleared before the release, so that the global never points at a device that is gone.
        render::SetRenderDevice(nullptr);
        base->Release();
        system->Release();
    }
    // Probes by trying to lock: a texture that is already locked refuses a second lock. When the
    // probe succeeds it unlocks at once, so the check leaves the slot as it found it.
    static bool Locked(VideoRenderable* slot, int plane) {
        ITexture* texture = static_cast<ITexture*>(slot->textures[plane]);
        platform::gfx::LockedRect rect;
        if (texture->LockRect(0, &rect, 0) != platform::gfx::kOk) return true;
        texture->UnlockRect(0);
        return false;
    }
    static bool AllLocked(VideoRenderable* slot) {
        return Locked(slot, 0) && Locked(slot, 1) && Locked(slot, 2);
    }
    // Not the opposite of AllLocked: with one or two planes locked both answer false, so a
    // half-finished lock or unlock fails either check.
    static bool NoneLocked(VideoRenderable* slot) {
        return !Locked(slot, 0) && !Locked(slot, 1) && !Locked(slot, 2);
    }
    bool FrameHas(const std::string& prefix) {
        const auto& frame = device->CurrentFrame();
        // rfind with position 0 can only match at the start, which makes this a prefix test; the
        // rest of a log entry is free to vary.
        return std::any_of(frame.begin(), frame.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    }

    platform::gfx::RecordingSystem* system = nullptr;
    platform::gfx::IGfxDevice* base = nullptr;
    platform::gfx::RecordingDevice* device = nullptr;
    // Declared before the operations that keep a pointer to it, so it is destroyed after them.
    CountingAllocator allocator;
    eVideoRenderableOperations operations;
};

TEST_F(DeviceTest, CreateMakesThreeLockedL8Planes) {
    VideoRenderable slot;
    device->ClearLog();
    // The last two arguments are the layout, 1, and the plane count, 3. The colour planes are half
    // the size both ways, so 160x96 needs one texture of that size and two of 80x48.
    ASSERT_TRUE(operations.Create(&slot, 160, 96, 1, 3));
    const std::string expected[] = {"CreateTexture 160x96 levels=1 usage=0 format=",
                                    "CreateTexture 80x48 levels=1", "CreateTexture 80x48 levels=1"};
    ASSERT_EQ(device->Log().size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(device->Log()[i].rfind(expected[i], 0), 0u) << device->Log()[i];
    for (int i = 0; i < 3; ++i) {
        platform::gfx::LevelDesc desc;
        ASSERT_EQ(static_cast<ITexture*>(slot.textures[i])->GetLevelDesc(0, &desc), platform::gfx::kOk);
        EXPECT_EQ(desc.format, platform::gfx::Format::L8);
        EXPECT_EQ(static_cast<ITexture*>(slot.textures[i])->GetPool(), platform::gfx::Pool::Managed);
        EXPECT_NE(slot.planeData[i], nullptr);
    }
    EXPECT_EQ(slot.planePitches[0], 160u);
    EXPECT_EQ(slot.planePitches[1], 80u);
    EXPECT_EQ(slot.planeSizes[0], 160u * 96);
    EXPECT_EQ(slot.planeSizes[2], 80u * 48);
    EXPECT_EQ(slot.layout, 1u);
    EXPECT_EQ(slot.planeCount, 3u);
    EXPECT_TRUE(AllLocked(&slot)) << "the decoder owns a new slot";

    // A picture copy may have grown the sizes; the next fill restores them.
    slot.planeSizes[0] = 1u << 20;
    operations.BeginFill(&slot);
    EXPECT_EQ(slot.planeSizes[0], 160u * 96);

    // Destroy has to release the textures and also clear the slot, so that no pointer into a
    // released texture stays behind. It leaves the layout at 4, the value PlaneSizes refuses.
    operations.Destroy(&slot);
    EXPECT_EQ(device->LiveCount(platform::gfx::Pool::Managed), 0u);
    EXPECT_EQ(slot.width, 0u);
    EXPECT_EQ(slot.layout, 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(slot.planeData[i], nullptr);
        EXPECT_EQ(slot.planeSizes[i], 0u);
        EXPECT_EQ(slot.textures[i], nullptr);
    }
}

TEST_F(DeviceTest, PackedPlaneIsCutToTheTextureItLives) {
    VideoRenderable slot;
    ASSERT_TRUE(operations.Create(&slot, 64, 32, 0, 1));
    // PlaneSizes asks for 3072 bytes here, but the single L8 texture of 64x32 holds 2048. The slot
    // must report the smaller number, or a writer trusting planeSizes would run past the locked
    // memory.
    EXPECT_EQ(slot.planeSizes[0], 64u * 32) << "one packed plane only gets the luminance texture";
    operations.Destroy(&slot);
    EXPECT_FALSE(operations.Create(&slot, 64, 32, 5, 3)) << "unknown format";
    render::SetRenderDevice(nullptr);
    EXPECT_FALSE(operations.Create(&slot, 64, 32, 0, 3)) << "no device";
    // Also shows that neither failed Create left a texture behind.
    EXPECT_EQ(device->LiveCount(platform::gfx::Pool::Managed), 0u);
}

// Plays the decoder's part in the release protocol: notes the slot and takes one reference off it.
// The order of the list shows when slots came back. Hook is static because the renderer calls a
// plain function with a context pointer.
struct HookLog {
    std::vector<VideoRenderable*> released;
    static void Hook(void* self, VideoRenderable* slot) {
        static_cast<HookLog*>(self)->released.push_back(slot);
        --slot->referenceCount;
    }
};

TEST_F(DeviceTest, PresentingTheSameSlotAgainKeepsItUnlocked) {
    VideoRenderable a, b;
    ASSERT_TRUE(operations.Create(&a, 64, 32, 0, 3));
    ASSERT_TRUE(operations.Create(&b, 64, 32, 0, 3));
    HookLog hooks;
    {
        // Lives in an inner scope so that its destructor hands back the last slot while the slots
        // and the hook log still exist.
        eVideoRenderer renderer;
        renderer.SetReleaseHook(&HookLog::Hook, &hooks);
        EXPECT_EQ(renderer.GetPlaneCount(1), 3);
        EXPECT_EQ(renderer.GetStartTime(), 0.0f);

        a.referenceCount = 1;
        renderer.Present(&a);
        EXPECT_TRUE(NoneLocked(&a)) << "the slot on screen is usable by the GPU";
        EXPECT_TRUE(hooks.released.empty());
        // A caller adds a reference for each Present, and the renderer keeps one for the slot on
        // screen. Showing the same slot again makes the count 2, and the hook brings it back to 1.
        ++a.referenceCount;
        renderer.Present(&a);
        EXPECT_TRUE(NoneLocked(&a)) << "not locked again while it stays on screen";
        EXPECT_EQ(hooks.released, std::vector<VideoRenderable*>{&a}) << "one reference back per frame";
        EXPECT_EQ(a.referenceCount, 1);

        uint8_t* oldLuma = a.planeData[0];
        ++b.referenceCount;
        device->ClearLog();
        // Replacing the slot locks a again and then releases it, taking its count from 1 to 0,
        // while b keeps its one reference. A slot released while unlocked could be picked up for
        // decoding with no memory to write to.
        renderer.Present(&b);
        EXPECT_TRUE(NoneLocked(&b));
        EXPECT_TRUE(AllLocked(&a)) << "locked again before the decoder can have it";
        EXPECT_EQ(a.planeData[0], oldLuma);
        EXPECT_EQ(hooks.released.back(), &a);
        EXPECT_EQ(a.referenceCount, 0);
        EXPECT_EQ(b.referenceCount, 1);
        // The draw entry carries the label of b's luminance texture, which proves that the new
        // picture was drawn and not the old one.
        EXPECT_TRUE(FrameHas("MovieYUV ConvertYUVToRGB Y=" +
                             platform::gfx::RecordingLabel(static_cast<ITexture*>(b.textures[0]))));
        EXPECT_EQ(renderer.Current(), &b);
    }
    EXPECT_EQ(hooks.released.back(), &b) << "the renderer gives its slot back when it goes";
    EXPECT_EQ(b.referenceCount, 0);
    operations.Destroy(&a);
    operations.Destroy(&b);
}

TEST_F(DeviceTest, DecodedPicturesReachTheTexturesAndReferencesBalance) {
    ScriptedDecoder video;
    // Pictures are numbered from 1, so frame 0 is filled with 1 and frame 11 with 12. That is why
    // the luminance byte checked below is the frame number plus one.
    video.QueuePictures(1, 12);
    {
        MovieDecoder decoder(&allocator);
        decoder.SetVideoDecoder(&video);
        decoder.SetRenderableOperations(&operations);
        decoder.Start(32, 16, 12, 0, 0, 0, 2, 4, 3);
        // Declared after the decoder and so destroyed before it: the release of the last slot goes
        // through the hook into a decoder that still exists.
        eVideoRenderer renderer;
        renderer.SetReleaseHook(&MovieDecoder::ReleaseHook, &decoder);
        int shown = -1;
        // Two frames per picture, as a 60 Hz game showing a 30 Hz movie.
        for (int tick = 0; shown < 11; ++tick) {
            // Ticks 0 and 1 ask for frame 0, ticks 2 and 3 for frame 1, and frame 11 is first
            // asked for at tick 22. Asking for the same frame twice must still hand out a
            // reference each time, since Present gives one back.
            VideoRenderable* slot = decoder.GetRenderable(tick / 2);
            ASSERT_NE(slot, nullptr);
            renderer.Present(slot);
            shown = slot->frameNumber;
            EXPECT_EQ(slot->planeData[0][0], uint8_t(shown + 1)) << "the decoder wrote into the texture";
            EXPECT_EQ(slot->referenceCount, 1) << "one reference while on screen";
            // Lets the decode thread fill every empty slot or finish before the next tick. Without
            // the wait the loop would race the thread and could ask for a picture not decoded yet.
            ASSERT_TRUE(WaitUntil([&] {
                return decoder.GetManager()->EmptyCount() == 0 ||
                       decoder.GetThreadState() == MovieDecoder::kThreadStateEnded;
            }));
            // Ends the loop with a failure if the last frame never comes up.
            ASSERT_LT(tick, 200);
        }
        // With the playback loop over, only the slot on screen may still hold a reference; any
        // other count means that a Present and a release did not pair up.
        auto* m = decoder.GetManager();
        for (uint32_t i = 0; i < m->FilledCount(); ++i)
            EXPECT_EQ(m->FilledAt(i)->referenceCount, m->FilledAt(i) == renderer.Current() ? 1 : 0);
        EXPECT_EQ(m->SentToRendererCount(), 0u);
        decoder.Stop();
        // The renderer goes before the decoder: its last slot is handed back.
    }
    EXPECT_EQ(allocator.Live(), 0u);
    EXPECT_EQ(device->LiveCount(platform::gfx::Pool::Managed), 0u);
}

TEST(MovieAudioDecoderTest, OpensAStreamPlayerOnThePortAndQueuesTheSource) {
    CountingAllocator allocator;
    // Outlives both decoders below, which open streams on it.
    xj::core::filesys::StreamPort port;
    // Puts the library in a known state, since an earlier test in the same process may have left
    // it running.
    TamselStop();
    {
        MovieAudioDecoder decoder(&allocator);
        decoder.SetAllocator(&allocator, 22050, 2, 16);
        decoder.Open(&port, 7);
        EXPECT_EQ(decoder.GetStreamHandle(), -1) << "the library is not running: no sound";
        EXPECT_EQ(decoder.GetVoiceHandle(), -1);
        EXPECT_EQ(allocator.Live(), 0u) << "the player memory went back";
    }
    ASSERT_EQ(TamselStart(), 0);
    {
        // This decoder gets no SetAllocator call: the allocator from its constructor and the
        // default format are enough to open a stream.
        MovieAudioDecoder decoder(&allocator);
        decoder.Open(nullptr, 7);
        EXPECT_EQ(decoder.GetStreamHandle(), -1) << "no port: nothing to open";
        decoder.Open(&port, 7);
        EXPECT_GE(decoder.GetStreamHandle(), 0);
        EXPECT_GE(decoder.GetVoiceHandle(), 0);
        EXPECT_EQ(allocator.LiveWithLabel("tapOverhead"), 1u);
        decoder.Close();
        EXPECT_EQ(decoder.GetStreamHandle(), -1);
        EXPECT_EQ(allocator.Live(), 0u);
        // A second Close must be harmless, and the same decoder can be opened again after it.
        // Source 0 then gives a stream but no voice.
        decoder.Close();
        decoder.Open(&port, 0);
        EXPECT_GE(decoder.GetStreamHandle(), 0);
        EXPECT_EQ(decoder.GetVoiceHandle(), -1) << "no source to queue";
    }
    EXPECT_EQ(allocator.Live(), 0u) << "destruction closes";
    TamselStop();
}

} // namespace
