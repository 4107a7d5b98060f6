/*
 * Pairs fixed names with 32-bit keys worked out at compile time and hands the tables out through
 * small accessors. Hashed and Keyed use two different key functions, so a key can only be compared
 * with keys made by the same one. The accessors return pointers into constant storage that lasts
 * as long as the program, so callers free nothing and may keep them.
 */
#include "world/streaming/WorldNameTables.h"

#include "core/Hash.h"

namespace {

constexpr WorldNamedKey Hashed(const char* name) {
    return {StringHash(name), name};
}
constexpr WorldNamedKey Keyed(const char* name) {
    return {Attrib::StringToKey(name), name};
}

// constinit refuses a table that is not a constant expression, so static constructors elsewhere
// can read it whatever order they run in. Position is the slot number: LEFT_BRAKELIGHT_DECAL is
// slot 5. Dropping a name would still compile, shift the later slots and leave a null name in the
// last.
constinit const WorldNamedKey kDecalSlots[kCarDecalSlots] = {
    Hashed("BOTTOM_DECAL"),           Hashed("BUMPER_FRONT_DECAL"),       Hashed("FRONT_DECAL"),
    Hashed("GTWING_DECAL"),           Hashed("HOOD_DECAL"),               Hashed("LEFT_BRAKELIGHT_DECAL"),
    Hashed("LEFT_DOOR_DECAL"),        Hashed("LEFT_FENDER_DECAL"),        Hashed("LEFT_QUARTER_DECAL"),
    Hashed("SIDE_MIRROR_LEFT_DECAL"), Hashed("LEFT_SKIRT_DECAL"),         Hashed("BUMPER_REAR_DECAL"),
    Hashed("REAR_DECAL"),             Hashed("RIGHT_BRAKELIGHT_DECAL"),   Hashed("RIGHT_DOOR_DECAL"),
    Hashed("RIGHT_FENDER_DECAL"),     Hashed("RIGHT_QUARTER_DECAL"),      Hashed("SIDE_MIRROR_RIGHT_DECAL"),
    Hashed("RIGHT_SKIRT_DECAL"),      Hashed("TOP_DECAL"),                Hashed("WINDOW_FRONT_DECAL"),
    Hashed("WINDOW_REAR_DECAL"),      Hashed("LEFT_WINDOW_FRONT_DECAL"),  Hashed("LEFT_WINDOW_REAR_DECAL"),
    Hashed("RIGHT_WINDOW_FRONT_DECAL"), Hashed("RIGHT_WINDOW_REAR_DECAL"),
};

constinit const WorldNamedKey kAudioMarkers[kAudioComponentMarkers] = {
    Hashed("MARKER_AUDIO_COMP_0"), Hashed("MARKER_AUDIO_COMP_1"),  Hashed("MARKER_AUDIO_COMP_2"),
    Hashed("MARKER_AUDIO_COMP_3"), Hashed("MARKER_AUDIO_COMP_4"),  Hashed("MARKER_AUDIO_COMP_5"),
    Hashed("MARKER_AUDIO_COMP_6"), Hashed("MARKER_AUDIO_COMP_7"),  Hashed("MARKER_AUDIO_COMP_8"),
    Hashed("MARKER_AUDIO_COMP_9"), Hashed("MARKER_AUDIO_COMP_10"), Hashed("MARKER_AUDIO_COMP_11"),
};

// The names go from TS07_B straight to TS15, so a row does not follow from the number in the name:
// TS15 is row 14.
constexpr const char* kTracksideNames[kTracksideCharacters] = {
    "TS01", "TS01_B", "TS02", "TS02_B", "TS03", "TS03_B", "TS04", "TS04_B", "TS05", "TS05_B",
    "TS06", "TS06_B", "TS07", "TS07_B", "TS15", "TS15_B", "TS16", "TS16_B", "TS17", "TS17_B",
};

#define TS_ROW(i) {StringHash(kTracksideNames[i]), StringHash(kTracksideNames[i]), StringHash(kTracksideNames[i]), 0}
constinit const uint32_t kTracksideRows[kTracksideCharacters][4] = {
    TS_ROW(0),  TS_ROW(1),  TS_ROW(2),  TS_ROW(3),  TS_ROW(4),  TS_ROW(5),  TS_ROW(6),
    TS_ROW(7),  TS_ROW(8),  TS_ROW(9),  TS_ROW(10), TS_ROW(11), TS_ROW(12), TS_ROW(13),
    TS_ROW(14), TS_ROW(15), TS_ROW(16), TS_ROW(17), TS_ROW(18), TS_ROW(19),
};
#undef TS_ROW

constinit const WorldNamedKey kDamageZones[kCarDamageZones] = {
    Keyed("DZ_FRONT"), Keyed("DZ_REAR"),   Keyed("DZ_LEFT"),  Keyed("DZ_RIGHT"), Keyed("DZ_LFRONT"),
    Keyed("DZ_RFRONT"), Keyed("DZ_LREAR"), Keyed("DZ_RREAR"), Keyed("DZ_TOP"),   Keyed("DZ_BOTTOM"),
};

} // namespace

const WorldNamedKey* CarDecalSlotKeys() {
    return kDecalSlots;
}

const WorldNamedKey* AudioComponentMarkerKeys() {
    return kAudioMarkers;
}

const uint32_t (*TracksideCharacterRows())[4] {
    return kTracksideRows;
}

// Any row outside 0 to 19 gives null, so callers must test the result before using it as a string.
const char* TracksideCharacterName(int row) {
    return row >= 0 && row < kTracksideCharacters ? kTracksideNames[row] : nullptr;
}

const WorldNamedKey* CarDamageZones() {
    return kDamageZones;
}

uint32_t TracksideCharHDKey() {
    return StringHash("TracksideCharHD");
}
