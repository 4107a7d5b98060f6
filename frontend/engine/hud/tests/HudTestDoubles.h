/*
 * Stands in for the game's data and its player so that HUD code can run without a car or a race.
 * The getters look values up in public maps which a test fills or erases directly, so the next
 * query sees the change. A missing entry makes the getter return false, and that is how a test
 * plays a value the game cannot supply. SetRaceValues gives the starting set that the fixtures
 * load before a HUD is made.
 */
#pragma once
// The HUD tests' doubles: data-access values by (id, a) and a local player.
#include "core/UCOM.h"
#include "frontend/dal/DALInterface.h"
#include "game/sim/Player.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace hudtest {

// Data-access values by (id, a); a = -2 answers any a.
class HudValues final : public DALInterface {
public:
    bool GetInt(DALDataId id, int* out, int a, int, int) override {
        auto it = ints.find({id, a});
        // The exact key wins over the wildcard: with {2030, -2} at 1, a query of (2030, 0) gives 1
        // until {2030, 0} has its own entry.
        if (it == ints.end()) it = ints.find({id, -2});
        if (it == ints.end()) return false;
        *out = it->second;
        return true;
    }
    bool SetInt(DALDataId id, int value, int a, int, int) override {
        ints[{id, a}] = value;
        // Counts writes by id alone, whatever a was.
        ++sets[id];
        return true;
    }
    bool GetFloat(DALDataId id, float* out, int a, int, int) override {
        // Floats have no -2 wildcard, so a test must store the exact a that is asked for.
        auto it = floats.find({id, a});
        if (it == floats.end()) return false;
        *out = it->second;
        return true;
    }
    bool GetString(DALDataId id, char* buffer, int size, int a, int, int) override {
        auto it = strings.find({id, a});
        if (it == strings.end() || buffer == nullptr || size <= 0) return false;
        std::snprintf(buffer, size_t(size), "%s", it->second.c_str());
        return true;
    }
    std::map<std::pair<int, int>, int> ints;
    std::map<std::pair<int, int>, std::string> strings;
    std::map<std::pair<int, int>, float> floats;
    std::map<int, int> sets;
};

class TestPlayer final : public UCOM::Object, public IPlayer {
public:
    // The object passes itself to IPlayer, so queries for interfaces reach this same object.
    TestPlayer() : UCOM::Object(1), IPlayer(this, true) {}
    int GetSettingsIndex() const override { return 0; }
    int GetViewIndex() const override { return view; }
    int GetControllerPort() const override { return 0; }
    UCOM::Object* GetHudOwner() const override { return hud; }
    PlayerSettings* GetSettings() const override { return settings; }
    ISimable* GetSimable() const override { return simable; }
    PlayerSettings* settings = nullptr;
    ISimable* simable = nullptr;
    int view = 1;
    UCOM::Object* hud = nullptr;
};

// The widgets' options on and a car with nitrous and boost, in a grip race
// of six racers.
inline void SetRaceValues(HudValues& values) {
    for (int id : {2032, 5025, 5031, 5029, 5032, 5039, 2013, 2014, 2030})
        values.ints[{id, -2}] = 1;
    // These two use exact keys, so a test that changes them must write {3057, -1} and {3010, 0}; a
    // -2 entry would be shadowed.
    values.ints[{3057, -1}] = 1;
    values.ints[{3010, 0}] = 6;
}

} // namespace hudtest
