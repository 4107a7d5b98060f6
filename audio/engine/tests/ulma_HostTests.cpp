// The host functions module code calls, on records laid out as a module's
// compiler lays them.
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/UlmaHost.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Random numbers from a list, then repeating its last one.
struct Draws {
    static inline std::vector<uint32_t> values;
    static inline size_t next = 0;
    static uint32_t Random() {
        if (values.empty()) return 0;
        const uint32_t v = values[next < values.size() ? next : values.size() - 1];
        ++next;
        return v;
    }
    static int32_t Sine(uint32_t phase) { return int32_t(phase) * 64; }
};

// A record of 32-bit words with byte and float access.
struct Record {
    std::vector<uint32_t> words;
    explicit Record(std::initializer_list<uint32_t> w, size_t size = 32) : words(w) {
        if (words.size() < size) words.resize(size, 0);
    }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }
    int32_t operator[](size_t i) const { return int32_t(words[i]); }
    void SetFloat(size_t i, float f) { std::memcpy(&words[i], &f, 4); }
    float Float(size_t i) const {
        float f;
        std::memcpy(&f, &words[i], 4);
        return f;
    }
    int32_t Call(uint32_t index) { return int32_t(UlmaBuiltInHostFunction(index)(words.data())); }
};

uint32_t U(int32_t v) {
    return uint32_t(v);
}

class UlmaHost : public ::testing::Test {
protected:
    void SetUp() override {
        Draws::values.clear();
        Draws::next = 0;
        UlmaSetHostServices({Draws::Random, Draws::Sine});
    }
    void TearDown() override { UlmaSetHostServices({}); }
};

TEST_F(UlmaHost, AllFortyEntriesAreInstalled) {
    UlmaResetForTesting();
    UlmaInstallHostFunctions();
    for (uint32_t i = 0; i < kUlmaHostFunctionCount; ++i) {
        ASSERT_NE(UlmaBuiltInHostFunction(i), nullptr) << i;
        EXPECT_EQ(UlmaHostFunction(i), UlmaBuiltInHostFunction(i)) << i;
    }
    EXPECT_EQ(UlmaBuiltInHostFunction(kUlmaHostFunctionCount), nullptr);
    UlmaResetForTesting();
}

TEST_F(UlmaHost, ArithmeticOnValueLists) {
    struct Case {
        uint32_t index;
        std::initializer_list<uint32_t> record;
        int32_t expected;
    } cases[] = {
        {13, {3, 0, 0, 0}, 0},
        {13, {3, 0, 5, 0}, 1},
        {17, {3, 2, 10, 20, 30}, 20},
        {17, {3, 4, 10, 20, 30}, 0},
        {17, {3, 0, 10, 20, 30}, 0},
        {19, {3, 5, U(-2), 7}, -2},
        {20, {3, 5, U(-2), 7}, 7},
        {22, {3, 5, U(-2), 7}, 10},
        {23, {7, 10}, -3},
        {24, {U(-6), 7}, -42},
        {25, {7, 0}, 0},
        {25, {U(-7), 2}, -3},
        {25, {U(INT_MIN), U(-1)}, INT_MIN},
        {26, {7, 0}, 0},
        {26, {U(-7), 3}, -1},
        {26, {U(INT_MIN), U(-1)}, 0},
        {30, {3, 8, 5, U(-2), 7}, 8},
        {30, {3, 20, 5, U(-2), 7}, 10},
        {31, {4, 10, 3}, 7},
        {31, {9, 10, 3}, 9},
        {32, {100, 6, 7}, 42},
        {32, {40, 6, 7}, 40},
        {33, {U(-1), 1}, -1},
        {34, {U(-1), 1}, 1},
        {36, {U(INT_MAX), 1}, INT_MIN},
    };
    for (const Case& c : cases) {
        Record r(c.record);
        EXPECT_EQ(r.Call(c.index), c.expected) << "entry " << c.index;
    }
}

TEST_F(UlmaHost, FloatProductsRoundHalvesToEven) {
    Record scaled({2, 0, 5, 5});
    scaled.SetFloat(1, 0.1f); // 25 × 0.1 = 2.5 → 2
    EXPECT_EQ(scaled.Call(21), 2);
    Record three({0, 3, 1});
    three.SetFloat(0, 0.5f); // 1.5 → 2
    EXPECT_EQ(three.Call(35), 2);
    three.words[1] = 5; // 2.5 → 2
    EXPECT_EQ(three.Call(35), 2);
}

TEST_F(UlmaHost, ReadAndTakeWords) {
    Record r({11, 0, 0, 0, 0, 22, 33});
    EXPECT_EQ(r.Call(1), 22);
    EXPECT_EQ(r.Call(2), 33);
    EXPECT_EQ(r.Call(3), 11);
    EXPECT_EQ(r[0], 0);
    Record release({0, 0, 0, 0, 1});
    EXPECT_EQ(release.Call(0), 1);
    EXPECT_EQ(release.Call(0), 0);
    Record event({0, 0, 0, 0, 0, 0, 0x0100});
    EXPECT_EQ(event.Call(37), 1);
    EXPECT_EQ(event.Call(37), 0);
}

