/*
 * Feeds the sample player damaged headers, blocks, stream parts and seek tables, along with play
 * parameters out of range, and checks that the harm stays within the request that carries it. Good
 * samples are made first, then single big-endian words in copies of their bytes are overwritten or
 * the copies are cut short. CheckSampleFile is asked about such bytes directly, with no player
 * built. The other tests call Build, queue the bad play, usually with a good one behind it, run
 * frames until the good one is done, and often compare the output with the sample's reference.
 */
#include "audio/codecs/tests/PlayerFixture.h"

#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace player_test;

// The common starting point: two channels in blocks of 256 samples, for RAM and stream alike.
// Tests change only the fields they are about.
SampleSpec Spec(uint8_t storage) {
    SampleSpec s;
    s.storage = storage;
    s.codecIndex = kCodecZav1;
    s.channels = 2;
    s.streamBlockSamples = 256;
    s.ramBlockSamples = 256;
    return s;
}

// Most significant byte first: 301 is written as 00 00 01 2D. It overwrites and never grows the
// vector, so four bytes must already exist at `at`.
void PutBE32(std::vector<uint8_t>* bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        (*bytes)[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more does not land
// in the sign bit of an int.
uint32_t GetBE32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

using PlayerBadInput = PlayerTest;

TEST_F(PlayerBadInput, CheckSampleFileRefusesDamagedMemoryParts) {
    const Sample ram = Make(Spec(STORAGE_RAM), 1000, "ram");
    SampleSpec loopSpec = Spec(STORAGE_RAM);
    loopSpec.looped = true;
    loopSpec.loopStart = 300;
    const Sample looped = Make(loopSpec, 1000, "looped");
    SampleSpec gigaSpec = Spec(STORAGE_GIGASTREAM);
    gigaSpec.ramLength = 512;
    const Sample giga = Make(gigaSpec, 1000, "giga");
    const Sample stream = Make(Spec(STORAGE_STREAM), 1000, "stream");
    // The undamaged samples must pass first; otherwise the refusals below would prove nothing
    // about the patches.
    for (const Sample* s : {&ram, &looped, &giga, &stream})
        EXPECT_TRUE(SndPlayer1::CheckSampleFile(s->file.ram.data(), uint32_t(s->file.ram.size())));

    const std::vector<uint8_t>& r = ram.file.ram; // header 8 bytes, then blocks
    // Takes the bytes by value, so every case starts from an intact copy.
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        PutBE32(&bytes, at, value);
        return bytes;
    };
    // As the masks below show, the low 18 bits of the first word hold the rate. The second word
    // holds the storage in its top two bits, the loop flag in bit 29 and the length in the low 29
    // bits. A plain RAM sample has its first block at byte 8, size word first and sample count at
    // byte 12; in looped and gigastream samples the word at 8 is the loop start or the RAM length
    // instead.
    const uint32_t first = GetBE32(r, 0);
    const uint32_t second = GetBE32(r, 4);
    const uint32_t firstBlock = GetBE32(r, 8);
    // The loop cases fail for different reasons: 1000 is the length itself, 0xFFFFFFF0 is -16 as a
    // signed value, and 301 is in range but falls inside a block, since the sample was cut at 300.
    // The header cut to 10 bytes has its loop flag set but only two of the four loop start bytes.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header cut", std::vector<uint8_t>(r.begin(), r.begin() + 7)},
        {"rate 0", patched(r, 0, first & ~0x3FFFFu)},
        {"length 0", patched(r, 4, second & ~0x1FFFFFFFu)},
        {"storage 3", patched(r, 4, second | 0xC0000000u)},
        {"looped header without its loop start",
         patched(std::vector<uint8_t>(r.begin(), r.begin() + 10), 4, second | 0x20000000u)},
        {"block cut", std::vector<uint8_t>(r.begin(), r.end() - 1)},
        {"block of 4 bytes", patched(r, 8, 4)},
        {"block past the bytes", patched(r, 8, firstBlock + 4096)},
        {"block of no samples", patched(r, 12, 0)},
        {"blocks past the sample's length", patched(r, 12, 2000)},
        {"loop start past the length", patched(looped.file.ram, 8, 1000)},
        {"loop start negative", patched(looped.file.ram, 8, 0xFFFFFFF0u)},
        {"no block boundary at the loop start", patched(looped.file.ram, 8, 301)},
        {"RAM length past the length", patched(giga.file.ram, 8, 1001)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SndPlayer1::CheckSampleFile(c.bytes.data(), uint32_t(c.bytes.size()))) << c.what;
}

TEST_F(PlayerBadInput, HeadersThatCannotPlayFailThePlay) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 600);
    SampleSpec loopSpec = Spec(STORAGE_RAM);
    loopSpec.looped = true;
    loopSpec.loopStart = 256;
    const Sample looped = Make(loopSpec, 600, "looped");
    SampleSpec gigaSpec = Spec(STORAGE_GIGASTREAM);
    gigaSpec.ramLength = 512;
    const Sample giga = Make(gigaSpec, 600, "giga");
    // Keeps the bits in `mask` and ors in `set`. A mask of 0 replaces the whole word, while
    // 0x3FFFFFFF with 0xC0000000 changes only the two storage bits.
    auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t mask, uint32_t set) {
        PutBE32(&bytes, at, (GetBE32(bytes, at) & mask) | set);
        return bytes;
    };
    // The vectors stay here until the test ends because each play's pRamData points into them.
    std::vector<std::vector<uint8_t>> broken = {
        patched(s.file.ram, 0, ~0x3FFFFu, 0),             // rate 0
        patched(s.file.ram, 4, ~0x1FFFFFFFu, 0),          // length 0
        patched(looped.file.ram, 8, 0, 600),              // loop start at the length
        patched(giga.file.ram, 8, 0, 601),                // RAM length past the length
        patched(s.file.ram, 4, 0x3FFFFFFFu, 0xC0000000u), // storage 3
    };
    std::vector<float> handles;
    for (std::vector<uint8_t>& b : broken) {
        SndPlayer1::PlayParams1 p = Params(s);
        p.pRamData = b.data();
        handles.push_back(Play(p));
    }
    // Queued last, so it gets to play only if the five failed requests ahead of it do not hold up
    // the queue.
    const float good = Play(s);
    Frames(1);
    int taken = 0;
    // One frame is enough for the failures to show: of all the slots, only the good play's is in
    // use.
    for (uint32_t i = 0; i < player->mMaxRequests; ++i)
        taken += player->Requests()[i].mState != SndPlayer1::REQUEST_FREE;
    EXPECT_EQ(taken, 1) << "the failed plays left their slots free";
    FramesUntilDone(good, 10);
    for (float h : handles)
        EXPECT_TRUE(Done(h)) << h;
    ExpectSame(Played(0), 0, s.reference[0], 0, 600, "only the sound request plays");
}

