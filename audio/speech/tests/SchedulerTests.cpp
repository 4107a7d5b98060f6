// The speech-event scheduler on databases and banks written by the speech
// data writer: the generator, posting and picking, the build's rules and
// choices, the banks' histories and groups, and damaged data refused.
#include "audio/speech/SpeechScheduler.h"
#include "audio/speech/writers/SpeechDataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace SpeechDataWriter;

uint32_t gNow = 0;
std::vector<PhraseOut> gPhrases;

uint32_t Clock() {
    return gNow;
}
void* Alloc(uint32_t bytes) {
    return std::malloc(bytes);
}
void Release(void* block) {
    std::free(block);
}
void Sample(const PhraseOut& p) {
    gPhrases.push_back(p);
}

constexpr uint32_t Key(uint16_t id) {
    return (1u << 24) | (2u << 16) | id;
}

// An event of one sentence whose one slot picks from bank `bank`.
Event SimpleEvent(uint16_t id, uint16_t priority, int16_t bank = 7) {
    Event e;
    e.id = id;
    e.priority = priority;
    e.arguments = 1;
    Sentence s;
    Slot slot;
    slot.bank = bank;
    s.slots.push_back(slot);
    e.sentences.push_back(s);
    return e;
}

// A bank of `m` entries, one feature column with value = entry index % 32.
Bank SimpleBank(int16_t id, int m, int32_t version = 0, uint8_t history = 0) {
    Bank b;
    b.id = uint16_t(id);
    b.version = version;
    b.features = 1;
    b.history = history;
    for (int i = 0; i < m; ++i)
        b.entries.push_back({uint16_t(i), {uint8_t(i % 32)}});
    b.endPosition = uint16_t(m);
    return b;
}

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 1000;
        gPhrases.clear();
        SpeechSched_SetAllocator(Alloc, Release);
        ASSERT_EQ(SpeechSched_Init(Sample, 1, 4410), 1);
        SpeechSched_GetHostCallbacks()->clock = Clock;
        SpeechSched_InitBankRegistry(8, registry);
    }
    void TearDown() override {
        for (auto& d : databases)
            SpeechSched_UnbindDatabase(d.data());
        SpeechSched_Init(Sample, 1, 4410);
        SpeechSched_InitBankRegistry(0, nullptr);
    }
    int AddDatabase(const Database& d, uint32_t channel = 0) {
        databases.push_back(WriteDatabase(d));
        return SpeechSched_RegisterDatabase(databases.back().data(), uint32_t(databases.back().size()),
                                            channel);
    }
    int32_t AddBank(const Bank& b) {
        banks.push_back(WriteBank(b));
        return SpeechSched_RegisterBank(banks.back().data(), uint32_t(banks.back().size()));
    }
    // Speaks channel 0 and answers the entries chosen.
    std::vector<uint32_t> Speak() {
        gPhrases.clear();
        SpeechSched_SpeakChannel(0);
        std::vector<uint32_t> starts;
        for (const PhraseOut& p : gPhrases)
            starts.push_back(p.start / 256);
        return starts;
    }

    uint8_t registry[64] = {};
    std::vector<Bytes> databases;
    std::vector<Bytes> banks;
};