TEST_F(UlmaHost, SteppingCounterWrapsAndPassesInputsInRange) {
    Record wrap({0, 9, 9, 1, 1, 20});
    EXPECT_EQ(wrap.Call(6), 0);
    Record inside({0, 9, 9, 1, 1, 5});
    EXPECT_EQ(inside.Call(6), 5);
    Record down({0, 9, 0, 0xFF, 1, 20});
    EXPECT_EQ(down.Call(6), 9);
    Record disabled({0, 9, 4, 1, 0, 20});
    EXPECT_EQ(disabled.Call(6), 4);
}

TEST_F(UlmaHost, TimerFiresOnceWhenItsDurationHasPassed) {
    Record t({0, 0, 0, 30});
    std::vector<int32_t> results;
    for (int i = 0; i < 6; ++i)
        results.push_back(t.Call(11));
    EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(t.Float(0), -1.0f);
    t.words[2] = 1; // reset
    EXPECT_EQ(t.Call(11), 0);
    EXPECT_EQ(t.Float(0), 10.0f);
}

TEST_F(UlmaHost, TriggerFiresOnceUntilDisarmed) {
    Record t({10, 20, 0, 5, 0, 0});
    std::vector<int32_t> results;
    for (int32_t input : {15, 15, 8, 15, 3, 15}) {
        t.words[5] = U(input);
        results.push_back(t.Call(10));
    }
    EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 0, 0, 0, 1}));
}

TEST_F(UlmaHost, RandomValueAndWeightedChoice) {
    Draws::values = {17, 99, 42};
    Record value({100, 10, 0, 1});
    EXPECT_EQ(value.Call(7), 107);
    value.words[3] = 0;
    EXPECT_EQ(value.Call(7), 107); // disabled: the stored result
    Record empty({5, 0, 0, 1});
    EXPECT_EQ(empty.Call(7), 5); // nothing to draw from: the base
    EXPECT_EQ(Draws::next, 1u);

    // Weights 30, 30, 40 percent: 99 falls in the third.
    Record table({0, 0, 0, 0, 30 | 30 << 8 | 40 << 16});
    Record choice({0, 1000, 3, 0, 1});
    choice.words[0] = uint32_t(reinterpret_cast<uintptr_t>(table.bytes()));
    EXPECT_EQ(choice.Call(9), 1002);
    EXPECT_EQ(choice.Call(9), 1001); // 42
}

TEST_F(UlmaHost, RandomWithoutRepeatDrawsEachItemOncePerPass) {
    // {enable offset 32, byte items, end flag, base, position, count 4, result, items}
    Record r({32 | 1 << 16, 100, 4u << 16, 0, 1 | 2 << 8 | 3 << 16 | 4u << 24, 0, 0, 0, 1});
    Draws::values = {3, 0, 1, 7, 2, 5, 1, 0, 4, 9, 3, 8};
    int previousLast = -1;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<int32_t> drawn;
        for (int i = 0; i < 4; ++i)
            drawn.push_back(r.Call(8) - 100);
        std::vector<int32_t> sorted = drawn;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4})) << "pass " << pass;
        EXPECT_NE(drawn[0], previousLast) << "pass " << pass;
        previousLast = drawn[3];
    }
    // One item: after its first pass nothing is left to draw.
    Record one({32 | 1 << 16, 0, 1u << 16, 0, 9, 0, 0, 0, 1});
    EXPECT_EQ(one.Call(8), 9);
    const size_t drawsBefore = Draws::next;
    EXPECT_EQ(one.Call(8), 9);
    EXPECT_EQ(Draws::next, drawsBefore);
}

TEST_F(UlmaHost, FirstSelectedAndRouteToOutput) {
    // Inputs at word 6: the second is set.
    Record first({24 | 2 << 16, 77, 10, 20, 0, 0, 0, 1});
    EXPECT_EQ(first.Call(12), 20);
    first.words[7] = 0;
    EXPECT_EQ(first.Call(12), 20); // unchanged with all inputs 0

    Record route({3, 2, 55, 0, 0, 0});
    EXPECT_EQ(route.Call(18), 0);
    EXPECT_EQ(route[4], 55); // output 2
    route.words[1] = 1;
    route.words[2] = 55; // output 0 is the value word: the module writes it each tick
    EXPECT_EQ(route.Call(18), 55);
    EXPECT_EQ(route[4], 0);
    EXPECT_EQ(route.words[0] >> 16, 1u);
}

