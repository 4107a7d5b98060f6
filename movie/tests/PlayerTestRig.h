#pragma once
// A headless rig for the movie player: a recording allocator, fake video and
// audio renderers, picture memory from the heap, the real VP6 decoder and
// the real stream, with a manual clock. Frames are decoded on the player's
// own thread, so the rig repeats Update and Present at a fixed movie time
// until the wanted frame is on screen (bounded in real time).
#include "audio/codecs/legacy/TamselChannels.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "movie/player/MoviePlayer.h"
#include "movie/vp6/Vp6VideoDecoder.h"
#include "movie/writers/MovieFileWriter.h"
#include "movie/writers/Vp6TestEncoder.h"
#include "platform/sys/tests/ClockTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace xj::movie::test {

using Bytes = std::vector<uint8_t>;

class RecordingAllocator : public QZ::Allocator::ICoreAllocator {
public:
    struct Entry {
        std::string label;
        size_t size;
        unsigned flags;
        unsigned alignment;
    };

    ~RecordingAllocator() override { EXPECT_EQ(Live(), 0u) << "blocks not freed"; }

    void* Alloc(size_t size, const char* name, unsigned flags, unsigned alignment, unsigned) override {
        const size_t align = alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment;
        void* block = ::operator new(size != 0 ? size : 1, std::align_val_t(align));
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back({name != nullptr ? name : "", size, flags, alignment});
        live_[block] = align;
        return block;
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 4, 0);
    }
    void Free(void* block, size_t) override {
        if (block == nullptr) return;
        size_t align = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = live_.find(block);
            ASSERT_NE(it, live_.end()) << "a block this allocator never gave";
            align = it->second;
            live_.erase(it);
        }
        ::operator delete(block, std::align_val_t(align));
    }

    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    size_t Count(const std::string& label) {
        size_t n = 0;
        for (const Entry& e : Entries())
            n += e.label == label;
        return n;
    }
    size_t Live() {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_.size();
    }

private:
    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::map<void*, size_t> live_;
};

// Gives back the slot shown before on every Present (the same slot too),
// as the game's renderer does, and keeps what it was shown.
class FakeVideoRenderer : public IVideoRenderer {
public:
    struct Shown {
        int frame;
        bool repeat;
        Bytes luma;
    };

    void Init(QZ::Allocator::ICoreAllocator*, int width, int height) override {
        ++inits;
        this->width = width;
        this->height = height;
    }
    int GetPlaneCount(int) override { return 3; }
    float GetStartTime() override { return 0.0f; }
    void SetReleaseHook(ReleaseHook h, void* context) override {
        hook = h;
        hookContext = context;
    }
    void SetParameter0(uint32_t) override {}
    void SetParameter1(uint32_t) override {}
    void SetParameter2(uint32_t) override {}
    float GetValue0() override { return 0.0f; }
    float GetValue1() override { return 0.0f; }
    float GetValue2() override { return 0.0f; }
    void SetGain0(float) override {}
    void SetGain1(float) override {}
    float GetGain0() override { return 0.0f; }
    float GetGain1() override { return 0.0f; }
    void Present(VideoRenderable* slot) override {
        // The same picture shown again on the next frame is kept once, so a
        // wait that spins on one picture does not grow the list.
        const bool again = slot == current && !shown.empty() && shown.back().frame == slot->frameNumber &&
                           shown.back().repeat == (slot->repeat != 0);
        if (!again) {
            Bytes luma;
            if (slot->planeData[0] != nullptr)
                for (uint32_t r = 0; r < slot->height; ++r)
                    luma.insert(luma.end(), slot->planeData[0] + r * slot->planePitches[0],
                                slot->planeData[0] + r * slot->planePitches[0] + slot->width);
            shown.push_back({slot->frameNumber, slot->repeat != 0, std::move(luma)});
        }
        if (current != nullptr && hook != nullptr) hook(hookContext, current);
        current = slot;
    }

    int inits = 0;
    int width = 0;
    int height = 0;
    ReleaseHook hook = nullptr;
    void* hookContext = nullptr;
    VideoRenderable* current = nullptr;
    std::vector<Shown> shown;
};

// Planes from the heap, one block per plane.
class HeapRenderableOperations : public IVideoRenderableOperations {
public:
    bool Create(VideoRenderable* slot, uint32_t width, uint32_t height, uint32_t format,
                uint32_t planeCount) override {
        uint32_t sizes[3] = {};
        if (!PlaneSizes(width, height, format, planeCount, sizes)) return false;
        const uint32_t pitches[3] = {width, width / 2, width / 2};
        for (int i = 0; i < 3; ++i) {
            slot->planeData[i] = sizes[i] != 0 ? new uint8_t[sizes[i]]() : nullptr;
            slot->planeSizes[i] = sizes[i];
            slot->planePitches[i] = planeCount == 1 ? width : pitches[i];
        }
        slot->width = width;
        slot->height = height;
        slot->layout = format;
        slot->planeCount = planeCount;
        ++created;
        return true;
    }
    void SetAllocator(QZ::Allocator::ICoreAllocator*) override {}
    void Shutdown() override {}
    void Destroy(VideoRenderable* slot) override {
        for (uint8_t*& plane : slot->planeData) {
            delete[] plane;
            plane = nullptr;
        }
        ++destroyed;
    }
    void BeginFill(VideoRenderable*) override {}
    void EndFill(VideoRenderable*) override {}