TEST(SchedulerRandom, TheSeededGeneratorFollowsItsArithmetic) {
    SpeechSched_SetAllocator(Alloc, Release);
    struct Case {
        int32_t seed;
        uint32_t words[6];
        uint32_t steps[3];
        uint32_t draws[5];
    } cases[] = {
        {1,
         {0x10989bda, 0x074a0786, 0x83a829a6, 0xf2089bfd, 0x2a5d728a, 0x6fe03b84},
         {0x27d11713, 0xe55c399d, 0x599c5c32},
         {15, 89, 35, 49, 66}},
        {12345,
         {0x81ee4905, 0x8fd06c11, 0x9519473c, 0x5eecc838, 0x2f196116, 0xa0186ba4},
         {0xd4f69146, 0x889f8308, 0x49b48fa4},
         {83, 53, 28, 45, 70}},
        // A negative seed steps between 32 and 63 times.
        {-7,
         {0x6a810ad5, 0x2ffc9ea1, 0x136ba4f9, 0xe6dc7594, 0xa81f4d86, 0x6fd83b84},
         {0xacbd4d0f, 0x87dcf610, 0x7a2bc91d},
         {67, 53, 47, 41, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        ASSERT_EQ(SpeechSched_Init(Sample, c.seed, 4410), 1);
        uint32_t w[6];
        Speech::SchedGeneratorWords(w);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(w[i], c.words[i]) << i;
        for (uint32_t s : c.steps)
            EXPECT_EQ(Speech::SchedGeneratorStep(), s);
        SpeechSched_Init(Sample, c.seed, 4410);
        for (uint32_t d : c.draws)
            EXPECT_EQ(SpeechSched_Random(100, -1), d);
    }
    // Without an allocator it does not start.
    SpeechSched_SetAllocator(nullptr, nullptr);
    EXPECT_EQ(SpeechSched_Init(Sample, 1, 4410), 0);
}

TEST_F(SchedulerTest, KeyedDrawsAvoidTheirRecentValues) {
    // Over one value nothing can be avoided.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(SpeechSched_Random(1, 3), 0u);
    // Over four the last two of the same key are avoided; other keys do not
    // count.
    uint32_t last[2] = {SpeechSched_Random(4, 9), SpeechSched_Random(4, 9)};
    for (int i = 0; i < 200; ++i) {
        SpeechSched_Random(4, 5);
        const uint32_t d = SpeechSched_Random(4, 9);
        EXPECT_NE(d, last[0]);
        EXPECT_NE(d, last[1]);
        last[0] = last[1];
        last[1] = d;
    }
    // Over two (a window of one) the value drawn alternates.
    uint32_t previous = SpeechSched_Random(2, 11);
    for (int i = 0; i < 50; ++i) {
        const uint32_t d = SpeechSched_Random(2, 11);
        EXPECT_NE(d, previous);
        previous = d;
    }
}

TEST_F(SchedulerTest, DatabasesAreRefusedOnABadChannelTwiceOrDamaged) {
    Database d;
    d.variables = 2;
    d.events.push_back(SimpleEvent(1, 10));
    EXPECT_EQ(AddDatabase(d, 8), 0);
    ASSERT_EQ(AddDatabase(d, 0), 1);
    uint8_t* vars = databases.back().data() + 24 + 4;
    EXPECT_EQ(vars[0], 255);
    vars[0] = 4;
    // The same pair of ids again: refused, its variables untouched.
    EXPECT_EQ(AddDatabase(d, 0), 0);
    EXPECT_EQ(databases[2][24 + 4], 0); // the copy was not registered
    EXPECT_EQ(vars[0], 4);
    // Damage: wrong marks, an event offset past the end, a sentence count
    // past the end, cut short; variables the scheduler writes laid over an
    // event, whose check a write would undo.
    Database other = d;
    other.id9 = 3;
    Bytes good = WriteDatabase(other);
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        size_t cut;
    } damage[] = {{"format mark", 1, 22, 0},
                  {"event offset", 24, 0xF0, 0},
                  {"sentence count", 0, 0, 0},
                  {"cut short", 0, 0, good.size() - 8},
                  {"variables over an event", 0, 0, 0}};
    for (const Damage& dm : damage) {
        SCOPED_TRACE(dm.what);
        Bytes bad = good;
        const size_t event = 4u * (bad[24] | (bad[25] << 8));
        if (std::string(dm.what) == "sentence count") {
            bad[event + 6] = 200;
        } else if (std::string(dm.what) == "variables over an event") {
            bad[18] = uint8_t(event - 24 - 4 + 4);
            bad[19] = 0;
        } else if (dm.cut != 0) {
            bad.resize(dm.cut);
        } else {
            bad[dm.at] = dm.value;
        }
        EXPECT_EQ(SpeechSched_RegisterDatabase(bad.data(), uint32_t(bad.size()), 1), 0);
    }
}

TEST_F(SchedulerTest, BanksOfOneIdAreKeptByVersionAndDuplicatesRefused) {
    EXPECT_EQ(AddBank(SimpleBank(7, 2, 5)), 0);
    EXPECT_EQ(AddBank(SimpleBank(7, 2, -1)), 1);
    EXPECT_EQ(AddBank(SimpleBank(3, 2, 9)), 2);
    EXPECT_EQ(AddBank(SimpleBank(7, 2, 5)), -1);
    EXPECT_EQ(Speech::SchedBankCount(), 3);
    // Damaged headers: a feature value above 31, positions out of order.
    Bank high = SimpleBank(8, 2);
    high.entries[1].features[0] = 40;
    EXPECT_EQ(AddBank(high), -1);
    Bank order = SimpleBank(9, 3);
    order.entries[1].position = 2;
    order.entries[2].position = 1;
    EXPECT_EQ(AddBank(order), -1);
    Bytes cut = WriteBank(SimpleBank(10, 4));
    EXPECT_EQ(SpeechSched_RegisterBank(cut.data(), uint32_t(cut.size() - 1)), -1);
    // A version lookup finds its own bank.
    Database d;
    Event e = SimpleEvent(1, 1);
    e.sentences[0].slots[0].mode = 1;
    e.sentences[0].slots[0].selector = 1;
    d.events.push_back(e);
    ASSERT_EQ(AddDatabase(d), 1);
    ASSERT_EQ(SpeechSched_PostV(Key(1), 1, uint32_t(-1)), 1);
    Speak();
    ASSERT_EQ(gPhrases.size(), 1u);
    EXPECT_EQ(gPhrases[0].bankHandle, 1);
    EXPECT_EQ(gPhrases[0].bankVersion, -1);
}

TEST_F(SchedulerTest, RowsAreTakenByTheFreeTheExpiredOrTheWeakerOfTheChannel) {
    Database d;
    for (uint16_t id = 1; id <= 3; ++id)
        d.events.push_back(SimpleEvent(id, uint16_t(id * 10)));
    d.events[0].timeOut = 50;
    ASSERT_EQ(AddDatabase(d), 1);
    ASSERT_EQ(AddBank(SimpleBank(7, 4)), 0);
    // Sixteen rows of priority 20.
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(SpeechSched_PostV(Key(2), 1, 1u), 1) << i;
    // The seventeenth of priority 10 finds no row; one of 30 takes the first.
    EXPECT_EQ(SpeechSched_PostV(Key(1), 1, 1u), 0);
    EXPECT_EQ(SpeechSched_PostV(Key(3), 1, 1u), 1);
    EXPECT_EQ(Speech::SchedChannelAt(0).activeRows, 16);
    EXPECT_EQ(Speech::SchedChannelAt(0).lastPosted, 0);
    // An expired row is taken before a weaker one.
    SpeechSched_Init(Sample, 1, 4410);
    SpeechSched_GetHostCallbacks()->clock = Clock;
    SpeechSched_InitBankRegistry(8, registry);
    ASSERT_EQ(SpeechSched_RegisterDatabase(databases[0].data(), uint32_t(databases[0].size()), 0), 1);
    for (int i = 0; i < 15; ++i)
        SpeechSched_PostV(Key(2), 1, 1u);
    SpeechSched_PostV(Key(1), 1, 1u);
    gNow += 100;
    EXPECT_EQ(SpeechSched_PostV(Key(2), 1, 1u), 1);
    EXPECT_EQ(Speech::SchedChannelAt(0).lastPosted, 15);
    // A post of an event no database holds.
    EXPECT_EQ(SpeechSched_PostV(Key(99), 1, 1u), 0);
}

TEST_F(SchedulerTest, EqualPrioritiesSpeakTheNewestAndDropTheOlder) {
    Database d;
    d.events.push_back(SimpleEvent(1, 10, 7));
    d.events.push_back(SimpleEvent(2, 10, 8));
    d.events.push_back(SimpleEvent(3, 10, 9));
    d.events[2].flags = 0x04; // kept when a newer one is spoken
    ASSERT_EQ(AddDatabase(d), 1);
    for (int16_t b : {7, 8, 9})
        AddBank(SimpleBank(b, 1));
    SpeechSched_PostV(Key(3), 1, 1u);
    SpeechSched_PostV(Key(1), 1, 1u);
    gNow += 5;
    SpeechSched_PostV(Key(2), 1, 1u);
    // Same millisecond: the sequence decides.
    Speak();
    ASSERT_EQ(gPhrases.size(), 1u);
    EXPECT_EQ(gPhrases[0].eventKey, Key(2));
    // Event 1 was dropped with it; event 3 stays.
    EXPECT_EQ(Speech::SchedChannelAt(0).activeRows, 1);
    Speak();
    ASSERT_EQ(gPhrases.size(), 1u);
    EXPECT_EQ(gPhrases[0].eventKey, Key(3));
    // Within one millisecond the later post wins.
    SpeechSched_PostV(Key(1), 1, 1u);
    SpeechSched_PostV(Key(2), 1, 1u);
    Speak();
    ASSERT_EQ(gPhrases.size(), 1u);
    EXPECT_EQ(gPhrases[0].eventKey, Key(2));
}

TEST_F(SchedulerTest, ARepeatLimitHoldsUntilAnotherEventIsSpoken) {
    Database d;
    d.events.push_back(SimpleEvent(1, 10));
    d.events.push_back(SimpleEvent(2, 10));
    d.events[0].repeatLimit = 2;
    ASSERT_EQ(AddDatabase(d), 1);
    AddBank(SimpleBank(7, 4));
    auto say = [&](uint16_t id) {
        SpeechSched_PostV(Key(id), 1, 1u);
        return SpeechSched_SpeakChannel(0);
    };
    EXPECT_EQ(say(1), 1);
    EXPECT_EQ(say(1), 1);
    EXPECT_EQ(say(1), 0);
    EXPECT_EQ(say(2), 1);
    EXPECT_EQ(say(1), 1);
}

TEST_F(SchedulerTest, SentenceWeightsConditionsAndSlotLimits) {
    // Weight byte 0x25 is 5 x 4 = 20: as heavy as 0x14 (20), four times 0x05.
    auto share = [&](uint8_t other, uint8_t id9) {
        Database d;
        d.id9 = id9;
        Event e = SimpleEvent(1, 10, 7);
        e.sentences[0].weight = 0x25;
        Sentence second = e.sentences[0];
        second.weight = other;
        second.slots[0].bank = 8;
        e.sentences.push_back(second);
        d.events.push_back(e);
        EXPECT_EQ(AddDatabase(d, id9), 1);
        int first = 0;
        for (int i = 0; i < 400; ++i) {
            SpeechSched_PostV((1u << 24) | (uint32_t(id9) << 16) | 1u, 1, 1u);
            gPhrases.clear();
            SpeechSched_SpeakChannel(id9);
            if (gPhrases.size() == 1 && gPhrases[0].bankHandle == 0) ++first;
        }
        return first;
    };
    AddBank(SimpleBank(7, 4));
    AddBank(SimpleBank(8, 4));
    const int even = share(0x14, 3);
    EXPECT_GT(even, 140);
    EXPECT_LT(even, 260);
    EXPECT_GT(share(0x05, 4), 280);

    // Thirteen slots are never chosen; an argument condition must be met.
    Database d;
    Event e = SimpleEvent(1, 10);
    Sentence never = e.sentences[0];
    never.slotCount = 13;
    never.slots.clear();
    e.sentences.insert(e.sentences.begin(), never);
    e.conditionArguments = {1};
    e.sentences[1].masks = {0x4};
    d.events.push_back(e);
    ASSERT_EQ(AddDatabase(d), 1);
    for (int i = 0; i < 20; ++i) {
        SpeechSched_PostV(Key(1), 1, 0x4u);
        EXPECT_EQ(SpeechSched_SpeakChannel(0), 1) << i;
    }
    SpeechSched_PostV(Key(1), 1, 0x2u);
    EXPECT_EQ(SpeechSched_SpeakChannel(0), 0);
}

TEST_F(SchedulerTest, AHistoryAvoidsRecentEntriesAndFallsBackToTheOldest) {
    Database d;
    d.events.push_back(SimpleEvent(1, 10));
    ASSERT_EQ(AddDatabase(d), 1);
    AddBank(SimpleBank(7, 4, 0, 3));
    // Four entries, a history of three: every four picks cover them all.
    std::vector<uint32_t> picks;
    for (int i = 0; i < 12; ++i) {
        SpeechSched_PostV(Key(1), 1, 1u);
        const std::vector<uint32_t> s = Speak();
        ASSERT_EQ(s.size(), 1u);
        picks.push_back(s[0]);
    }
    for (size_t i = 3; i < picks.size(); ++i)
        for (size_t k = 1; k <= 3; ++k)
            EXPECT_NE(picks[i], picks[i - k]) << i;
    // When every qualifying entry is in the history, the least recent is taken:
    // entries 0 and 1 only, history 3.
    Database e;
    e.id9 = 3;
    Event only = SimpleEvent(1, 10, 5);
    only.sentences[0].slots[0].conditions = {Condition{0x3u}};
    e.events.push_back(only);
    ASSERT_EQ(AddDatabase(e, 1), 1);
    AddBank(SimpleBank(5, 4, 0, 3));
    std::vector<uint32_t> order;
    for (int i = 0; i < 4; ++i) {
        SpeechSched_PostV((1u << 24) | (3u << 16) | 1u, 1, 1u);
        gPhrases.clear();
        SpeechSched_SpeakChannel(1);
        ASSERT_EQ(gPhrases.size(), 1u);
        order.push_back(gPhrases[0].start / 256);
    }
    EXPECT_NE(order[0], order[1]);
    EXPECT_EQ(order[2], order[0]);
    EXPECT_EQ(order[3], order[1]);
}

TEST_F(SchedulerTest, OneEntryGroupIsEnabledAndEachLineIsHeardOnce) {
    // M = 10, G = 3: groups 0..3, 4..6, 7..9; seed 1 enables group 1.
    Bank b = SimpleBank(7, 10);
    b.grouped = true;
    b.groups = 3;
    ASSERT_EQ(AddBank(b), 0);
    Database d;
    d.events.push_back(SimpleEvent(1, 10));
    ASSERT_EQ(AddDatabase(d), 1);
    std::vector<uint32_t> heard;
    for (int i = 0; i < 4; ++i) {
        SpeechSched_PostV(Key(1), 1, 1u);
        for (uint32_t e : Speak())
            heard.push_back(e);
    }
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<uint32_t>{4, 5, 6}));
    // With the seed 2 the last group.
    SpeechSched_Init(Sample, 2, 4410);
    SpeechSched_InitBankRegistry(8, registry);
    Bytes fresh = WriteBank(b);
    ASSERT_EQ(SpeechSched_RegisterBank(fresh.data(), uint32_t(fresh.size())), 0);
    const uint8_t* bits = fresh.data() + 16 + 10 * 3 + 2 + 4 + 1;
    EXPECT_EQ(bits[0], 0x80);
    EXPECT_EQ(bits[1], 0x03);
}