TEST_F(PlayerBadInput, APathTooLongForTheRecordIsRefusedAtTheEvent) {
    ASSERT_NE(Build(), nullptr);
    SampleSpec spec = Spec(STORAGE_STREAM);
    const Sample s = Make(spec, 600);
    const std::string path(70000, 'a');
    SndPlayer1::PlayParams1 p = Params(s);
    p.pStreamFilePath = path.c_str();
    // The write offset shows whether the event queued anything, so it is read before the refused
    // play.
    const uint32_t before = rig.GetSystem()->mCommandWriteOffset;
    EXPECT_EQ(Play(p), 0.0f);
    EXPECT_EQ(rig.GetSystem()->mCommandWriteOffset, before) << "no command";
    EXPECT_EQ(player->mHandleBlock[0], 0.0f) << "no handle used";
    EXPECT_TRUE(Done(0.0f));
    // The first accepted play gets handle 1, so the refusal did not use up a number. Handle 0
    // stands for no request and counts as done.
    EXPECT_EQ(Play(s), 1.0f);
    Frames(2);
}

TEST_F(PlayerBadInput, DamagedRamBlocksEndTheirRequest) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 1000);
    ASSERT_GE(s.file.blocks.size(), 3u);
    // The first block stays intact, so the damage is met only after the request has started.
    const size_t second = s.file.blocks[1].offset;
    // A block's size word counts its own 8 header bytes, so 8 + 10 leaves 10 bytes of payload,
    // while a single 'Zav1' span of 128 samples takes 76 bytes for one channel.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"no samples", second + 4, 0},
        {"samples past the length", second + 4, 5000},
        {"a payload too short for its samples", second, 8 + 10},
        {"a block under 8 bytes", second, 3},
    };
    for (const Case& c : cases) {
        // Drops the output of the case before, so that Played covers this one alone.
        rig.Passes().clear();
        std::vector<uint8_t> bytes = s.file.ram;
        PutBE32(&bytes, c.at, c.value);
        SndPlayer1::PlayParams1 p = Params(s);
        p.pRamData = bytes.data();
        const float bad = Play(p);
        const float good = Play(s);
        FramesUntilDone(good, 20);
        EXPECT_TRUE(Done(bad)) << c.what;
        EXPECT_TRUE(Done(good)) << c.what;
        // Before the sound request nothing but the damaged one's first block
        // may have played.
        std::vector<float> played = Played(0);
        // Takes off the silence after the good sample, so that the last 1000 values are that
        // sample. This relies on the reference not ending in zero.
        while (!played.empty() && played.back() == 0.0f)
            played.pop_back();
        ASSERT_GE(played.size(), 1000u) << c.what;
        // With 256 samples in the first block, 1256 values left give 256, meaning that block was
        // heard; 1000 left give 0, meaning none of the damaged sample was.
        const size_t before = played.size() - 1000;
        EXPECT_TRUE(before == 0 || before == size_t(s.file.blocks[0].samples)) << c.what << ": " << before;
        ExpectSame(played, before, s.reference[0], 0, 1000, c.what);
    }
}

