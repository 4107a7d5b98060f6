// The splicer: bank checks and registration, sets of mono and stereo
// samples over the pooled voices, the random gain and pitch of arming, the
// fades, and a group heard through the sound system's output.
#include "audio/codecs/CodecList.h"
#include "audio/codecs/tools/SampleFileWriter.h"
#include "audio/engine/core/CodecService.h"
#include "audio/engine/plugins/SubMix.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/splicer/SpliceManager.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/writers/SpliceBankWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sound_test {
namespace {

// Only the writer's ram part is used: it is the sample data embedded in the bank.
std::vector<uint8_t> SampleOf(const std::vector<float>& pcm) {
    audio_tool::SampleSpec spec;
    spec.rate = 48000;
    return audio_tool::WriteSampleFile(spec, pcm).ram;
}

// Two groups: a mono entry and a stereo entry, then a delayed entry.
splice_writer::Bank TwoGroups() {
    // Three entries share two samples, the click serving both the stereo and the delayed entry.
    // The first group holds two entries and the second one, which the tests rely on when they look
    // at unused sample places.
    splice_writer::Bank b;
    b.samples.push_back(SampleOf(splice_writer::Tone(440.0f, 0.3f, 0.8f, 3.0f)));
    b.samples.push_back(SampleOf(splice_writer::Click(3000.0f)));
    splice_writer::Entry mono;
    mono.sample = 0;
    splice_writer::Entry stereo;
    stereo.sample = 1;
    // This value is what makes the entry stereo; the mono entry keeps the default.
    stereo.panScale = -127.0f;
    splice_writer::Entry delayed;
    delayed.sample = 1;
    delayed.delay = 0.1f;
    b.groups.push_back({{mono, stereo}});
    b.groups.push_back({{delayed}});
    return b;
}

// A 4-byte aligned copy of a file.
struct Aligned {
    // The word count is rounded up, so 5 bytes take (5 + 3) / 4 = 2 words. The size stays the true
    // byte count, since the checks have to see a shortened file as short.
    explicit Aligned(const std::vector<uint8_t>& bytes)
        : words((bytes.size() + 3) / 4), size(uint32_t(bytes.size())) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    std::vector<uint32_t> words;
    uint32_t size;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
};

struct Report {
    std::string expression, message, source;
    int line = 0;
    int count = 0;
};
Report gReport;
void RecordReport(const char* expression, const char* message, const char* source, int line) {
    // The old count is read before the assignment replaces the record, so the count runs on until
    // a test resets it.
    gReport = Report{expression, message, source, line, gReport.count + 1};
}

// Each case changes one thing in a bank that passes, so a refusal can only come from that change.
// Checking and registering are tried separately, because registration must refuse by itself and
// not rely on the caller having checked.
TEST(Splicer, DamagedBanksAreRefusedBeforeRegistration) {
    const std::vector<uint8_t> good = splice_writer::Write(TwoGroups());
    const uint32_t groups = 2, entries = 3;
    // A 12-byte header is followed by 24 bytes for each group and 44 for each entry, so the sample
    // table starts at 12 + 48 + 132 = 192. Its count word and two offsets put the first sample at
    // 204.
    const uint32_t table = 12 + 24 * groups + 44 * entries;
    const uint32_t dataStart = table + 4 + 4 * 2;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // The values are picked to reach particular checks. 0x10000000 groups of 24 bytes need
    // 0x180000000 bytes, more than 32 bits hold. A second group of 15 entries makes 17 in all, 748
    // bytes where the table leaves 132. A table offset of 24 falls among the group records, and
    // sample number 2 is one past the last.
    const std::vector<Case> cases = {
        {"short header", [](std::vector<uint8_t>& b) { b.resize(8); }},
        {"no group", [&](std::vector<uint8_t>& b) { put(b, 8, 0); }},
        {"groups past the end", [&](std::vector<uint8_t>& b) { put(b, 8, 0x10000000u); }},
        {"16 entries", [](std::vector<uint8_t>& b) { b[12 + 7] = 16; }},
        {"entries past the end", [](std::vector<uint8_t>& b) { b[12 + 24 + 7] = 15; }},
        {"table outside", [&](std::vector<uint8_t>& b) { put(b, 4, uint32_t(b.size())); }},
        {"table over the entries", [&](std::vector<uint8_t>& b) { put(b, 4, 24); }},
        {"samples past the end", [&](std::vector<uint8_t>& b) { put(b, table, 0x01000000u); }},
        {"sample outside", [&](std::vector<uint8_t>& b) { put(b, table + 8, uint32_t(b.size())); }},
        {"sample number", [&](std::vector<uint8_t>& b) { b[12 + 48] = 2; }},
        {"damaged sample", [&](std::vector<uint8_t>& b) { std::memset(b.data() + dataStart, 0xFF, 8); }},
        {"truncated sample", [&](std::vector<uint8_t>& b) { b.resize(b.size() - 40); }},
        {"not a number", [&](std::vector<uint8_t>& b) { put(b, 12 + 48 + 4, 0x7FC00000u); }},
    };
    SpliceManager manager(0, 0);
    Aligned ok(good);
    ASSERT_TRUE(CheckSpliceBank(ok.data(), ok.size));
    // The good bank goes into number 1, the number the damaged ones are offered for. A refused
    // registration must therefore also leave nothing of the earlier bank to play, which is why
    // CreateSet has to fail from the first case on.
    ASSERT_TRUE(manager.RegisterBank(ok.data(), ok.size, 1));
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        Aligned bad(bytes);
        EXPECT_FALSE(CheckSpliceBank(bad.data(), bad.size)) << c.name;
        EXPECT_FALSE(manager.RegisterBank(bad.data(), bad.size, 1)) << c.name;
        EXPECT_STRNE(SpliceBankProblem(), "") << c.name;
        SpliceSet set;
        EXPECT_FALSE(manager.CreateSet(set, 1, 0, nullptr)) << c.name; // nothing plays from it
    }
    // Misaligned data is refused too.
    std::vector<uint32_t> shifted(ok.words.size() + 1);
    // One byte past a word boundary. The contents are those of the bank just accepted and the
    // buffer has a spare word for the shift, so only the alignment can be the cause of the
    // refusal.
    auto* p = reinterpret_cast<uint8_t*>(shifted.data()) + 1;
    std::memcpy(p, ok.data(), ok.size);
    EXPECT_FALSE(CheckSpliceBank(p, ok.size));
}