TEST_F(SchedulerTest, SentenceVariablesTieSlotsAndTheSearchIsBounded) {
    // Two slots: the first captures its entry's value, the second must share
    // it.
    Database d;
    Event e = SimpleEvent(1, 10);
    Sentence& s = e.sentences[0];
    s.variables = 1;
    s.slots[0].conditions = {Condition{0xFFFFFFFFu, 254, 255, 0x80}};
    Slot second;
    second.bank = 8;
    second.conditions = {Condition{0xFFFFFFFFu, 255, 255, 0x80}};
    s.slots.push_back(second);
    d.events.push_back(e);
    ASSERT_EQ(AddDatabase(d), 1);
    AddBank(SimpleBank(7, 6));
    Bank values = SimpleBank(8, 6);
    for (int i = 0; i < 6; ++i)
        values.entries[size_t(i)].features[0] = uint8_t(5 - i);
    AddBank(values);
    for (int i = 0; i < 10; ++i) {
        SpeechSched_PostV(Key(1), 1, 1u);
        const std::vector<uint32_t> picks = Speak();
        ASSERT_EQ(picks.size(), 2u);
        EXPECT_EQ(picks[0], 5 - picks[1]);
    }
    // Twelve slots whose values can never agree, though each has sixteen
    // candidates: the choice gives up after its bound of combinations
    // instead of trying 16^12.
    Database never;
    never.id9 = 4;
    Event ne = SimpleEvent(1, 10, 9);
    Sentence& ns = ne.sentences[0];
    ns.variables = 2;
    ns.slots[0].conditions = {Condition{0xFFFFFFFFu, 254, 255, 0x80}};
    Slot b;
    b.bank = 10;
    b.conditions = {Condition{0xFFFFFFFFu, 255, 255, 0x80}, Condition{0xFFFFFFFFu, 254, 255, 0x81}};
    ns.slots.push_back(b);
    for (int k = 0; k < 10; ++k) {
        Slot c;
        c.bank = 11;
        c.conditions = {Condition{0xFFFFFFFFu, 255, 255, 0x80}, Condition{0xFFFFFFFFu, 255, 255, 0x81}};
        ns.slots.push_back(c);
    }
    never.events.push_back(ne);
    ASSERT_EQ(AddDatabase(never, 2), 1);
    AddBank(SimpleBank(9, 16));
    Bank shifted = SimpleBank(10, 16), same = SimpleBank(11, 16);
    shifted.features = same.features = 2;
    for (int i = 0; i < 16; ++i) {
        shifted.entries[size_t(i)].features = {uint8_t(i), uint8_t((i + 1) % 16)};
        same.entries[size_t(i)].features = {uint8_t(i), uint8_t(i)};
    }
    AddBank(shifted);
    AddBank(same);
    SpeechSched_PostV((1u << 24) | (4u << 16) | 1u, 1, 1u);
    EXPECT_EQ(SpeechSched_SpeakChannel(2), 0);
}

TEST_F(SchedulerTest, SoundObjectPayloadsShorterThanTheArgumentsAreRefused) {
    Database d;
    Event e = SimpleEvent(1, 10);
    e.arguments = 3;
    d.events.push_back(e);
    ASSERT_EQ(AddDatabase(d), 1);
    AddBank(SimpleBank(7, 2));
    const uint32_t words[4] = {0, 1, 2, 3};
    SpeechEventPayload shortPayload{12, words};
    SpeechSched_OnSoundObjectEvent(&shortPayload, reinterpret_cast<void*>(uintptr_t(Key(1))));
    EXPECT_EQ(Speech::SchedChannelAt(0).activeRows, 0);
    SpeechEventPayload whole{16, words};
    SpeechSched_OnSoundObjectEvent(&whole, reinterpret_cast<void*>(uintptr_t(Key(1))));
    EXPECT_EQ(Speech::SchedChannelAt(0).activeRows, 1);
    // More arguments than a block holds are refused by the post too.
    EXPECT_EQ(SpeechSched_PostV(Key(1), 16, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u, 1u),
              0);
}

} // namespace
