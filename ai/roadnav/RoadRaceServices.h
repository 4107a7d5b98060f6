#pragma once
// What road navigation asks of the race status above it: the running race's
// shortcuts with their markers and chance values, its barrier exemptions,
// and the per-shortcut choices the race keeps. Until the race status installs
// its own, the null form answers that there is no race: no shortcuts, no
// exemptions, nothing decided.
#include "core/Service.h"
#include "core/Vector.h"

#include <cstdint>

class IRoadRaceStatus {
public:
    virtual ~IRoadRaceStatus() = default;
    // A race status exists, and it holds race parameters.
    virtual bool Exists() = 0;
    virtual bool HasRaceParameters() = 0;

    // The race's shortcut list: its marker position and direction, and the
    // shortcut's two chance values (keys 0x16FABA11 and 0x4EFB950A of its
    // attributes; 0 when absent).
    virtual int GetNumShortcuts() = 0;
    virtual bool GetShortcutMarker(int index, Vector3& position, Vector3& direction) = 0;
    virtual void GetShortcutChances(int index, float& a, float& b) = 0;
    // The race's barrier exemptions: position and direction of each.
    virtual int GetNumBarrierExemptions() = 0;
    virtual bool GetBarrierExemption(int index, Vector3& position, Vector3& direction) = 0;

    // Per shortcut 0..31: its flag byte, whether its use is decided by chance
    // (every shortcut above 31 is), and the shortcut it is paired with (255
    // none).
    virtual bool GetShortcutFlag(int shortcut) = 0;
    virtual bool IsShortcutByChance(int shortcut) = 0;
    virtual int GetPairedShortcut(int shortcut) = 0;
    // The shortcut (0..31) that bypasses the road, 255 when none does.
    virtual int FindBypassedShortcut(int road) = 0;
};

class NoRoadRaceStatus : public IRoadRaceStatus {
public:
    bool Exists() override { return false; }
    bool HasRaceParameters() override { return false; }
    int GetNumShortcuts() override { return 0; }
    bool GetShortcutMarker(int, Vector3&, Vector3&) override { return false; }
    void GetShortcutChances(int, float& a, float& b) override { a = b = 0.0f; }
    int GetNumBarrierExemptions() override { return 0; }
    bool GetBarrierExemption(int, Vector3&, Vector3&) override { return false; }
    bool GetShortcutFlag(int) override { return false; }
    bool IsShortcutByChance(int) override { return true; }
    int GetPairedShortcut(int) override { return 255; }
    int FindBypassedShortcut(int) override { return 255; }
};
using RoadRaceService = Service<IRoadRaceStatus, NoRoadRaceStatus>;