TEST(Splicer, AnotherVersionIsReportedAndRegisteredAllTheSame) {
    splice_writer::Bank b = TwoGroups();
    b.version = 2;
    Aligned file(splice_writer::Write(b));
    // Cleared so that the count of 1 below belongs to this registration alone.
    gReport = Report{};
    SetSpliceReport(&RecordReport);
    SpliceManager manager(0, 0);
    EXPECT_TRUE(manager.RegisterBank(file.data(), file.size, 3));
    SetSpliceReport(nullptr);
    EXPECT_EQ(gReport.count, 1);
    EXPECT_EQ(gReport.expression, "versionOfData != KI_SPLICE_DATA_VERSION");
    EXPECT_EQ(gReport.message, "Splicer Data does not match runtime code version number.");
    EXPECT_EQ(gReport.source, "Indep\\SrcHD\\Audio\\Splicer/SpliceManager");
    EXPECT_EQ(gReport.line, 80);
    // Registration wrote the bank number into groups and entries.
    const auto* groups = reinterpret_cast<const SpliceGroupRecord*>(file.data() + 12);
    EXPECT_EQ(groups[1].bank, 3);
    // The entries follow the header and two group records, at 12 + 48 = 60. They are numbered
    // through the whole file, so entry 2 is the one in the second group.
    const auto* entries = reinterpret_cast<const SpliceEntryRecord*>(file.data() + 12 + 48);
    EXPECT_EQ(entries[2].bank, 3);
    // Groups past the last (and below the first) are clamped.
    SpliceSet set;
    ASSERT_TRUE(manager.CreateSet(set, 3, 99, nullptr));
    // Asking for group 99 gives the last group. It has a single entry, so the second sample place
    // of the set must be null.
    EXPECT_EQ(set.mGroup, &groups[1]);
    ASSERT_NE(set.mSamples[0], nullptr);
    EXPECT_EQ(set.mSamples[1], nullptr);
    manager.DestroySet(set);
    ASSERT_TRUE(manager.CreateSet(set, 3, -4, nullptr));
    EXPECT_EQ(set.mGroup, &groups[0]);
    // The first group's entries keep their order in the set, and the pan scale alone tells the
    // mono sample from the stereo one.
    EXPECT_FALSE(set.mSamples[0]->mStereo);
    EXPECT_TRUE(set.mSamples[1]->mStereo);
    manager.DestroySet(set);
    EXPECT_FALSE(manager.CreateSet(set, 4, 0, nullptr)); // bank 4 holds nothing
}