TEST_F(PlayerBadInput, DamagedStreamPartsEndTheirRequest) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_STREAM), 1000, "good");
    const Sample ram = Make(Spec(STORAGE_RAM), 500, "after");
    const size_t second = s.file.blocks[1].offset;
    // Each entry patches or cuts its own copy of the stream part. A file cut exactly at a block's
    // end has no malformed block, yet it holds fewer samples than the header promises.
    struct Case {
        const char* what;
        std::vector<uint8_t> sns;
    } cases[] = {
        {"a size word under 8",
         [&] {
             auto b = s.file.stream;
             PutBE32(&b, second, 5);
             return b;
         }()},
        {"a block larger than the stream's buffer",
         [&] {
             auto b = s.file.stream;
             PutBE32(&b, second, kPoolBytes + 100);
             return b;
         }()},
        {"a block of no samples",
         [&] {
             auto b = s.file.stream;
             PutBE32(&b, second + 4, 0);
             return b;
         }()},
        {"samples past the length",
         [&] {
             auto b = s.file.stream;
             PutBE32(&b, second + 4, 100000);
             return b;
         }()},
        {"a payload too short",
         [&] {
             auto b = s.file.stream;
             const uint32_t size = GetBE32(b, second);
             PutBE32(&b, second + 4, GetBE32(b, second + 4) * 4); // more samples than its bytes hold
             (void)size;
             return b;
         }()},
        {"cut inside a block",
         std::vector<uint8_t>(s.file.stream.begin(), s.file.stream.begin() + long(second) + 20)},
        {"cut at a block's end",
         std::vector<uint8_t>(s.file.stream.begin(), s.file.stream.begin() + long(second))},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new file name for each case, so no play can meet the bytes of an earlier one.
        const std::string name = "bad" + std::to_string(n++) + ".SNS";
        folder.Write(name, c.sns);
        // The RAM part still comes from the good sample, so the header is valid and the damage is
        // found only in what is streamed.
        SndPlayer1::PlayParams1 p = Params(s);
        p.pStreamFilePath = name.c_str();
        const float bad = Play(p);
        const float good = Play(ram);
        FramesUntilDone(good, 40);
        EXPECT_TRUE(Done(bad)) << c.what;
        EXPECT_TRUE(Done(good)) << c.what << ": the request behind it plays";
    }
}