TEST_F(UlmaHost, EnvelopeRunsItsSegmentsAndReleases) {
    // Gate at word 14; 3 segments: 20 ms to 100, 20 ms to 50, 30 ms to 0; release from segment 2.
    Record e({56, 0, 0, 0, 3 | 2u << 16, 0, 20, 100, 20, 50, 30, 0, 0, 0, 0});
    e.SetFloat(5, 0.0f);
    for (int i = 0; i < 4; ++i) {
        e.SetFloat(6 + 2 * i, e[6 + 2 * i]);
        e.SetFloat(7 + 2 * i, e[7 + 2 * i]);
    }
    auto gate = [&](int32_t g) {
        e.words[14] = U(g);
        return e.Call(14);
    };
    EXPECT_EQ(gate(1), 0);   // starts segment 0 from 0
    EXPECT_EQ(gate(1), 50);  // slope 50 a tick
    EXPECT_EQ(gate(1), 100); // ran out: its target, segment 1 starts
    EXPECT_EQ(gate(1), 75);
    EXPECT_EQ(gate(2), 75); // held
    EXPECT_EQ(gate(3), 75); // release segment starts from the value
    EXPECT_EQ(gate(3), 50);
    EXPECT_EQ(gate(3), 25);
    EXPECT_EQ(gate(3), 0); // past the last segment
    EXPECT_EQ(gate(3), 0);
    EXPECT_EQ(gate(0), 0);
}

TEST_F(UlmaHost, TableLookupInterpolates) {
    // 16-bit elements, 4 entries over inputs 0..6, scale 0.5.
    Record table({2 | 4u << 16, 0, 6, 0, 0 | 100u << 16, 200 | 300u << 16});
    table.SetFloat(3, 0.5f);
    Record look({0, U(-1), 0, 3});
    look.words[0] = uint32_t(reinterpret_cast<uintptr_t>(table.bytes()));
    EXPECT_EQ(look.Call(15), 150); // x 1.5: between 100 and 200
    look.words[3] = 50;            // clamped to 6: x 3
    EXPECT_EQ(look.Call(15), 300);
    table.SetFloat(3, 1.0f);
    look.words[3] = 2;
    EXPECT_EQ(look.Call(15), 200);
    look.words[1] = 9; // unchanged input: the stored result
    look.words[3] = 9;
    EXPECT_EQ(look.Call(15), 200);
}

TEST_F(UlmaHost, ValueDelayHoldsValuesForTheirDelay) {
    // Source {value, delay} at word 8; 4 slots at word 3.
    Record d({28 | 4u << 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 16);
    d.words[0] = 28 | 4u << 16;
    d.words[7] = 0;
    d.words[8] = 20; // 20 ms: two ticks
    std::vector<int32_t> out;
    for (int32_t v : {1, 2, 3, 4, 5}) {
        d.words[7] = U(v);
        out.push_back(d.Call(16));
    }
    EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 1, 2, 3}));
    d.words[8] = U(-5);
    d.Call(16);
    EXPECT_EQ(d[8], 0); // a negative delay is written back as 0
}

TEST_F(UlmaHost, OscillatorAndSlew) {
    Record square({1, 0, 40, 1000});
    std::vector<int32_t> out;
    for (int i = 0; i < 5; ++i)
        out.push_back(square.Call(28));
    EXPECT_EQ(out, (std::vector<int32_t>{0, 0, 1000, 1000, 0}));
    Record sine({0, 0, 40, 1024});
    sine.SetFloat(1, 0.25f);
    EXPECT_EQ(sine.Call(28), 256 * 64 * 1024 / 65536);
    Record none({2, 0, 0, 100});
    EXPECT_EQ(none.Call(28), 0);

    // From 0 to 100 over 40 ms at rate 4096: 25 a tick.
    Record slew({0, 0, 0, 0, 40, 4096, 100});
    out.clear();
    for (int i = 0; i < 5; ++i)
        out.push_back(slew.Call(29));
    EXPECT_EQ(out, (std::vector<int32_t>{25, 50, 75, 100, 100}));
    slew.words[6] = 7;
    slew.words[4] = 0; // no time: jumps
    EXPECT_EQ(slew.Call(29), 7);
}

TEST_F(UlmaHost, VriskEntriesOnUnresolvedHandlesClampAndDoNothingElse) {
    // Fire event {handle, has-ranges, count 2, ranges, fire, values}.
    Record fire({0, 0, 1 | 2 << 8, 0, 10, 0, 10, 1, U(-5), 50});
    EXPECT_EQ(fire.Call(5), 0);
    EXPECT_EQ(fire[8], 0);
    EXPECT_EQ(fire[9], 10);
    // Set variable and child instance: nothing resolves, nothing is made.
    Record variable({0, 0, 0, 10, 0, 5});
    EXPECT_EQ(variable.Call(39), 0);
    EXPECT_EQ(variable[4], 5);
    Record child({0, 0, 0, 0, 1, 0, 0});
    EXPECT_EQ(child.Call(38), 0);
    EXPECT_EQ(child[2], 0);
}

} // namespace
