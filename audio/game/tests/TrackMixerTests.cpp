// The engine-sound track mixer: its shapes, the evaluation of scalers,
// zones, curves and source events, the registry of bound blocks, the
// refusal of damaged track data, and the sound player's voices.
#include "audio/codecs/tools/HarvelDataWriter.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/System.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/mixer/TrackMixer.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/writers/TrackDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace TrackDataWriter;

std::vector<uint8_t> Sample() {
    audio_tool::SampleSpec spec;
    std::vector<float> tone(256);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(i % 32) / 32.0f - 0.5f;
    return audio_tool::WriteSampleFile(spec, tone).ram;
}

std::vector<uint8_t> Granular() {
    return audio_tool::WriteHarvelData(audio_tool::MakeHarvelFixture(8, 64, 4, 4));
}

// The engine input (rpm, rpm change, load, gear, throttle); a zone over rpm
// cross-fading two sources (a sample recorded at 1000 rpm and a granular
// source) between 1000 and 5000, held by a load scaler; a curve over
// throttle into a curve output.
TrackData Fixture() {
    TrackData d;
    d.inputs.push_back({0, {{1000.0f, 9000.0f}, {-1.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 6.0f}, {0.0f, 1.0f}}});
    ScalerPair load;
    load.a = Scaler{10, 9, 0, 2, 0.0f, 1.0f, 0.0f, 1.0f};
    load.b = Scaler{11, 9, 0, 4, 0.0f, 1.0f, 0.0f, 1.0f};
    d.pairs.push_back(load);
    Zone z;
    z.inputId = 0;
    z.element = 0;
    z.scalers = {10};
    z.pairs.push_back({Segment{0, 9, 1000.0f, 2000.0f, 1.0f}, Segment{1, 8, 3000.0f, 2000.0f, 0.5f}});
    d.zones.push_back(z);
    d.curves.push_back(Curve{5, 0, 4, {}, {{0.0f, 0.0f}, {1.0f, 2.0f}}});
    d.outputs.push_back(CurveOutput{kCTRL, 5});
    d.sources.push_back(Source{kSNR, 0, 1000.0f, Sample()});
    d.sources.push_back(Source{kHVL, 1, 0.0f, Granular()});
    return d;
}

// A block that writes its engine input itself and logs its events.
class LogBlock : public TMIX::TrackBlock {
public:
    void BindInput(float* values, uint32_t* record) override {
        if (record[3] == 0) engine = values;
    }
    void SourceSwitchedOn(uint32_t* record) override { events.push_back("on " + std::to_string(record[1])); }
    bool SourceEvent(uint32_t* record, uint32_t mask) override {
        events.push_back("event " + std::to_string(record[1]) + " " + std::to_string(mask));
        return take;
    }
    void Run(float rpm, float load, float throttle) {
        engine[0] = rpm;
        engine[2] = load;
        engine[4] = throttle;
        Evaluate();
    }
    float* engine = nullptr;
    bool take = true;
    std::vector<std::string> events;
};