TEST_F(PlayerBadInput, OutOfRangeValuesAreHeldBeforeUse) {
    // maxRequests: NaN gives 1, huge values 255.
    struct Case {
        // Fractions are cut off, not rounded: 7.9 gives 7. Zero is raised to 1.
        float value;
        uint8_t requests;
    } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1}, {1e9f, 255}, {0.0f, 1}, {7.9f, 7}};
    for (const Case& c : cases) {
        ASSERT_NE(Build(c.value), nullptr);
        EXPECT_EQ(player->mMaxRequests, c.requests);
        // The voice is destroyed under the lock, and a frame runs before the next Build makes
        // another.
        rig.GetSystem()->Lock();
        Voice::Destroy(rig.GetVoice());
        rig.GetSystem()->Unlock();
        Frames(1);
    }
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 600);
    SndPlayer1::PlayParams1 p = Params(s);
    p.startTime = std::numeric_limits<double>::quiet_NaN(); // now
    p.expelMode = 7.0f;                                     // die
    p.seekTime = std::numeric_limits<double>::infinity();   // past the end: fails
    const float past = Play(p);
    // Only the seek time is put right; the NaN start time and expel mode 7 stay in force for the
    // second play.
    p.seekTime = 0.0;
    const float now = Play(p);
    FramesUntilDone(now, 10);
    EXPECT_TRUE(Done(past));
    ExpectSame(Played(0), 0, s.reference[0], 0, 600, "the NaN start time plays at once");
    Frames(2);
    // Once its requests are done the voice has stopped playing, which is what a mode above the
    // range has to lead to.
    EXPECT_NE(rig.GetVoice()->mState, VOICE_PLAYING) << "expel mode 7 is held at 1";
}

TEST_F(PlayerBadInput, SeekTablesThatDoNotFitPlayFromTheStart) {
    ASSERT_NE(Build(), nullptr);
    const Sample s = Make(Spec(STORAGE_RAM), 1024);
    // A table whose block offsets do not name the sample's blocks, and one
    // cut before its terminator (its size says so).
    std::vector<uint8_t> table = {0, 0, 0, 0, 0, 0, 0, 0};
    // Four entries of four words follow the 8 zero bytes. Their 256s add up to the sample's 1024,
    // and the fourth word is 1 in the last entry only, so the table looks plausible apart from its
    // 333s.
    for (int i = 0; i < 4; ++i) {
        for (uint32_t v : {333u, 0u, 256u, i == 3 ? 1u : 0u}) {
            // PutBE32 cannot extend the vector, so four zero bytes are appended first and then
            // overwritten.
            table.insert(table.end(), {0, 0, 0, 0});
            PutBE32(&table, table.size() - 4, v);
        }
    }
    table.insert(table.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
    // The sizes are 88 bytes for the whole table, 72 without the 16-byte terminator, and 12, which
    // ends inside the first entry.
    for (uint32_t bytes : {uint32_t(table.size()), uint32_t(table.size() - 16), 12u}) {
        rig.Passes().clear();
        SndPlayer1::PlayParams1 p = Params(s);
        // Sample 600 lies in the third block of 256, so output starting at sample 0 shows that the
        // seek was dropped and the play was not.
        p.seekTime = 600.0 / 48000.0;
        p.pSeekTable = table.data();
        p.seekTableBytes = bytes;
        FramesUntilDone(Play(p), 10);
        ExpectSame(Played(0), 0, s.reference[0], 0, 1024, "from the start");
    }
}

} // namespace
