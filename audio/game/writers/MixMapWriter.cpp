#include "audio/game/writers/MixMapWriter.h"

#include <cstddef>

namespace MixMapWriter {

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kAbsent = 0xFFFFFFFFu;

void Section(Words& out, uint32_t count) {
    out.insert(out.end(), {count, count, 0, 0});
}

Words GroupWords(const Group& g) {
    // Sections in header order: 1 mix, 2 positional, 3 sub, 4 master,
    // 5 output lists, 6 events.
    Words body;
    uint32_t offsets[7] = {0, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent};
    auto here = [&] { return uint32_t(28 + 4 * body.size()); };
    if (!g.mixes.empty()) {
        offsets[1] = here();
        Section(body, uint32_t(g.mixes.size()));
        for (const MixController& m : g.mixes) {
            body.push_back((m.input & ~0x0F000000u) | ((m.curveType & 0xF) << 24));
            body.push_back(uint32_t(uint16_t(m.level)) | (uint32_t(m.scales.size() & 31) << 16));
            body.insert(body.end(), m.scales.begin(), m.scales.end());
        }
    }
    if (!g.positionals.empty()) {
        offsets[2] = here();
        Section(body, uint32_t(g.positionals.size()));
        for (const PositionalController& p : g.positionals) {
            body.push_back((p.reference & 0xF0FFFFFFu) | (uint32_t(p.subs.size() & 0xF) << 24));
            for (const PositionalSub& s : p.subs) {
                body.push_back(((s.distanceSource & 0xF) << 12) | ((s.angleSource & 0xF) << 8) |
                               ((s.mode & 0xF) << 24));
                body.push_back(uint32_t(s.doppler) | ((s.curve[0] & 0xF) << 28) | ((s.curve[1] & 0xF) << 16) |
                               ((s.curve[2] & 0xF) << 24) | ((s.curve[3] & 0xF) << 20));
                for (int q = 0; q < 4; ++q)
                    body.push_back(uint32_t(s.inner[q] & 0x7FFF) | (uint32_t(s.outer[q] & 0x7FFF) << 16));
            }
        }
    }
    if (!g.subs.empty()) {
        offsets[3] = here();
        Section(body, uint32_t(g.subs.size()));
        for (const SubMix& s : g.subs) {
            body.push_back(uint32_t(s.id) << 8 | (uint32_t(s.inputs.size() & 0xFF) << 16));
            body.push_back((uint32_t(s.upper & 0x7FFF) << 16) | uint32_t(uint16_t(s.lower)));
            body.insert(body.end(), s.inputs.begin(), s.inputs.end());
        }
    }
    if (!g.masters.empty()) {
        offsets[4] = here();
        Section(body, uint32_t(g.masters.size()));
        for (const MasterMix& m : g.masters) {
            body.push_back(uint32_t(m.inputs.size() & 0xFF) << 16);
            body.push_back(uint32_t(uint16_t(m.offset)) << 16);
            body.push_back(m.target);
            body.insert(body.end(), m.inputs.begin(), m.inputs.end());
        }
        offsets[5] = here();
        for (const MasterMix& m : g.masters) {
            body.push_back(uint32_t(m.outputs.size() & 0xFF) | ((m.outputType & 0xF) << 24));
            for (const OutputEntry& e : m.outputs)
                body.push_back(((e.index & 31) << 26) | ((e.channel & 31) << 21) |
                               uint32_t(uint16_t(e.offset)) | (e.raw ? 0x80000000u : 0u));
        }
    }
    if (!g.events.empty()) {
        offsets[6] = here();
        Section(body, uint32_t(g.events.size()));
        for (const EventController& e : g.events) {
            body.push_back(((e.kind & 0xF) << 24) | (e.flags & 0x700));
            body.push_back(uint32_t(uint16_t(e.level)) | (uint32_t(e.scales.size() & 0xF) << 16));
            body.push_back(e.trigger);
            body.insert(body.end(), {e.stages[0], e.stages[1], e.stages[2]});
            body.insert(body.end(), e.scales.begin(), e.scales.end());
        }
    }
    Words out(offsets, offsets + 7);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

std::vector<uint8_t> Write(const MixMap& map) {
    Words words{map.kept, uint32_t(map.groups.size()), 12};
    const size_t table = words.size();
    words.resize(words.size() + map.groups.size(), kAbsent);
    for (size_t g = 0; g < map.groups.size(); ++g) {
        if (!map.groups[g].present) continue;
        words[table + g] = uint32_t(4 * words.size());
        const Words group = GroupWords(map.groups[g]);
        words.insert(words.end(), group.begin(), group.end());
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(4 * words.size());
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
    return bytes;
}

namespace {

PositionalSub Around(uint32_t mode, uint16_t inner, uint16_t outer, uint16_t doppler) {
    PositionalSub s;
    s.mode = mode;
    s.doppler = doppler;
    for (int q = 0; q < 4; ++q) {
        s.inner[q] = inner;
        s.outer[q] = outer;
    }
    // Behind the listener (quadrants 1 and 2) a little duller: the mirrored
    // fall.
    s.curve[1] = s.curve[2] = 4;
    return s;
}

// A car's state (player or computer car): the engine heard by speed,
// throttle and distance, panned by its angle, the skids by the throttle.
Group CarGroup(uint32_t g, int players, bool player) {
    Group group;
    group.mixes.push_back({ControllerInput(g, 0, 1, 7), 9, -1200, {}});
    group.mixes.push_back({ControllerInput(g, 0, 1, 8), 1, -600, {}});
    group.mixes.push_back({ControllerInput(g, 0, 1, 3), 9, -300, {MixLevel(g, 0, 1, true)}});
    PositionalController engine{Positional(g, 0, 3), {Around(0, 2, players > 1 ? 120 : 150, 340)}};
    engine.subs.push_back(Around(1, 1, 60, 340));
    engine.subs.push_back(Around(2, 1, 60, 340));
    group.positionals.push_back(engine);
    group.positionals.push_back({Positional(g, 0, 4), {Around(0, 2, players > 1 ? 120 : 150, 0)}});
    std::vector<uint32_t> engineInputs{MixLevel(g, 0, 0), MixLevel(g, 0, 1), MixLevel(g, 0, 2)};
    if (player) {
        group.events.push_back(
            {0, 0, -300, ControllerInput(g, 0, 17, 3), {StageWord(3, 9, 0), StageWord(20, 8, 0), 0}, {}});
        engineInputs.push_back(EventLevel(g, 0, 0));
    }
    group.subs.push_back({1, 0, -10000, engineInputs});
    group.subs.push_back({2, 0, -10000, {MixLevel(g, 0, 1)}});
    // The engine sound object: both sides' azimuths raw from the engine's
    // positional controller; a steady full volume for the engine side (2),
    // the exhaust side (4), the resonance gain (9) and the rev effect (12);
    // no pitch offset (5, 6, 14); the low-passes open at 20 kHz (7, 10),
    // the high-pass at 20 Hz (8), the world and delay sends shut (3, 11).
    const uint32_t engineObject = ObjectTarget(g, 0, 10);
    group.masters.push_back({0, engineObject, {Positional(g, 0, 3)}, 3, {{0, 0, 0, true}, {1, 0, 0, true}}});
    group.masters.push_back({0,
                             engineObject,
                             {},
                             0,
                             {{2, 31, 0, false}, {4, 31, 0, false}, {9, 31, 0, false}, {12, 31, 0, false}}});
    group.masters.push_back(
        {0, engineObject, {}, 1, {{5, 31, 0, false}, {6, 31, 0, false}, {14, 31, 0, false}}});
    group.masters.push_back({20000, engineObject, {}, 3, {{7, 31, 0, false}, {10, 31, 0, false}}});
    group.masters.push_back({20, engineObject, {}, 3, {{8, 31, 0, false}}});
    group.masters.push_back({0, engineObject, {}, 3, {{3, 31, 0, false}, {11, 31, 0, false}}});
    group.masters.push_back(
        {0, ObjectTarget(g, 0, 3), {SubMixLevel(g, 0, 2), Positional(g, 0, 4)}, 0, {{0, 0, -300, false}}});
    return group;
}

// A drive-by: the woosh's position controller (0) gives the azimuth raw
// (output 0) and every drive-by kind's volume by distance (outputs 1..10);
// the pitch (14) stays at no offset.
Group DriveByGroup() {
    constexpr uint32_t g = 7;
    Group group;
    group.positionals.push_back({Positional(g, 0, 0), {Around(0, 1, 80, 340)}});
    const uint32_t target = ObjectTarget(g, 0, 1);
    group.masters.push_back({0, target, {Positional(g, 0, 0)}, 3, {{0, 0, 0, true}}});
    std::vector<OutputEntry> volumes;
    for (uint32_t output = 1; output <= 10; ++output)
        volumes.push_back({output, 0, 0, false});
    group.masters.push_back({0, target, {Positional(g, 0, 0)}, 0, volumes});
    group.masters.push_back({0, target, {}, 1, {{14, 31, 0, false}}});
    return group;
}

// A collision: the object's contact positional controller (0) gives the hit
// and scrape levels by distance (outputs 2..7) and the azimuths raw
// (outputs 0 and 1); the pitches (8, 9) stay at no offset.
Group CollisionGroup() {
    constexpr uint32_t g = 6;
    Group group;
    group.positionals.push_back({Positional(g, 0, 0), {Around(0, 1, 80, 340)}});
    const uint32_t target = ObjectTarget(g, 0, 0);
    group.masters.push_back({0, target, {Positional(g, 0, 0)}, 3, {{0, 0, 0, true}, {1, 0, 0, true}}});
    group.masters.push_back({0,
                             target,
                             {Positional(g, 0, 0)},
                             0,
                             {{2, 0, 0, false},
                              {3, 0, 0, false},
                              {4, 0, 0, false},
                              {5, 0, 0, false},
                              {6, 0, 0, false},
                              {7, 0, 0, false}}});
    group.masters.push_back({0, target, {}, 1, {{8, 31, 0, false}, {9, 31, 0, false}}});
    return group;
}

} // namespace

MixMap SampleMap(int players) {
    MixMap map;
    map.kept = uint32_t(players);
    map.groups.resize(8);
    // Main: the master volume over the common sounds, an envelope on the
    // game state's first word.
    Group& main = map.groups[0];
    main.mixes.push_back({ControllerInput(0, 0, 0, 0), 9, -1000, {}});
    main.events.push_back({1,
                           0x400,
                           -600,
                           ControllerInput(0, 0, 1, 0),
                           {StageWord(6, 1, 0), StageWord(30, 0, 0), StageWord(12, 0, 0)},
                           {}});
    main.masters.push_back(
        {0, ObjectTarget(0, 0, 3), {MixLevel(0, 0, 0), EventLevel(0, 0, 0)}, 0, {{0, 31, 0, false}}});
    // Speech (the main state's first object): the levels its voice reads,
    // the announcer's (output 1) and the other speakers' (14), under the
    // master volume.
    main.masters.push_back({0, ObjectTarget(0, 0, 0), {MixLevel(0, 0, 0)}, 0, {{1, 31, 0, false}, {14, 31, 0, false}}});
    // The loudspeaker reverb (object 8): speech reaches the player only
    // through its four speaker delays, whose sends (outputs 7 to 10) it
    // reads from these levels, and whose low-pass frequencies (outputs 19
    // to 22, raw, capped by its preset) open with them; the music keeps its
    // own dry path.
    main.masters.push_back({0,
                            ObjectTarget(0, 0, 8),
                            {MixLevel(0, 0, 0)},
                            0,
                            {{7, 31, 0, false},
                             {8, 31, 0, false},
                             {9, 31, 0, false},
                             {10, 31, 0, false},
                             {19, 31, 0, true},
                             {20, 31, 0, true},
                             {21, 31, 0, true},
                             {22, 31, 0, true}}});
    // Music: every level the music object reads (the front end's, the
    // menus', the race's and the fallback music's) under the master volume
    // of the main state, the dry level at full and no effect send.
    map.groups[1].masters.push_back({0,
                                     ObjectTarget(1, 0, 0),
                                     {MixLevel(0, 0, 0)},
                                     0,
                                     {{0, 31, 0, false},
                                      {1, 31, 0, false},
                                      {2, 31, 0, false},
                                      {3, 31, 0, false},
                                      {4, 31, 0, false},
                                      {5, 31, 0, false},
                                      {8, 31, 1000, false}}});
    map.groups[2] = CarGroup(2, players, true);
    map.groups[3] = CarGroup(3, players, false);
    map.groups[4].present = false;
    map.groups[5].present = false;
    map.groups[6] = CollisionGroup();
    map.groups[7] = DriveByGroup();
    return map;
}

} // namespace MixMapWriter
