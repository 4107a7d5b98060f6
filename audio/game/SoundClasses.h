#pragma once
// The sound classes the game registers: 23 object classes, 32 controller
// classes and 7 state classes, in their registration order. The engine,
// drivetrain, induction and wheel controllers, the 3-D position family and
// the engine, drivetrain, induction, sputter, skid, road-roll, body, wind,
// damage, collision, world reverb, crowd, world-object and media objects are built as their classes; every
// other node record's create function builds a stand-in of its class (a node with the base behaviour that
// answers its own class record) until the class's own code installs its create function.
#include "audio/game/SndBase.h"

// Clears the three class lists and registers every class in order.
void RegisterSoundClasses();

// The record of a node or state class by name (registered or not), or null.
SoundClassRecord* FindSoundClassRecord(const char* className);
const SoundClassRecord* FindStateClassRecord(const char* className);

// Installs a class's create function (null puts the stand-in back); returns
// the one it replaces.
SoundClassRecord::CreateFunction InstallSoundClassCreate(SoundClassRecord* record,
                                                         SoundClassRecord::CreateFunction create);

// Installs a create function for the life of the object (tests).
class ScopedSoundClassCreate {
public:
    ScopedSoundClassCreate(const char* className, SoundClassRecord::CreateFunction create)
        : mRecord(FindSoundClassRecord(className)),
          mPrevious(mRecord != nullptr ? InstallSoundClassCreate(mRecord, create) : nullptr) {}
    ~ScopedSoundClassCreate() {
        if (mRecord != nullptr) InstallSoundClassCreate(mRecord, mPrevious);
    }
    ScopedSoundClassCreate(const ScopedSoundClassCreate&) = delete;
    ScopedSoundClassCreate& operator=(const ScopedSoundClassCreate&) = delete;

private:
    SoundClassRecord* mRecord;
    SoundClassRecord::CreateFunction mPrevious;
};

// A stand-in node of the given record.
class SndStandInObject : public CARSFX {
public:
    explicit SndStandInObject(const SoundClassRecord* record) : mRecord(record) {}
    const SoundClassRecord* GetClassRecord() const override { return mRecord; }

private:
    const SoundClassRecord* mRecord;
};

class SndStandInController : public SFXCTL {
public:
    explicit SndStandInController(const SoundClassRecord* record) : mRecord(record) {}
    const SoundClassRecord* GetClassRecord() const override { return mRecord; }

private:
    const SoundClassRecord* mRecord;
};