    int created = 0;
    int destroyed = 0;
};

// The sound's clock is whatever the test sets while it plays; a negative
// time while it does not (not started, or paused).
class FakeAudioRenderer : public IAudioRenderer {
public:
    void Init(QZ::Allocator::ICoreAllocator*, int, int) override { ++inits; }
    float GetStartTime() override { return 0.0f; }
    float GetTime() override { return started && !paused ? time.load() : -1.0f; }
    void SetSource(AudioFetchFunction, MovieAudioDecoder* d) override { source = d; }
    void SetParameters(uint32_t, uint32_t) override {}
    void SetVolume(float v) override { volume = v; }
    float GetVolume() override { return volume; }
    // Lets the decoder's held play go, as the real renderer does.
    void Start() override {
        started = true;
        if (source != nullptr && source->GetVoiceHandle() >= 0)
            TamselStreamSetPreBuffer(source->GetVoiceHandle(), 0);
    }
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    void Stop() override { started = false; }

    std::atomic<float> time{-1.0f};
    int inits = 0;
    bool started = false;
    bool paused = false;
    float volume = -1.0f;
    MovieAudioDecoder* source = nullptr;
};

class FailingInitDecoder : public VideoDecoder {
public:
    FailingInitDecoder() : VideoDecoder(0) {}
    // No frame state is made, as when the decoder refuses the size.
    bool Init(QZ::Allocator::ICoreAllocator*, int, int) override { return false; }
};

// A movie of `frames` pictures of 32 x 16 at 10 frames a second (frame k
// from 100k ms): the writer with the header written, the packets and the
// encoder's pictures.
struct TestMovie {
    ::movie::test::MovieFileWriter file;
    std::vector<Bytes> packets;
    std::vector<::movie::vp6::test::Picture> pictures;
};

inline TestMovie MakeMovie(int frames, uint32_t headerFrames, const std::vector<int>& repeats = {}) {
    TestMovie m;
    m.packets = ::movie::test::EncodeTestMovie(32, 16, frames, repeats, &m.pictures);
    m.file.Header(32, 16, headerFrames, 10, 1);
    return m;
}

class PlayerRig {
public:
    explicit PlayerRig(bool soundLibrary = true) {
        if (soundLibrary) TamselStart();
        player = std::make_unique<MoviePlayer>(&allocator);
    }
    ~PlayerRig() {
        player.reset();
        vp6.Close();
        // The VP6 decoder keeps the last allocator it was given for every
        // decoder made later; this one dies with the rig.
        ::movie::vp6::Vp6SetAllocator(nullptr);
        TamselStop();
    }

    void Install(const char* suffix = "en") {
        player->SetParseFunction(MovieChunkParse);
        player->SetVideoChunkTest(MovieVideoChunkTest);
        player->SetAudioChunkTest(MovieAudioChunkTest, suffix);
        player->SetVideoDecoder(decoder);
        player->SetAudioDecoder(&audioDecoder);
        player->SetVideoRenderer(&video);
        player->SetAudioRenderer(&audio);
        player->SetRenderableOperations(&operations);
        player->SetRenderableCount(6);
    }

    // Open and Prepare on `bytes`.
    void Load(const Bytes& bytes, uint32_t ring = 65536) {
        folder.Write("MOVIES/clip_english_ntsc.vp6", bytes);
        ASSERT_EQ(player->Open("MOVIES\\clip_english_ntsc.vp6", 0, 0, 0, 0), 0);
        player->Prepare(ring, 0);
        ASSERT_EQ(player->GetState(), MoviePlayer::kPrepared);
    }

    // One frame of the game's loop at the current time; the sound library
    // takes its chunks first when `serviceSound`.
    int Frame(bool serviceSound = true) {
        if (serviceSound) TamselStreamService();
        if (player->IsDone()) return player->GetState();
        player->Update();
        return player->Present();
    }

    // Repeats frames at the current time until `frame` is on screen.
    bool ShowFrame(int frame, bool serviceSound = true) {
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        while (std::chrono::steady_clock::now() < deadline) {
            Frame(serviceSound);
            if (player->GetFrameOnScreen() == frame) return true;
            if (player->IsDone()) return false;
        }
        return false;
    }

    // Frames `stepMs` apart until the movie is done.
    bool PlayToEnd(uint32_t stepMs = 100) {
        const auto deadline = std::chrono::steady_clock::now() + platform::sys::testing::kGenerous;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Frame() == MoviePlayer::kFinished) return true;
            clock.clock().AdvanceMs(stepMs);
        }
        return false;
    }

    platform::sys::testing::ManualClockScope clock;
    xj::core::testing::FileSysTestFolder folder;
    RecordingAllocator allocator;
    FakeVideoRenderer video;
    FakeAudioRenderer audio;
    HeapRenderableOperations operations;
    VideoDecoder vp6{0};
    VideoDecoder* decoder = &vp6;
    MovieAudioDecoder audioDecoder{&allocator};
    std::unique_ptr<MoviePlayer> player;
};

} // namespace xj::movie::test
