#pragma once
// What the damage rigs ask of the libraries above them, one typed interface
// per owner, and how the program makes them. Until the program installs the
// owners' objects the null forms answer: the car damage detail option reads
// 0 (every car gets the reduced rig), no car slot has an attachment point,
// no configuration holds a fitted part, no car type has a name, no in-game
// cinematic plays and no snapshot store is told of an image's arrival.
//
// InstallDamageRig is the program's one call: it installs the render
// options' and the car library's sides and makes the two damage pools at
// start-up ("DamageVBPool", 16 MiB, for the deformed meshes' vertex buffers
// and "DamagePool", 7 MiB, for the rigs and their images), each block taken
// from the main pool.
#include "core/Service.h"

#include <cstdint>

class FEBlueprint;
class IAttachmentSystem;
class ISimable;
namespace UCOM {
class Object;
}

namespace Physics {

// The render options.
class IDamageDetail {
public:
    virtual ~IDamageDetail() = default;
    // The car damage detail option; 0 selects the reduced rig.
    virtual int32_t GetCarDamageDetail() = 0;
};
class NoDamageDetail final : public IDamageDetail {
public:
    int32_t GetCarDamageDetail() override { return 0; }
};
using DamageDetailService = Service<IDamageDetail, NoDamageDetail>;

// The car library: the attachment points of the car's part slots (their
// names key the rig's model entries) and the parts a car configuration has
// fitted.
class IDamageCarData {
public:
    virtual ~IDamageCarData() = default;
    // The attachment point of a car part slot; -1 when it has none.
    virtual int GetCarSlotAttachPoint(int carSlot) = 0;
    // The name of attachment point 0 to 112; null outside.
    virtual const char* GetAttachPointName(int point) = 0;
    // Whether the configuration holds a fitted part in the slot.
    virtual bool HasFittedPart(const FEBlueprint& configuration, int slot, uint32_t carType) = 0;
    // The name of a car type (its damage image's file name); null when
    // unknown.
    virtual const char* GetCarTypeName(uint32_t carType) = 0;
};
class NoDamageCarData final : public IDamageCarData {
public:
    int GetCarSlotAttachPoint(int) override { return -1; }
    const char* GetAttachPointName(int) override { return nullptr; }
    bool HasFittedPart(const FEBlueprint&, int, uint32_t) override { return false; }
    const char* GetCarTypeName(uint32_t) override { return nullptr; }
};
using DamageCarDataService = Service<IDamageCarData, NoDamageCarData>;

// The gameplay snapshot store: a restore or store of a car's damage state
// asked for before its rig had loaded is asked for again when the image
// arrives.
class IDamageSnapshots {
public:
    virtual ~IDamageSnapshots() = default;
    virtual void RestoreAgain(ISimable& vehicle) = 0;
    virtual void StoreAgain(ISimable& vehicle) = 0;
};
class NoDamageSnapshots final : public IDamageSnapshots {
public:
    void RestoreAgain(ISimable&) override {}
    void StoreAgain(ISimable&) override {}
};
using DamageSnapshotsService = Service<IDamageSnapshots, NoDamageSnapshots>;

// The in-game cinematics: a cop car's roll-over check waits while one plays.
class IDamageWorld {
public:
    virtual ~IDamageWorld() = default;
    virtual bool IsCinematicRunning() = 0;
};
class NoDamageWorld final : public IDamageWorld {
public:
    bool IsCinematicRunning() override { return false; }
};
using DamageWorldService = Service<IDamageWorld, NoDamageWorld>;

// The damage pools' sizes and their numbers (-1 until they are made).
constexpr int kDamageVBPoolSize = 0x1000000;
constexpr int kDamagePoolSize = 0x700000;
int GetDamagePool();
int GetDamageVBPool();
// Makes both pools once, each over a block of the main pool; true when both
// exist.
bool CreateDamagePools();

// The rig of a vehicle being made, for its interface list: the full rig when
// the car damage detail option is non-zero, the reduced one otherwise; its
// image is asked for at once.
IAttachmentSystem* CreateAttachmentSystem(UCOM::Object* owner);

// Where a refused damage image is reported (the program shows it to the
// player; until set, nothing is shown beyond the console line).
using DamageProblemReport = void (*)(const char* message);
void SetDamageProblemReport(DamageProblemReport report);
void ReportDamageProblem(const char* message);

// The program's install call (null leaves that side's null form).
void InstallDamageRig(IDamageDetail* detail, IDamageCarData* carData);

} // namespace Physics