// The gain goes either up or down by chance, so one draw proves little. Over 200 rounds both
// directions must turn up more than 50 times, while the limits are checked on each draw.
TEST(Splicer, ArmingDrawsTheGainBetweenTheSpreadsAndADelayWaits) {
    SpliceEntryRecord entry{};
    entry.pitch = 1.0f;
    entry.pitchSpread = 0.5f;
    // With both pool sizes zero there is no shared voice to take, so a sample that needs one has
    // to create it.
    SpliceManager manager(0, 0);
    int fours = 0, below = 0;
    for (int i = 0; i < 200; ++i) {
        entry.gainSpread = 0.0f; // no spread: up is 4, down 0..1
        SpliceSample s(&entry, nullptr, false);
        s.Arm(manager, 2.0f);
        if (s.mGainRatio == 4.0f)
            ++fours;
        else {
            EXPECT_GE(s.mGainRatio, 0.0f);
            EXPECT_LE(s.mGainRatio, 1.0f);
            ++below;
        }
        EXPECT_GE(s.mPitchRatio, 1.0f);
        EXPECT_LE(s.mPitchRatio, 1.5f);
        // The pitch drawn is multiplied by the pitch handed to Arm: a draw of 1.25 with the 2
        // given here would be stored as 2.5.
        EXPECT_FLOAT_EQ(s.mLastPitchInput, s.mPitchRatio * 2.0f);
        // Both samples point to the same entry, but s has already drawn its values, so the change
        // only matters to t. A spread of 0.5 allows from 0.5 up to 1 / 0.5 = 2.
        entry.gainSpread = 0.5f; // between 0.5 and 2
        SpliceSample t(&entry, nullptr, false);
        t.Arm(manager, 1.0f);
        EXPECT_GE(t.mGainRatio, 0.5f - 1e-5f);
        EXPECT_LE(t.mGainRatio, 2.0f + 1e-5f);
        // Arming without a delay takes a voice, so both are released in each round before the
        // samples go out of scope.
        t.ReleaseVoice(manager);
        s.ReleaseVoice(manager);
    }
    EXPECT_GT(fours, 50);
    EXPECT_GT(below, 50);
    int draws[2] = {SpliceManager::Rand(), SpliceManager::Rand()};
    for (int d : draws) {
        EXPECT_GE(d, 0);
        EXPECT_LE(d, 32767);
    }
    // A delayed sample holds no voice and is active until its delay runs out.
    entry.delay = 0.1f;
    SpliceSample d(&entry, nullptr, false);
    d.Arm(manager, 1.0f);
    EXPECT_EQ(d.mVoice, nullptr);
    EXPECT_TRUE(d.Active());
    // The first step leaves 0.05 s of the 0.1 s delay. The second brings the total to 0.11 s, past
    // the delay, and the voice is acquired in that same update.
    d.Update(manager, 1.0f, 1.0f, 0.0f, 0.05f, 0.0f);
    EXPECT_EQ(d.mVoice, nullptr);
    d.Update(manager, 1.0f, 1.0f, 0.0f, 0.06f, 0.0f);
    EXPECT_NE(d.mVoice, nullptr); // acquired (a voice of its own: no pool)
    EXPECT_TRUE(d.mOwnsVoice);
    d.ReleaseVoice(manager);
}

