/*
 * Lets a cinematic's characters sit in the race's cars and keep clear of moving ones. FindCar
 * turns a car number into two untyped pointers, a render connection and a vehicle, which later
 * calls hand back and which are checked against the live lists before use. SetOccupants wraps each
 * character in a SeatedCharacter, through which the seat's matrix reaches the character.
 * CinematicRacingCarBoxes works apart from the seats, reading the racers' drawn bodies.
 */
#include "game/program/CinematicSeats.h"

#include "ai/IInput.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/INIS.h"
#include "anim/scene/SceneCharacters.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "game/sim/Simable.h"
#include "render/resources/Models.h"
#include "render/world/WorldModel.h"
#include "vehicle/behavior/IVehicle.h"

#include <memory>
#include <new>
#include <vector>

namespace {

uint32_t WorldIdOf(const IVehicle& car) {
    // A car without a simable gets id 0, and the lookups by world id then run with that.
    const ISimable* simable = car.GetSimable();
    return simable != nullptr ? simable->GetWorldID() : 0;
}

// A connection or a vehicle a character still holds may have gone since it
// was seated: only live ones are touched.
bool IsLiveConnection(const void* connection) {
    // Only addresses are compared; the pointer passed in is not followed, so it may belong to a
    // connection already gone.
    for (VehicleRenderConn* c : VehicleRenderConn::List)
        if (c == connection) return true;
    return false;
}

bool IsLiveVehicle(const void* racer) {
    // The comparison holds because FindCar stored an IVehicle pointer. A pointer to another
    // interface of the same object could have a different address and would not match.
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_ALL); ++i)
        if (IVehicle::Get(VEHICLE_ALL, i) == racer) return true;
    return false;
}

// The car's seat as a character takes it: the seat's world matrix becomes
// the character's seat offset. Its model is one of the world models and is
// drawn with them.
class SeatedCharacter final : public CarDriverCharacter {
public:
    explicit SeatedCharacter(CBasicCharacterAnimEntity* character) : character(character) {}
    void SetWorldMatrix(const Matrix4& matrix) override { character->SetSeatOffset(matrix); }
    void Draw(const render::eView&) override {}
    // Not owned: the seat only points at the character.
    CBasicCharacterAnimEntity* character;
};

class CarSeats final : public CharacterSeats {
public:
    bool FindCar(int number, void** connection, void** racer) override {
        INIS* nis = INIS::Get();
        if (nis == nullptr) return false;
        char name[16];
        // Number 2 asks for the actor "car2". The buffer fits any int: the longest name,
        // "car-2147483648", takes 15 bytes with its terminator.
        FormatStringN(name, sizeof name, "car%d", number);
        IVehicle* car = nis->GetCar(HashString32(name));
        if (car == nullptr) return false;
        VehicleRenderConn* c = VehicleRenderConn::FindByWorldID(WorldIdOf(*car));
        // A connection that is not ready counts as no car, and both outputs stay unwritten on
        // every false return.
        if (c == nullptr || !c->IsReady()) return false;
        *connection = c;
        *racer = car;
        return true;
    }

    CBasicCharacterAnimEntity* Driver(void* connection) override {
        if (!IsLiveConnection(connection)) return nullptr;
        // Only a seat of ours names a character.
        const CarDriverCharacter* seat = static_cast<VehicleRenderConn*>(connection)->GetDriverCharacter();
        // Matching by address first avoids casting a driver that some other code put in the car.
        // An empty seat matches nothing either, since no entry in the list is null.
        for (const auto& s : seats)
            if (s.get() == seat) return s->character;
        return nullptr;
    }

    void SetOccupants(void* connection, CBasicCharacterAnimEntity* driver,
                      CBasicCharacterAnimEntity* passenger) override {
        if (!IsLiveConnection(connection)) return;
        // Both seats are set in one call, so the caller names both occupants each time; a null
        // character is passed on as a null seat.
        static_cast<VehicleRenderConn*>(connection)->SetDriverCharacters(SeatOf(driver), SeatOf(passenger));
    }

    IInput* RacerInput(void* racer) override {
        if (!IsLiveVehicle(racer)) return nullptr;
        IInput* input = nullptr;
        // The cast must name IVehicle, the type FindCar stored, because a void pointer carries no
        // adjustment between interfaces.
        static_cast<IVehicle*>(racer)->QueryInterface(&input);
        return input;
    }

private:
    // One seat object per character, kept while the program runs (a
    // character's address may come back for a later scene's character).
    SeatedCharacter* SeatOf(CBasicCharacterAnimEntity* character) {
        // Null must leave here, or a seat would be made whose SetWorldMatrix follows a null
        // character.
        if (character == nullptr) return nullptr;
        for (const auto& s : seats)
            if (s->character == character) return s.get();
        seats.push_back(std::make_unique<SeatedCharacter>(character));
        return seats.back().get();
    }
    // Held by pointer because cars keep the seats' raw addresses: growing the vector moves the
    // unique_ptrs, not the seats.
    std::vector<std::unique_ptr<SeatedCharacter>> seats;
};

} // namespace

int CinematicRacingCarBoxes(NIS::HeldVehicleBox* out, int capacity) {
    int n = 0;
    for (unsigned i = 0; i < IVehicle::Count(VEHICLE_RACERS) && n < capacity; ++i) {
        const IVehicle* car = IVehicle::Get(VEHICLE_RACERS, i);
        // Skipped cars take no slot, so the boxes are packed: with four racers and only the second
        // held stopped, out[0] to out[2] are filled and 3 is returned, given room and drawn
        // bodies.
        if (car == nullptr || car->IsHeldStopped()) continue;
        const uint32_t worldId = WorldIdOf(*car);
        VehicleRenderConn* c = VehicleRenderConn::FindByWorldID(worldId);
        const Matrix4* drawn = c != nullptr ? c->mBody.GetMatrix() : nullptr;
        render::eModel* body = GetVehiclePartModel(worldId, 8);
        if (drawn == nullptr || body == nullptr) continue;
        float min[3], max[3];
        if (body->GetBoundingBox(min, max) == 0) continue;
        NIS::HeldVehicleBox& b = out[n++];
        // The origin is the translation row of the drawn matrix. The corners are copied as the
        // model gives them, neither turned nor moved by that matrix.
        b.origin = Vector3{drawn->m[3][0], drawn->m[3][1], drawn->m[3][2]};
        b.boxMin = Vector3{min[0], min[1], min[2]};
        b.boxMax = Vector3{max[0], max[1], max[2]};
    }
    return n;
}

void InstallCinematicSeats() {
    // Static because the installed service keeps being used through this pointer after the
    // function returns.
    static CarSeats seats;
    InstallCharacterSeats(&seats);
    NIS::InstallHeldVehicleBoxes(CinematicRacingCarBoxes);
    render::SceneShadowsService::Install(&NIS::NISSceneShadows());
}