TEST(TrackShapes, TheTableStopsAtZeroAndTheTypesFollowIt) {
    EXPECT_FLOAT_EQ(TMIX::ShapeTable(255), 0.709273f);
    EXPECT_FLOAT_EQ(TMIX::Shape(0, 0.5f), TMIX::ShapeTable(255)); // not cos(pi / 4)
    EXPECT_EQ(TMIX::Shape(0, 1.0f), 0.0f);
    EXPECT_EQ(TMIX::ShapeTable(511), 0.0f);
    EXPECT_EQ(TMIX::Shape(0, 0.0f), 1.0f);
    EXPECT_EQ(TMIX::Shape(1, 0.0f), 0.0f);
    EXPECT_EQ(TMIX::Shape(1, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(TMIX::Shape(2, 0.5f), 0.709273f * 0.709273f);
    EXPECT_FLOAT_EQ(TMIX::Shape(5, 0.5f), 1.0f - 0.709273f);
    EXPECT_EQ(TMIX::Shape(8, -1.0f), 1.0f);
    EXPECT_EQ(TMIX::Shape(8, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(TMIX::Shape(9, 0.25f), 0.25f);
    EXPECT_EQ(TMIX::Shape(10, 0.5f), 0.0f);
}

TEST(TrackBlocks, ZonesCrossFadeTheirSourcesStrictlyInsideTheirSegments) {
    const std::vector<uint8_t> data = Write(Fixture());
    LogBlock b;
    ASSERT_TRUE(b.Bind(data.data(), uint32_t(data.size()), true));
    ASSERT_NE(b.engine, nullptr);
    struct Case {
        float rpm, load;
        float first, second;
    } cases[] = {
        {1000.0f, 1.0f, 0.0f, 0.0f},  // exactly at the segment's start: nothing
        {2000.0f, 1.0f, 0.5f, 0.0f},  // half way up the first
        {2000.0f, 0.5f, 0.25f, 0.0f}, // held by the load scaler
        {4000.0f, 1.0f, 0.0f, 0.25f}, // half way down the second, at its gain
        {5000.0f, 1.0f, 0.0f, 0.0f},  // the second's end
    };
    for (const Case& c : cases) {
        b.Run(c.rpm, c.load, 0.0f);
        EXPECT_FLOAT_EQ(b.SourceValue(0), c.first) << c.rpm << " " << c.load;
        EXPECT_FLOAT_EQ(b.SourceValue(1), c.second) << c.rpm << " " << c.load;
    }
    // The curve output: interpolated, and its last point past the end.
    b.Run(2000.0f, 1.0f, 0.25f);
    EXPECT_FLOAT_EQ(b.SourceValue(2), 0.5f);
    b.Run(2000.0f, 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(b.SourceValue(2), 2.0f);
}

TEST(TrackBlocks, SourcesReportSwitchingOnAndOff) {
    const std::vector<uint8_t> data = Write(Fixture());
    LogBlock b;
    ASSERT_TRUE(b.Bind(data.data(), uint32_t(data.size()), true));
    b.Run(1000.0f, 1.0f, 0.0f);
    EXPECT_TRUE(b.events.empty());
    b.Run(2000.0f, 1.0f, 0.0f);
    EXPECT_EQ(b.events, (std::vector<std::string>{"on 0"}));
    b.events.clear();
    b.Run(1000.0f, 1.0f, 0.0f);
    EXPECT_EQ(b.events, (std::vector<std::string>{"event 0 3"}));
    // Not taken: the history runs on, and eight quiet updates later comes the
    // next mask.
    b.take = false;
    b.events.clear();
    b.Run(2000.0f, 1.0f, 0.0f);
    b.Run(1000.0f, 1.0f, 0.0f);
    for (int i = 0; i < 7; ++i)
        b.Run(1000.0f, 1.0f, 0.0f);
    EXPECT_EQ(b.events, (std::vector<std::string>{"on 0", "event 0 3", "event 0 511"}));
}

TEST(TrackBlocks, BlocksOfOneDataHaveTheirOwnCopiesAndAreRenumbered) {
    const std::vector<uint8_t> data = Write(Fixture());
    TrackData other = Fixture();
    other.id[2] = 99;
    const std::vector<uint8_t> otherData = Write(other);
    auto first = std::make_unique<LogBlock>();
    LogBlock second, third;
    ASSERT_TRUE(first->Bind(data.data(), uint32_t(data.size()), true));
    ASSERT_TRUE(second.Bind(data.data(), uint32_t(data.size()), true));
    ASSERT_TRUE(third.Bind(otherData.data(), uint32_t(otherData.size()), true));
    EXPECT_EQ(first->InstanceIndex(), 0);
    EXPECT_EQ(second.InstanceIndex(), 1);
    EXPECT_EQ(third.InstanceIndex(), 0);
    EXPECT_NE(first->WorkingCopy(), second.WorkingCopy());
    ASSERT_NE(TMIX::Sys::Get(), nullptr);
    EXPECT_EQ(TMIX::Sys::Get()->Count(), 3);
    first->Run(2000.0f, 1.0f, 0.0f);
    second.Run(4000.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(first->SourceValue(0), 0.5f); // each evaluates its own copy
    first.reset();
    EXPECT_EQ(second.InstanceIndex(), 0);
    EXPECT_EQ(TMIX::Sys::Get()->Count(), 2);
    second.Release();
    third.Release();
    EXPECT_EQ(TMIX::Sys::Get(), nullptr); // gone with the last block
}

TEST(TrackBlocks, DamagedTrackDataIsRefusedAndTheBlockStaysSilent) {
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    auto word = [](const std::vector<uint8_t>& b, size_t at) {
        uint32_t v;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    };
    const std::vector<uint8_t> good = Write(Fixture());
    const uint32_t sources = word(good, 88);
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> make;
    } cases[] = {
        {"shorter than its header", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 64); }},
        {"a block size past the data",
         [&] {
             auto b = good;
             put(b, 92, uint32_t(b.size()) + 4);
             return b;
         }},
        {"an offset outside the block",
         [&] {
             auto b = good;
             put(b, 64, 0x100000);
             return b;
         }},
        {"inputs past the block",
         [&] {
             auto b = good;
             put(b, 48, 0x1000000);
             return b;
         }},
        {"sound data outside the tail",
         [&] {
             auto b = good;
             put(b, sources + 8, 0x100000);
             return b;
         }},
        {"a sample that fails its check",
         [&] {
             auto b = good;
             put(b, word(b, 92) + word(b, sources + 8), 0);
             return b;
         }},
        {"granular data that fails its check",
         [&] {
             auto b = good;
             b[word(b, 92) + word(b, sources + 36 + 8)] ^= 0xFF;
             return b;
         }},
        {"a source value past the block",
         [&] {
             auto b = good;
             put(b, sources + 4, 0x10000);
             return b;
         }},
        // The source values over the input records: evaluating would write
        // over the inputs' element counts.
        {"sections that overlap",
         [&] {
             auto b = good;
             put(b, 84, 96);
             return b;
         }},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bad = c.make();
        const char* reason = nullptr;
        EXPECT_FALSE(TMIX::CheckTrackData(bad.data(), uint32_t(bad.size()), 12, &reason)) << c.what;
        LogBlock b;
        EXPECT_FALSE(b.Bind(bad.data(), uint32_t(bad.size()), true)) << c.what;
        EXPECT_FALSE(b.IsBound());
        b.Evaluate(); // silent, nothing read
        EXPECT_EQ(b.SourceCount(), 0);
    }
    struct Edit {
        const char* what;
        std::function<void(TrackData&)> edit;
    } edits[] = {
        {"a zone's input names nothing", [](TrackData& d) { d.zones[0].inputId = 7; }},
        {"an input element past its input", [](TrackData& d) { d.zones[0].element = 5; }},
        {"a zone names no scaler", [](TrackData& d) { d.zones[0].scalers = {12}; }},
        {"a segment drives no source", [](TrackData& d) { d.zones[0].pairs[0].first.sourceValue = 9; }},
        {"a segment without a width", [](TrackData& d) { d.zones[0].pairs[0].second.width = 0.0f; }},
        {"a scaler without a scale", [](TrackData& d) { d.pairs[0].b.scale = 0.0f; }},
        {"a gate naming no segment",
         [](TrackData& d) {
             d.pairs[0].gates.push_back({0, 2, 0, 0});
         }},
        {"a curve with no output", [](TrackData& d) { d.curves[0].id = 6; }},
        {"a sample without a recorded rpm", [](TrackData& d) { d.sources[0].recordedRpm = 0.0f; }},
        {"thirteen sources",
         [](TrackData& d) {
             for (uint32_t i = 2; i < 12; ++i)
                 d.sources.push_back(Source{kSNR, i, 1000.0f, Sample()});
         }},
    };
    for (const Edit& e : edits) {
        TrackData d = Fixture();
        e.edit(d);
        const std::vector<uint8_t> bad = Write(d);
        EXPECT_FALSE(TMIX::CheckTrackData(bad.data(), uint32_t(bad.size()), 12)) << e.what;
    }
    EXPECT_TRUE(TMIX::CheckTrackData(good.data(), uint32_t(good.size()), 12));
    EXPECT_FALSE(TMIX::CheckTrackData(good.data(), uint32_t(good.size()), 2)); // three with the curve output
}

// The sound player on the whole sound system.
class BandAidTest : public sound_test::SoundSystemTest {};

TEST_F(BandAidTest, VoicesLiveWhileTheirSourceIsHeardAndSamplesFollowTheRpm) {
    Start();
    const std::vector<uint8_t> data = TrackDataWriter::Write(Fixture());
    BandAidPlayer player;
    ASSERT_TRUE(player.Bind(data.data(), uint32_t(data.size()), true));
    ASSERT_EQ(player.Sources(), 3); // the two sources and the curve output
    auto pitchOf = [&](int source) {
        WaitForAudioFrames(2);
        float pitch = -1.0f;
        AudioCoreLock lock(GetAudioSystem());
        player.Slot(source).resample->GetParameterFloat(xj::audio::core::Resample::ATTRIBUTE_SETPITCH,
                                                        &pitch);
        return pitch;
    };
    player.SetEngine(1000.0f, 0.0f, 1.0f, 2.0f, 0.0f);
    player.Update(1.0f, 0.5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(player.Slot(i).voice, nullptr) << i;
    // 2000 rpm: in the first segment, at twice the sample's recorded rpm.
    player.SetEngine(2000.0f, 0.0f, 1.0f, 2.0f, 0.0f);
    player.Update(1.5f, 0.5f);
    ASSERT_NE(player.Slot(0).voice, nullptr);
    EXPECT_EQ(player.Slot(1).voice, nullptr);
    EXPECT_EQ(player.Slot(2).voice, nullptr); // a curve output is never heard
    EXPECT_FLOAT_EQ(pitchOf(0), 3.0f);
    // Far past twelve times the recorded rpm the pitch stays at 12: the
    // zone is widened for it.
    TrackData wide = Fixture();
    wide.zones[0].pairs[0].first.width = 100000.0f;
    wide.zones[0].pairs[0].second.start = 101000.0f;
    const std::vector<uint8_t> wideData = TrackDataWriter::Write(wide);
    BandAidPlayer fast;
    ASSERT_TRUE(fast.Bind(wideData.data(), uint32_t(wideData.size()), true));
    fast.SetEngine(30000.0f, 0.0f, 1.0f, 2.0f, 0.0f);
    fast.Update(1.0f, 0.5f);
    ASSERT_NE(fast.Slot(0).voice, nullptr);
    WaitForAudioFrames(2);
    float pitch = -1.0f;
    {
        AudioCoreLock lock(GetAudioSystem());
        fast.Slot(0).resample->GetParameterFloat(xj::audio::core::Resample::ATTRIBUTE_SETPITCH, &pitch);
    }
    EXPECT_FLOAT_EQ(pitch, 12.0f);
    // The granular source once the rpm reaches the second segment; the
    // sample's voice goes with its value.
    player.SetEngine(4000.0f, 0.0f, 1.0f, 2.0f, 0.0f);
    player.Update(1.0f, 0.5f);
    EXPECT_EQ(player.Slot(0).voice, nullptr);
    EXPECT_NE(player.Slot(1).voice, nullptr);
    player.Stop(0, 0);
    EXPECT_EQ(player.Slot(1).voice, nullptr);
    EXPECT_EQ(player.Sources(), 0);
    fast.Stop(0, 0);
    // The voices go at the audio thread's next frame; the data they play
    // stays until then.
    WaitForAudioFrames(2);
}

} // namespace