// The factor depends only on the entry and the time, so no voice is needed. The fade in climbs to
// 1 - cos(1), about 0.46, and is 1 from the end of its length on. The fade out mirrors this: it
// drops from 1 to about 0.46 as it starts and reaches 0 at the end time.
TEST(Splicer, FadeInRisesToOneMinusCosOneThenJumpsToOne) {
    SpliceEntryRecord entry{};
    entry.fadeInLength = 0.5f;
    EXPECT_FLOAT_EQ(SpliceSample::FadeFactor(entry, 0.0f), 0.0f);
    EXPECT_NEAR(SpliceSample::FadeFactor(entry, 0.4999f), 1.0f - std::cos(1.0f), 1e-3f);
    // The fade-out fields are still zero here, and the factor stays at 1: an end time of zero does
    // not silence the sample.
    EXPECT_FLOAT_EQ(SpliceSample::FadeFactor(entry, 0.5f), 1.0f);
    entry.fadeOutStart = 1.0f;
    entry.endTime = 2.0f;
    EXPECT_FLOAT_EQ(SpliceSample::FadeFactor(entry, 0.9f), 1.0f);
    EXPECT_NEAR(SpliceSample::FadeFactor(entry, 1.0001f), 1.0f - std::cos(1.0f), 1e-3f);
    EXPECT_NEAR(SpliceSample::FadeFactor(entry, 2.0f), 0.0f, 1e-6f);
    // Start and end now coincide, so a position within the fade would mean dividing by zero.
    entry.endTime = 1.0f; // no span: silent after the start
    EXPECT_FLOAT_EQ(SpliceSample::FadeFactor(entry, 1.5f), 0.0f);
}

// The level of a frequency in a mono signal (Goertzel).
double LevelAt(const std::vector<double>& x, double hz, double rate) {
    // The angle the tone advances per sample; 440 Hz at 48000 samples a second gives about 0.0576.
    // The filter below needs just its last two values, so one frequency is measured without a full
    // transform.
    const double w = 2.0 * 3.14159265358979323846 * hz / rate, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (double v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Dividing by the number of samples makes the result independent of the length: a steady sine
    // of amplitude A gives about A / 2. The signal must not be empty.
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / double(x.size());
}

// The sound system with the codec library installed, as the program has it.
class SpliceOutputTest : public SoundSystemTest {
protected:
    // Held as a member, so it is in place before the test body calls Start and remains until the
    // fixture is destroyed, after TearDown.
    xj::audio::core::ScopedCodecService codecs{xj::audio::core::GetCodecLibraryService()};
};

TEST_F(SpliceOutputTest, AGroupPlaysThroughPooledAndOwnVoicesAndReturnsThem) {
    Start();
    ReloadAudioAttributes();
    LoadFrontEnd();
    SpliceManager* manager = TheSpliceManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(manager->FreeVoices(false), 20);
    Aligned file(splice_writer::Write(TwoGroups()));
    ASSERT_TRUE(manager->RegisterBank(file.data(), file.size, 2));
    auto* destination = static_cast<xj::audio::core::SubMix*>(QZXSound::Get()->mWrapper->mMasterInstances[0]);
    SpliceSet set;
    ASSERT_TRUE(manager->CreateSet(set, 2, 0, destination));
    // What the sink captured before this point is skipped, so only sound from the set onwards is
    // measured.
    const size_t before = sink->Captured().size();
    manager->StartSet(set, 0.0f, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(manager->FreeVoices(false), 19); // the mono entry took a pooled voice
    EXPECT_TRUE(set.mSamples[1]->mOwnsVoice);  // the stereo entry built its own
    int frames = 0;
    // The set ends by itself when its voices have finished. The limit of 600 updates of a sixtieth
    // of a second, 10 s of set time, keeps a set that does not end from hanging the test.
    while (manager->IsSetActive(set) && frames < 600) {
        manager->UpdateSet(set, 1.0f, 1.0f, 0.0f, 1.0f / 60.0f);
        // Voices advance with the audio output and not with the update's time step, so the loop
        // has to let the output run.
        WaitForAudioFrames(4);
        ++frames;
    }
    EXPECT_FALSE(manager->IsSetActive(set));
    manager->DestroySet(set);
    EXPECT_EQ(manager->FreeVoices(false), 20);
    const std::vector<int16_t> captured = sink->Captured();
    const auto format = sink->CurrentFormat();
    std::vector<double> mono;
    // The capture is interleaved, so stepping by the channel count takes the first channel of each
    // frame. The bound leaves out an incomplete last frame.
    for (size_t i = before; i + format.channels <= captured.size(); i += format.channels)
        mono.push_back(double(captured[i]));
    ASSERT_GT(mono.size(), 4800u);
    const double tone = LevelAt(mono, 440.0, format.samplesPerSecond);
    // 1700 Hz is neither the 440 Hz tone nor the 3000 Hz click, so it stands for the background
    // the tone has to exceed tenfold.
    const double elsewhere = LevelAt(mono, 1700.0, format.samplesPerSecond);
    EXPECT_GT(tone, 200.0);
    EXPECT_GT(tone, 10.0 * elsewhere);
}

// A bank file that goes while its samples play (its sound bank unloaded
// mid-sound): the samples let go of their voices, the bank is emptied, and
// the set ends at its next update without reading the file again.
TEST_F(SpliceOutputTest, ABankFileLetGoOfMidSoundEndsItsSamplesAndEmptiesTheBank) {
    Start();
    ReloadAudioAttributes();
    LoadFrontEnd();
    SpliceManager* manager = TheSpliceManager();
    ASSERT_NE(manager, nullptr);
    // Held by pointer so that the bytes can be freed in the middle of the test while the other
    // bank stays.
    auto file = std::make_unique<Aligned>(splice_writer::Write(TwoGroups()));
    ASSERT_TRUE(manager->RegisterBank(file->data(), file->size, 2));
    Aligned other(splice_writer::Write(TwoGroups()));
    ASSERT_TRUE(manager->RegisterBank(other.data(), other.size, 3));
    auto* destination = static_cast<xj::audio::core::SubMix*>(QZXSound::Get()->mWrapper->mMasterInstances[0]);
    SpliceSet playing, waiting, kept;
    ASSERT_TRUE(manager->CreateSet(playing, 2, 0, destination));
    ASSERT_TRUE(manager->CreateSet(waiting, 2, 1, destination)); // the delayed entry
    ASSERT_TRUE(manager->CreateSet(kept, 3, 0, destination));
    for (SpliceSet* set : {&playing, &waiting, &kept})
        manager->StartSet(*set, 0.0f, 1.0f, 0.0f, 0.0f);
    WaitForAudioFrames(4);
    // Two of the 20 pooled voices are out, one for each mono entry of the sets playing and kept.
    // Their stereo entries own their voices, and the delayed entry holds none because no update
    // has run down its delay.
    ASSERT_EQ(manager->FreeVoices(false), 18);

    // The bank is found by the address and size of its data, not by number, so every set made from
    // those bytes is affected and the bank at number 3 is not.
    manager->LetGoOfData(file->data(), file->size);
    // The file's bytes go: nothing may read them any more.
    std::memset(file->data(), 0xEE, file->size);
    file.reset();
    EXPECT_FALSE(manager->HasBank(2));
    EXPECT_TRUE(manager->HasBank(3));
    EXPECT_FALSE(manager->IsSetActive(playing));
    // This set held no voice, and a running delay counts as active, so releasing voices alone
    // would not have ended it.
    EXPECT_FALSE(manager->IsSetActive(waiting));
    EXPECT_TRUE(manager->IsSetActive(kept));
    EXPECT_EQ(manager->FreeVoices(false), 19); // the other bank's mono voice still plays
    for (SpliceSet* set : {&playing, &waiting}) {
        manager->UpdateSet(*set, 1.0f, 1.0f, 0.0f, 1.0f / 60.0f);
        for (const SpliceSample* sample : set->mSamples)
            EXPECT_EQ(sample, nullptr);
    }
    WaitForAudioFrames(4);
    // Destroying the two emptied sets must work as well as destroying the one still playing, whose
    // mono voice brings the pool back to 20.
    for (SpliceSet* set : {&playing, &waiting, &kept})
        manager->DestroySet(*set);
    EXPECT_EQ(manager->FreeVoices(false), 20);
}

} // namespace
} // namespace sound_test
