/*
 * Runs one in-game cinematic from request to release. PlayRaceNIS creates the activity, registers
 * cars and a start place, and calls Start, which ends at once, plays a camera-only scene or goes
 * into waiting. Service then moves waiting to loading to loaded as the crowd, streamer, scene,
 * cars and audio come up, while OnTask reads input and starts, updates and releases the scene;
 * both steer by mState. Release puts global settings back, and the destructor frees the scene and
 * cars and reports the end. InstallCinematicActivity connects script events to the running scene
 * and its cars.
 */
#include "anim/cinematics/NISActivity.h"

#include "ai/AIVehicleHumanServices.h"
#include "anim/cinematics/AnimScene.h"
#include "anim/cinematics/CarReplay.h"
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/SceneChooser.h"
#include "anim/cinematics/SceneMemory.h"
#include "anim/scene/CharacterClips.h"
#include "anim/scene/SceneCharacters.h"
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "camera/CameraDirector.h"
#include "camera/ICESystem.h"
#include "car/drawing/VehicleRenderConn.h"
#include "core/FastMem.h"
#include "core/Format.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "files/ResourceFile.h"
#include "game/events/EventSequencer.h"
#include "game/events/Events.h"
#include "game/flow/GameMode.h"
#include "game/flow/Pause.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameClock.h"
#include "game/main/MainLoop.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "input/ActionQueue.h"
#include "render/cars/CarPresentation.h"
#include "render/handoff/FrameHandOff.h"
#include "render/particles/EmitterSystem.h"
#include "render/post/VisualTreatment.h"
#include "render/world/Crowd.h"
#include "render/world/ViewOverlay.h"
#include "render/world/WorldModel.h"
#include "vehicle/behavior/INISCarControl.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/chassis/ChassisSpline.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackStreamer.h"
#include "world/streaming/WorldMarkers.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace NIS {

namespace {

NISServices gDefaultServices;
// Never null: InstallNISServices turns a null argument back into the default object, so Services
// can dereference it unchecked.
NISServices* gServices = &gDefaultServices;

// Compared by exact spelling and letter case in IsFirstIntroScene. A match sets mFirstIntro, which
// makes ReleaseCars reset the cars that are not the player's.
const char* const kFirstIntros[] = {"Intro03HDK1B",  "Intro03HDK1B2", "Intro03HDS2B", "Intro03HDS2B2",
                                    "Intro04HDK1A",  "Intro04HDK1A2", "Intro04HDS2A", "Intro04HDS2A2",
                                    "Intro03SD",     "Intro03SD2",    "Intro04SD",    "Intro04SD2",
                                    "IntroKing04HD", "IntroKing04SD"};

// One buffer shared by all calls of GetCarName; its six bytes hold "CAR", two digits and the
// terminator. A name returned from it changes with the next such call, so a caller that keeps it
// must copy it.
char gCarName[6] = "CAR99";

bool In(int t, std::initializer_list<int> set) {
    for (int v : set)
        if (v == t) return true;
    return false;
}

// Numbers start at 1, so the car at array place 0 is stored under the hash of "car1". Registration
// and lookup both go through this function and must agree on the numbering.
uint32_t CarKey(int number) {
    char name[32];
    FormatStringN(name, sizeof name, "car%d", number);
    return HashString32(name);
}

// Registers Construct under the class name's hash; PlayRaceNIS creates the activity by that same
// name.
Sim::ActivityFactory::Prototype sRegister(UCrc32("NISActivity"), &NISActivity::Construct);

} // namespace

bool NISServices::IsOnline() {
    return IsOnlineGame();
}

int NISServices::LocalPlayerCount() {
    return static_cast<int>(IPlayer::Count(PLAYER_LOCAL));
}

bool NISServices::IsPauseRequested() {
    return ::IsPauseRequested();
}

int NISServices::RacePlayMode() {
    const GRaceStatus* race = GRaceStatus::Get();
    // Without a race the mode is 0, which matches neither the 1 that makes PlayingUpdate skip nor
    // the 3 that lets SetUpSceneCars use career presets.
    return race != nullptr ? race->GetPlayMode() : 0;
}

IVehicle* NISServices::PlayerVehicle() {
    IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    ISimable* car = player != nullptr ? player->GetSimable() : nullptr;
    IVehicle* vehicle = nullptr;
    if (car != nullptr) car->QueryInterface(&vehicle);
    return vehicle;
}

void NISServices::ClearFreezeFrame() {
    render::Crowd::ClearFreezeFrameFlag();
}

namespace {
// Null at any step of the way, from car to simable to world ID, ends in null; a world ID of 0
// counts as having no render connection.
VehicleRenderConn* RenderConnOf(IVehicle* car) {
    const ISimable* simable = car != nullptr ? car->GetSimable() : nullptr;
    const uint32_t id = simable != nullptr ? simable->GetWorldID() : 0u;
    return id != 0 ? VehicleRenderConn::FindByWorldID(id) : nullptr;
}
} // namespace

bool NISServices::AreCarsRenderReady(IVehicle* const* cars, int count) {
    for (int i = 0; i < count; ++i) {
        const VehicleRenderConn* c = RenderConnOf(cars[i]);
        // Only a car that has a render connection and is not ready holds the cinematic back. A car
        // without a connection is passed over, and an empty list is ready.
        if (c != nullptr && !c->IsReady()) return false;
    }
    return true;
}

// Writes the matrix only when it returns true. The live form asks the connection for its render
// matrix; the other copies the body's stored matrix, which may be absent even when the connection
// itself has come up.
bool NISServices::CarRenderMatrix(IVehicle* car, Matrix4& out, bool live) {
    const VehicleRenderConn* c = RenderConnOf(car);
    if (c == nullptr || c->mState <= VehicleRenderConn::kStateRequested) return false;
    if (live) {
        c->GetRenderMatrix(out);
        return true;
    }
    const Matrix4* body = c->mBody.GetMatrix();
    if (body == nullptr) return false;
    out = *body;
    return true;
}

bool NISServices::IsStreamerIdle() {
    return TrackStreamer::Get().IsLoadingComplete();
}

// The game's real time, which the frame loop advances by each frame's real
// time: a run whose loop clock steps at a fixed rate plays its cinematics in
// the same frames on every machine.
uint32_t NISServices::NowMs() {
    // Four ticks make one millisecond: 4000 ticks give 1000, which PlayingUpdate scales by 0.001
    // to one second.
    return RealTimeTicks / 4u;
}

void InstallNISServices(NISServices* services) {
    gServices = services != nullptr ? services : &gDefaultServices;
}

NISServices& Services() {
    return *gServices;
}

// Asks for a race with parameters that is neither practice nor flagged, and for no AI opponents. A
// missing opponent manager counts as no opponents, while a missing race or missing parameters
// refuse the card.
bool IntroCardAllowed() {
    GRaceStatus* race = GRaceStatus::Get();
    GRaceParameters* parameters = race != nullptr ? race->GetRaceParameters() : nullptr;
    if (parameters == nullptr || parameters->IsPracticeMode() || parameters->IsFlag8CB01ABF()) return false;
    const GOpponentManager* opponents = GOpponentManager::Get();
    return opponents == nullptr || !opponents->AreAIOpponentsEnabled();
}

// The first race kind equal to 6 or 7 decides: the result is then whether the second 32-bit word
// of the layout is 0. Kinds 2, 7 with a second word of 0 give true, the same kinds with a word of
// 3 give false, and kinds without a 6 or 7 give false.
bool LoopsCharactersAtCountdown(uint32_t sceneKey) {
    const Attrib::Instance d(kIntroClass, sceneKey);
    const Attrib::Class* cls = Attrib::Database::Get().GetClass(kIntroClass);
    const uint8_t* layout = static_cast<const uint8_t*>(d.GetLayoutPointer());
    // The word is read from bytes 4 to 7, so a layout shorter than 8 bytes must be turned away
    // first.
    if (layout == nullptr || cls == nullptr || cls->GetLayoutSize() < 8) return false;
    int32_t second;
    std::memcpy(&second, layout + 4, 4);
    const Attrib::Attribute kinds = d.Get(kRaceKindsKey);
    const uint32_t elementSize = kinds.mNode != nullptr ? kinds.mNode->mDefinition->mElementSize : 0u;
    for (uint32_t i = 0, n = kinds.GetLength(); i < n; ++i) {
        const void* p = kinds.GetElementPointer(i);
        if (p == nullptr) break;
        int32_t v = 0;
        // The stored width of an element comes from the attribute's definition, so each width is
        // read in its own way. Two-byte values keep their sign, single bytes are taken as 0 to
        // 255, and the copies avoid relying on the data's alignment.
        if (elementSize >= 4)
            std::memcpy(&v, p, 4);
        else if (elementSize == 2) {
            int16_t h;
            std::memcpy(&h, p, 2);
            v = h;
        } else
            v = *static_cast<const uint8_t*>(p);
        if (v == 6 || v == 7) return second == 0;
    }
    return false;
}

bool IsFirstIntroScene(const char* name) {
    for (const char* n : kFirstIntros)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// ---- the moment scene ----------------------------------------------------------------------

CAnimMomentScene::CAnimMomentScene(uint32_t h, int t, const Matrix4& placement, const Matrix4& camera)
    : hash(h), take(t), scenePlacement(placement), cameraPlacement(camera) {
    // A negative take is looked up as take 0, though the member keeps the negative value. The
    // length found here is what PlayingUpdate runs the scene's time against.
    length = ICE::System::GetTakeDuration(0, hash, static_cast<uint32_t>(take < 0 ? 0 : take));
}

// ---- construction --------------------------------------------------------------------------

Sim::IActivity* NISActivity::Construct(Sim::Param param) {
    // The INIS constructor overwrites the process's single instance pointer, so a second cinematic
    // must be refused before it is built. PlayRaceNIS receives the null as a failure.
    if (INIS::Get() != nullptr) return nullptr;
    return new NISActivity(param);
}

NISActivity::NISActivity(const Sim::Param&)
    : Sim::Activity(3), INIS(), IVehicleCache(this),
      mActions(std::make_unique<ActionQueue>(kInputHandlerPort, 0, kInputHandlerName, false)) {
    // From here NISActivity::Current finds this object, as INIS::Get already does through the base
    // constructor. The destructor clears both.
    sCurrent = this;
    using Hermes::Handler;
    // The handlers hold a pointer to this object, so their ids are kept for the destructor to
    // unsubscribe them.
    mSubscriptions[0] = Handler::Subscribe(Handler::ForMember<NISActivity, &NISActivity::OnMovieFinished>(
                                               this, Hermes::MNotifyMovieFinished::kKind),
                                           Hermes::Ports::kGameplay);
    mSubscriptions[1] = Handler::Subscribe(Handler::ForMember<NISActivity, &NISActivity::OnExitMatchup>(
                                               this, Hermes::Kinds::kMNotifyExitMatchup),
                                           Hermes::Ports::kGameplay);
    mSubscriptions[2] = Handler::Subscribe(Handler::ForMember<NISActivity, &NISActivity::OnMatchupEntered>(
                                               this, Hermes::Kinds::kMNotifyMatchupEntered),
                                           Hermes::Ports::kGameplay);
    mSubscriptions[3] = Handler::Subscribe(
        Handler::ForMember<NISActivity, &NISActivity::OnHudLoaded>(this, Hermes::Kinds::kMNotifyHudLoaded),
        Hermes::Ports::kGameplay);
    mTask = AddTask(kNISTaskList, 1.0f);
    mStartTick = Sim::GetTickTime();
    // Taken at construction and not in Play, so Release has a true value to put back even when the
    // scene never plays.
    mSavedBloomScale = render::BloomScaleOverride;
}

NISActivity::~NISActivity() {
    // Start saves this word and Play may set it to 0. It comes back only here, so the cars keep
    // their cinematic presentation until the activity itself goes.
    if (mPresentationWordSaved) render::CarPresentationWord = mSavedPresentationWord;
    for (uint32_t id : mSubscriptions)
        Hermes::Unsubscribe(id);
    RemoveTask(mTask);
    // Must run before mCarsKept is cleared below, because ReleaseScene reads that flag to decide
    // whether the scene stays with the player.
    ReleaseScene();
    if (mAudioEnabled) Services().StopSceneAudio();
    ReleaseCars();
    delete mMoment;
    mMoment = nullptr;
    ESndGameState::Post(4, 0);
    if (mCarsKept) {
        mCarsKept = false; // the countdown reported the end already
    } else {
        Hermes::MNISComplete complete;
        complete.NISName = nullptr;
        complete.SceneType = mSceneType;
        complete.Post(Hermes::Ports::kGameplay);
    }
    // Cleared only if it still names this object, so that another activity's registration would
    // survive.
    if (sCurrent == this) sCurrent = nullptr;
    INIS::Unregister();
}

// ---- the start location --------------------------------------------------------------------

void NISActivity::SetStartLocation(const Vector3& p, float headingTurns) {
    mStartSim = p;
    mStartRender = SimToRenderAxes(p);
    mStartHeading = headingTurns;
    // Turns become 16-bit units: 0.25 gives 16384. Going through a signed integer first lets a
    // negative heading wrap round: -0.25 gives -16384, whose low 16 bits are 49152, or 0.75 turns.
    PublishNISStartLocation(mStartRender,
                            static_cast<Angle16>(static_cast<int32_t>(headingTurns * 65536.0f)));
}

// The counterpart of SetStartLocation, starting from render space: 16384 becomes 0.25 turns. Both
// setters write the simulation position, the render position and the heading together, and code
// elsewhere relies on the three agreeing.
void NISActivity::SetStartLocationAngle(const bVector3& r, Angle16 heading) {
    mStartRender = r;
    mStartSim = RenderToSimAxes(r.x, r.y, r.z);
    mStartHeading = float(heading) / 65536.0f;
    PublishNISStartLocation(r, heading);
}

// Answers with the eye position at the start of the take, when there is one, and with the start
// location otherwise. The pointer leads to a member that is worked out afresh on each call, so a
// held result changes with the next one.
const Vector3* NISActivity::GetScenePosition() {
    mSceneOrigin = mStartSim;
    bVector3 eye{};
    int32_t space = 0;
    if (mSceneHash != 0 && ICE::System::GetTakeStartEye(
                               0, mSceneHash, static_cast<uint32_t>(mTake < 0 ? 0 : mTake), eye, space)) {
        // An eye in space 1 is used directly as a render-space point; one in space 3 is relative
        // to the scene and goes through the placement matrix first. Other spaces leave the start
        // location as the answer.
        if (space == 1) {
            mSceneOrigin = RenderToSimAxes(eye.x, eye.y, eye.z);
        } else if (space == 3) {
            Matrix4 r, t;
            BuildSceneMatrices(r, t, true);
            Matrix4 placement;
            Matrix4MultiplyTo(r, t, placement);
            Vector3 e{eye.x, eye.y, eye.z}, out{};
            Vector3TransformPoint(e, placement, out);
            mSceneOrigin = RenderToSimAxes(out.x, out.y, out.z);
        }
    }
    return &mSceneOrigin;
}

// Null and an empty name both leave an empty string, which Start reads as no intro movie. It has
// to be set before Start, which tests it once.
void NISActivity::SetIntroMovie(const char* name) {
    mIntroMovie[0] = '\0';
    if (name != nullptr) FormatStringN(mIntroMovie, sizeof mIntroMovie, "%s", name);
}

// While this is empty, PlayingUpdate finishes the cinematic as soon as the scene ends.
void NISActivity::SetEndMovie(const char* name) {
    mEndMovie[0] = '\0';
    if (name != nullptr) FormatStringN(mEndMovie, sizeof mEndMovie, "%s", name);
}

// ---- the cars ------------------------------------------------------------------------------

void NISActivity::AddCar(uint32_t key, IVehicle* car, bool owned) {
    if (car == nullptr) return;
    // Only a car that could be attached is put under animation and taken over; the record below is
    // made in either case.
    if (SceneCars().AttachCar(*this, car)) {
        SceneCars().SetAnimationDriven(car, true);
        SceneCars().TakeOver(car);
    }
    IVehicle* player = Services().PlayerVehicle();
    // An earlier record under the same key is replaced. The owned mark makes ReleaseCars dismiss
    // the car, and whether it is the player's is settled now, not at release.
    mCars[key] = CarRecord{car, 0, owned, car == player};
}

void NISActivity::AddRaceCars(int sceneType, const char*) {
    if (sceneType == 13 || sceneType == 10) return;
    // The race's racers in slot order: the local ones (no opponent, or one
    // not driven elsewhere) of the player's group or above, but no ghost.
    GRaceStatus* race = GRaceStatus::Get();
    if (race != nullptr && race->GetRacerCount() > 0) {
        // Stays 0 when the player has no car or no racer entry, so the group test below then turns
        // away only groups under -1.
        int playerGroup = 0;
        IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
        ISimable* playerCar = player != nullptr ? player->GetSimable() : nullptr;
        if (GRacerInfo* mine =
                playerCar != nullptr ? race->GetRacerInfo(playerCar->GetInstanceHandle()) : nullptr)
            playerGroup = mine->group;
        int registered = 0;
        for (int i = 0; i < race->GetRacerCount(); ++i) {
            const GRacerInfo& r = race->Slot(i);
            ISimable* simable = ISimable::FindInstance(r.simable);
            if (simable == nullptr) continue;
            if (r.opponent != nullptr && r.opponent->Offers(GOpponent::kRemote)) continue;
            // One group below the player's still passes: with the player in group 3, groups 2 and
            // up are registered and group 1 is not.
            if (r.group < playerGroup - 1) continue;
            IVehicle* v = nullptr;
            if (!simable->QueryInterface(&v) || v == nullptr || v->GetDriverClass() == DRIVER_GHOST) continue;
            // Counts only the racers accepted, so skipped ones leave no gap in the numbers: the
            // first accepted racer is car1 whatever its slot.
            AddCar(CarKey(++registered), v, false);
        }
        // The global vehicle list is a fallback for when no racer was registered.
        if (registered > 0) return;
    }
    // Every vehicle of the global list but the ghosts, numbered by place.
    const unsigned n = IVehicle::Count(VEHICLE_ALL);
    for (unsigned i = 0; i < n; ++i) {
        IVehicle* v = IVehicle::Get(VEHICLE_ALL, i);
        if (v == nullptr || v->GetDriverClass() == DRIVER_GHOST) continue;
        // Here the number follows the place in the list, so a ghost leaves a gap: a car, a ghost
        // and a car become car1 and car3.
        AddCar(CarKey(static_cast<int>(i) + 1), v, false);
    }
}

void NISActivity::AddCars(IVehicle** cars, int count) {
    if (cars == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (cars[i] == nullptr) continue;
        // A key that is already registered only has its car pointer exchanged; its owned and
        // player marks stay as they were. An empty entry in the array leaves the record of its
        // number alone.
        const uint32_t key = CarKey(i + 1);
        auto it = mCars.find(key);
        if (it == mCars.end())
            AddCar(key, cars[i], false);
        else
            it->second.car = cars[i];
    }
    // A playing scene takes the whole array: an empty entry empties its
    // slot's car (measured as no car: no ride offset, no pitch correction).
    if (mScene == nullptr) return;
    for (int i = 0; i < count && i < kSceneCarSlots; ++i) {
        SceneCarSlot& s = SceneCarTable()[i];
        s.vehicle = cars[i];
        // Starts from the default measure for each slot, so a slot without a car never takes over
        // the figures of the slot before it.
        RideMeasure m;
        if (cars[i] != nullptr) SceneCars().Measure(cars[i], m);
        ComputeRideOffset(m, mSceneType == kHubSceneType, &s.rideOffset, &s.pitchCorrection);
    }
}

IVehicle* NISActivity::GetCar(uint32_t key) const {
    auto it = mCars.find(key);
    return it != mCars.end() ? it->second.car : nullptr;
}

// The first three indexes have fixed names, and numbering starts after them: index 3 gives CAR1.
const char* NISActivity::GetCarName(int i) const {
    if (i == 0) return "PLAYER";
    if (i == 1) return "RIVAL";
    if (i == 2) return "POLE";
    FormatStringN(gCarName, sizeof gCarName, "CAR%d", i - 2);
    return gCarName;
}

bool NISActivity::GetCarMatrix(int index, Matrix4& out, bool live) const {
    IVehicle* car = nullptr;
    if (index >= kNamedCarBase) {
        if (index >= kNamedCarBase + GetSceneCarCount()) return false;
        car = GetCar(CarKey(index - 2));
    } else {
        IVehicle* player = Services().PlayerVehicle();
        // Index 0 takes the player's car, index 1 the first car in the map that is not the
        // player's, and index 2 simply the first record. With only the player's car registered,
        // index 1 finds nothing and the call returns false.
        for (const auto& [key, r] : mCars) {
            (void)key;
            if ((index == 0 && r.car == player) || (index == 1 && r.car != player) || index == 2) {
                car = r.car;
                break;
            }
        }
    }
    if (car == nullptr) return false;
    return Services().CarRenderMatrix(car, out, live);
}

// Refuses the release of a vehicle as long as a record still points to it; ReleaseCars or
// OnDetached must drop the record first.
bool NISActivity::CanRelease(const IVehicle& vehicle, const IVehicleCache*) const {
    for (const auto& [key, r] : mCars) {
        (void)key;
        if (r.car == &vehicle) return false;
    }
    return true;
}

void NISActivity::OnAttached(IAttachable* other) {
    Sim::Activity::OnAttached(other);
    IVehicle* v = nullptr;
    // The owner is remembered because a car under destruction no longer answers the vehicle query;
    // OnDetached then finds it by this entry.
    if (other != nullptr && other->QueryInterface(&v) && v != nullptr) mCarObjects[v] = other->GetOwner();
}

void NISActivity::OnDetached(IAttachable* other) {
    Sim::Activity::OnDetached(other);
    if (other == nullptr) return;
    // A car that is being destroyed detaches once its vehicle face has gone:
    // it is known by its object, and the scene forgets it without asking it
    // anything more.
    IVehicle* v = nullptr;
    const bool alive = other->QueryInterface(&v) && v != nullptr;
    const IVehicle* car = v;
    // A live car is matched by its vehicle pointer, a dying one by its owner. The loop stops
    // straight after erasing, since the iterator is no longer valid.
    for (auto it = mCarObjects.begin(); it != mCarObjects.end(); ++it)
        if (it->first == v || (!alive && it->second == other->GetOwner())) {
            car = it->first;
            mCarObjects.erase(it);
            break;
        }
    // The detached object was neither a vehicle nor known as one, so no car record can belong to
    // it.
    if (car == nullptr) return;
    for (auto it = mCars.begin(); it != mCars.end(); ++it)
        if (it->second.car == car) {
            // Only a live vehicle may be called. For a dying one the pointer serves for comparison
            // alone, and ForgetSceneCar is told so by its second argument.
            if (alive) SceneCars().SetAnimationDriven(v, false);
            ForgetSceneCar(it->second.car, alive);
            mCars.erase(it);
            return;
        }
}

void NISActivity::ReleaseCars() {
    SceneCarServices& cars = SceneCars();
    for (auto& [key, r] : mCars) {
        (void)key;
        IVehicle* car = r.car;
        if (car == nullptr) continue;
        // Owned cars are those SetUpSceneCars had made for this scene. The race's own cars are not
        // dismissed, only handed back.
        if (r.owned) cars.Dismiss(car);
        cars.GiveBack(car);
        cars.SetGearOverride(car, 0);
        if (mFirstIntro && !r.isPlayer) cars.ResetAfterIntro(car);
        cars.ShowDriverPart(car);
        // Has to be tested before the flag is cleared two steps on. The car is set on the ground
        // where the animation left it, with its present position and direction.
        if (cars.IsAnimationDriven(car))
            cars.PlaceOnGround(car, cars.BodyPosition(car), cars.BodyForward(car));
        cars.SetAnimationDriven(car, false);
        r.car = nullptr;
    }
    mCars.clear();
}

// The cars the scene's description asks for beyond those registered
// already, made here (and owned) when its list entry says it makes its own
// cars or it has none. A hub scene has at least four cars: its slots past
// the listed cars, and those listed as a character's car, take a car of a
// career character picked at random (each character once).
void NISActivity::SetUpSceneCars() {
    const SceneEntry* entry = FindSceneEntry(mSceneHash);
    // A listed scene without the flag brings no cars of its own; an unlisted scene goes on as if
    // it had the flag.
    if (entry != nullptr && (entry->flags & kSceneMakesOwnCars) == 0) return;
    SceneCarServices& cars = SceneCars();
    SceneCarList list = cars.ReadSceneCars(mSceneKey);
    if (mSceneType == kHubSceneType) {
        std::vector<std::vector<std::string>> characters = cars.OpponentCharacters();
        const size_t listed = list.presets.size();
        // Only ever lengthens the list, and the new slots start as 0. With two cars listed and a
        // minimum of four, slots 2 and 3 are added.
        if (list.presets.size() < kHubSceneMinCars) list.presets.resize(kHubSceneMinCars, 0u);
        for (size_t j = list.scripted; j < list.presets.size(); ++j) {
            // A listed slot keeps its car unless it is marked as a character's; slots past the
            // listed ones are always filled. The scripted slots at the front are not visited.
            if (j < listed && list.presets[j] != kCharacterSceneCarKey) continue;
            if (characters.empty()) {
                // When the characters run out, the remaining slots are marked as empty and the
                // loop that makes the cars passes over them.
                list.presets[j] = kNoSceneCarKey;
                continue;
            }
            const auto pick = characters.begin() + RandomInt(static_cast<unsigned>(characters.size()));
            const std::vector<std::string>& names = *pick;
            const std::string name =
                names.empty() ? std::string() : names[RandomInt(static_cast<unsigned>(names.size()))];
            list.presets[j] = Attrib::StringToKey(name.c_str());
            // Erasing comes last because names refers into the picked entry. It also keeps a
            // character from being picked twice.
            characters.erase(pick);
        }
    }
    const bool career = Services().RacePlayMode() == 3;
    // Starts after the cars already registered: with two registered and four listed, only car3 and
    // car4 are made. The start is read once, so the cars added in the loop do not shift it.
    for (size_t j = mCars.size(); j < list.presets.size(); ++j) {
        const uint32_t key = list.presets[j];
        // Zero and the two marker keys name no car that could be made, so these slots stay without
        // one.
        if (key == 0 || key == kNoSceneCarKey || key == kCharacterSceneCarKey) continue;
        const char* careerPreset = career && j < list.careerPresets.size() && !list.careerPresets[j].empty()
                                       ? list.careerPresets[j].c_str()
                                       : nullptr;
        if (IVehicle* car = cars.MakeSceneCar(key, careerPreset, this)) AddCar(CarKey(int(j) + 1), car, true);
    }
}

// ---- start ---------------------------------------------------------------------------------

void NISActivity::MakeMomentScene() {
    Matrix4 r, t;
    BuildSceneMatrices(r, t, true);
    Matrix4 placement;
    Matrix4MultiplyTo(t, r, placement);
    // Drops the scene of an earlier call. The activity owns the new one until its destructor, and
    // GetCameraScene prefers it to an animated scene.
    delete mMoment;
    mMoment = new CAnimMomentScene(mSceneHash, mTake, placement, r);
}

// Leaves the activity in one of three states: finished, which OnTask releases at its next step;
// playing, for camera-only scenes, which need no loading; or waiting, from where Service goes on.
// The location and the intro movie must have been set before, since both are read here.
void NISActivity::Start(int t, const char* name, int take, int autoplay) {
    NISServices& svc = Services();
    // A starting cinematic lets the crowd move again and asks for it.
    render::Crowd::ClearFreezeFrameFlag();
    render::Crowd::RequestCrowd();
    // 1-4.
    FormatStringN(mName, sizeof mName, "%s", name != nullptr ? name : "");
    // Saved once only. A second Start on the same activity could otherwise store the 0 that Play
    // has put there and lose the real value.
    if (!mPresentationWordSaved) {
        mSavedPresentationWord = render::CarPresentationWord;
        mPresentationWordSaved = true;
    }
    if (In(t, {1, 2, 3, 9, 10, 13})) {
        svc.UpdateFrontEnd();
        // With a pause already requested the loading screen is not raised.
        if (!svc.IsPauseRequested()) ELoadingScreenOn::Post(2, 6);
    }
    if (In(t, {1, 2, 3, 10})) TheCarReplay().Stop();
    if (t == 12) ENISFlasherOn::Post(12);
    mFirstIntro = IsFirstIntroScene(mName);
    mSceneType = t;
    mStartTime = float(Sim::GetTickTime()) * Sim::kSecondsPerTimeTick;
    mSceneHash = StringHash(mName);
    mTake = take;
    mPostRaceFlowPending = false;
    ShowHud(false);
    // 5-7.
    CAnimPlayer::Get().ReleaseCurrentScene();
    char lower[32];
    // The lower-case copy makes the description key independent of the letter case in the request,
    // while the scene hash and the sequence key are taken from the name as written. The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    for (size_t i = 0; i < sizeof lower; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mName[i])));
    mSceneKey = HashString32(lower);
    // Online the scene cannot be skipped. Offline, the first Start of an activity allows a skip
    // only for type 14, and a later Start on the same activity allows it for the other types too.
    if (svc.IsOnline())
        mNoSkip = true;
    else if (mStarted)
        mNoSkip = false;
    else
        mNoSkip = t != 14;
    mStarted = true;
    mCrowdGroup = t == 1;
    // 8.
    if (((svc.IsOnline() || svc.LocalPlayerCount() > 1) && (t == 12 || t == 14)) || !IsKnownScene(mName)) {
        // Reached by an unknown scene, and by types 12 and 14 online or with more than one local
        // player. Nothing has been loaded, so OnTask only has to release the activity.
        mState = kNISFinished;
        return;
    }
    // 9. An intro's crowd stands in the default crowd group (no scene's
    // description names a group of its own).
    if (t == 1) {
        SceneryGroup::Enable(StringHash(kDefaultCrowdGroup), false); // refreshes the streamer's zones
        if (mCrowdGroup) render::Crowd::RebuildPlaces();
    }
    // 10. Scenes placed at their start marker.
    if (In(t, {2, 5, 13})) {
        int index = -1;
        float score = 0.0f;
        // Turns to 16-bit units by way of degrees: 0.25 turns become 90 degrees, 5898240 in the
        // scaled integer, and 16384 after the division by 360.
        const Angle16 heading = static_cast<Angle16>(int32_t(mStartHeading * 360.0f * 65536.0f) / 360);
        WorldMarker* marker = FindStartMarker(mSceneHash, mStartRender, &index, &score, heading);
        if (marker != nullptr) {
            bVector3 p{marker->position[0], marker->position[1], marker->position[2], 0.0f};
            // Arrest and hub scenes stand on the ground below their marker.
            float ground = 0.0f;
            // If no ground is found the marker's own height stays.
            if ((t == 2 || t == 13) && SceneGroundHeight(p, &ground)) p.z = ground;
            // From here on the marker, not the location the caller gave, is the start location, so
            // the scene is placed there.
            SetStartLocationAngle(p, static_cast<Angle16>(marker->Heading()));
            if (t == 5) {
                // A lower score is a better match. At the limit or above, the marker is too poor a
                // fit and the moment is dropped instead of playing in the wrong place.
                if (score >= kMomentFailScore) {
                    mState = kNISFinished;
                    return;
                }
                mState = kNISPlaying;
                MakeMomentScene();
                return;
            }
        }
    }
    // 11-12. Camera-only scenes.
    if (t == 12) {
        MakeMomentScene();
        mState = kNISPlaying;
        Hermes::MMiscSound sound;
        sound.SoundID = 2;
        sound.Send(Hermes::Ports::kSnd);
        if (mAudioEnabled) {
            svc.QueueSceneAudio(mSceneHash);
            // Set only when audio was queued. PlayingUpdate clears it half a second after
            // mStartTick, when it stops that audio and sends the music-flow message.
            mPostRaceFlowPending = true;
        }
        mStartTick = Sim::GetTickTime();
        // PlayingUpdate measures real time from this value, so it is set when playing begins.
        mLastUpdateMs = svc.NowMs();
        return;
    }
    if (t == 6) {
        MakeMomentScene();
        mState = kNISPlaying;
        // Takes back the ShowHud(false) above: this type plays with the HUD on screen.
        ShowHud(true);
        return;
    }
    if (t == 14) {
        TheCarReplay().EndRecording();
        TheCarReplay().MarkPlaying();
    }
    // 14.
    mAutoplay = autoplay != 0;
    TrackStreamer::Get().EnableZoneSwitching();
    CAnimPlayer& player = CAnimPlayer::Get();
    // A picture-in-picture scene still running is stopped and new ones are barred; Release allows
    // them again.
    if (player.pipHandle != 0) player.Stop(player.pipHandle, true);
    player.pipEnabled = false;
    mHasIntroMovie = mIntroMovie[0] != '\0';
    mShowMatchup = t == 1;
    mMatchupExited = false;
    SetUpSceneCars();
    if ((t == 2 || t == 3) && !mHasIntroMovie) {
        // The loading screen stays up until the first PlayingUpdate takes it down. With an intro
        // movie OnTask does this when it starts the movie.
        mLoadingScreenOffPending = true;
        ESndGameState::Post(10, 1);
    }
    mSequenceKey = HashString32(mName);
    mState = kNISWaiting;
}

// ---- loading -------------------------------------------------------------------------------

void NISActivity::OnOverlayLoaded(void* self) {
    // The load holds a plain pointer to the activity, so the activity must still exist when the
    // load reports back.
    auto* a = static_cast<NISActivity*>(self);
    a->mOverlayReady = true;
}

// Meant to be called again and again: a call moves the state on by one step at most, and returns
// without harm to the progress made when something is not ready yet.
void NISActivity::Service() {
    NISServices& svc = Services();
    if (mState == kNISWaiting && svc.IsStreamerIdle()) {
        // The scene loads once the crowd has come up (or cannot).
        render::Crowd::RequestCrowd();
        if (!render::Crowd::IsCrowdSettled()) return;
        // Asked for on each call until the frame is ready; only then does the scene load, so the
        // picture held on screen is there before loading starts.
        svc.RequestFreezeFrame();
        if (!svc.IsFreezeFrameReady()) return;
        if (mSceneHash == 0) {
            mState = kNISFinished;
            return;
        }
        // A scene that cannot be resolved takes the loading screen down and reports the failure,
        // so that whoever waits for the cinematic is not left waiting.
        if (!IsKnownSceneHash(mSceneHash)) {
            ELoadingScreenOff::Post(2);
            mState = kNISFinished;
            Hermes::MNISFailed failed;
            failed.SceneType = mSceneType;
            failed.Post(Hermes::Ports::kGameplay);
            return;
        }
        // When loading cannot begin, the state stays at waiting and the next call tries again. The
        // audio is queued only once, because success leaves this branch.
        if (LoadScene(mSceneHash, true)) {
            if (mAudioEnabled) {
                svc.QueueSceneAudio(mSceneHash);
                svc.StartRevManager(mName);
            }
            mState = kNISLoading;
        }
        return;
    }
    if (mState != kNISLoading && mState != kNISLoaded) return;
    // The overlay textures of the scenes that show them.
    bool overlayReady = true;
    if (In(mSceneType, {1, 2, 3, 10})) {
        if (mOverlay == nullptr && !mOverlayReady)
            // A damaged overlay bundle is named once; the scene plays
            // without its overlay textures.
            mOverlay = CreateResourceFile(kOverlayBundle, 3, 0, 0, 0);
        if (mOverlay != nullptr) {
            mOverlay->ReportFailureAs("the cinematic plays without its overlays");
            mOverlay->BeginLoading(OnOverlayLoaded, this);
        }
        // Without a file object there is nothing to wait for, so the overlay then counts as ready.
        overlayReady = mOverlayReady || mOverlay == nullptr;
    }
    const bool loaded = IsSceneLoaded(mSceneHash);
    const bool idle = svc.IsStreamerIdle();
    // The zero id lets the scene be created only once, even when the state returns to loading
    // after an intro movie. It is paused at once and stays so until Play.
    if (loaded && idle && overlayReady && mSceneId == 0) {
        CAnimPlayer& player = CAnimPlayer::Get();
        mSceneId = player.CreateAndPlay(mSceneHash, mTake);
        mScene = player.FindScene(mSceneId);
        if (mScene != nullptr) mScene->Pause();
    }
    std::vector<IVehicle*> cars;
    for (const auto& [key, r] : mCars) {
        (void)key;
        if (r.car != nullptr) cars.push_back(r.car);
    }
    // All conditions must hold in the same call. Audio counts only when enabled, and the scene
    // must have been created above, which already asked for the overlay.
    if (mState == kNISLoading && loaded &&
        svc.AreCarsRenderReady(cars.data(), static_cast<int>(cars.size())) && mScene != nullptr &&
        (!mAudioEnabled || svc.IsSceneAudioReady()) && idle) {
        SeatCharactersInCars(mScene->entities.data(), static_cast<int>(mScene->entities.size()));
        const float since = float(Sim::GetTickTime()) * Sim::kSecondsPerTimeTick - mStartTime;
        // A type 2 scene stays in loading until more than two seconds have passed since Start: at
        // 1.5 seconds it waits, at 2.1 it goes on. Other types move on at once.
        if (!(mSceneType == 2 && since <= 2.0f)) mState = kNISLoaded;
        if (mSceneType == 2 && mAudioEnabled) svc.ClearSpeech();
    }
}

CAnimScene* NISActivity::GetScene() const {
    if (!IsLoaded() || mSceneId == 0) return nullptr;
    // Looked up by id each time, so a scene the player has dropped comes back as null and not as a
    // stale pointer.
    return CAnimPlayer::Get().FindScene(mSceneId);
}

ICE::ICEScene* NISActivity::GetCameraScene() {
    if (mMoment != nullptr) return mMoment;
    return GetScene();
}

bool NISActivity::RequestPlay() {
    // A request that comes before loading is done returns false and is not remembered; the caller
    // has to ask again.
    if (IsLoaded() && !mAutoplay) mAutoplay = true;
    return IsLoaded();
}

// ---- the task ------------------------------------------------------------------------------

// The input handler: the queue follows the first local player's device and
// control mapping; its actions are drained every step, and the skip action
// skips a playing scene offline.
void NISActivity::RunInputHandler() {
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    if (const PlayerSettings* settings = player != nullptr ? player->GetSettings() : nullptr) {
        HumanDriverData& mapping = HumanDriverDataService::Get();
        mActions->SetDevice(player->GetControllerPort());
        mActions->SetConfig(mapping.GetControlConfigKey(*settings, 0, mapping.UsesDefaultControls(*player)),
                            kInputHandlerName);
    }
    if (!mActions->IsEnabled()) mActions->SetEnabled(true);
    while (!mActions->IsEmpty()) {
        const QueuedAction* action = mActions->GetAction();
        // The id is copied out first, because the action belongs to the queue and may not be read
        // after PopAction.
        const int32_t id = action != nullptr ? action->id : 0;
        mActions->PopAction();
        // Actions that arrive outside the playing state are taken off the queue and lost, so a key
        // pressed during loading does not skip the scene later. A successful Skip changes the
        // state, so further skip actions in the queue do nothing.
        if (id == kSkipAction && !Services().IsOnline() && mState == kNISPlaying) Skip();
    }
}

void NISActivity::OnTask(Sim::HSIMTASK task, float dt) {
    if (task != mTask) return;
    // Runs before the state is looked at, so a skip is released in this same step.
    RunInputHandler();
    switch (mState) {
    case kNISLoaded:
        // The else branch counts the steps spent loaded, and the start needs a count of at least
        // 31. A hold or missing autoplay lets the count grow without starting anything.
        if (mAutoplay && !mHold && mWaitCounter > 30) {
            // The stages come in the order intro movie, matchup, scene. Each ends by clearing its
            // own flag and leading back to the loaded state, so this test then picks the next one.
            if (mHasIntroMovie) {
                mLoadingScreenOffPending = true;
                ELoadingScreenOff::Post(2);
                EPlayRaceMovie::Post(mIntroMovie);
                mState = kNISIntroMovie;
            } else if (mShowMatchup) {
                mState = kNISMatchup;
                Hermes::MNotifyMatchupEntered entered;
                entered.Post(Hermes::PortKey(0x353D9A44u));
            } else {
                Play();
            }
        } else {
            ++mWaitCounter;
            // A step of zero length updates the scene without moving it forward.
            if (mScene != nullptr) mScene->Update(0.0f);
        }
        break;
    case kNISMatchup:
        if (mScene != nullptr) mScene->Update(0.0f);
        break;
    case kNISPlaying:
        PlayingUpdate(dt);
        break;
    case kNISFinished:
        FrameLoopFixedStep = false;
        Services().SetFrontEndMovieFlag(1);
        Release();
        break;
    default:
        break;
    }
}

void NISActivity::Play() {
    NISServices& svc = Services();
    Hermes::MNISLoaded loaded;
    loaded.Post(Hermes::Ports::kGameplay);
    ELoadingScreenOff::Post(10);
    // No rain while the scene plays, and the particles in their cinematic
    // mode until the release.
    render::SetRainAmount(-1.0f);
    render::EmitterSystem::BeginCinematicEffects();
    // A long frame may run more simulation steps while the scene plays.
    mSavedFrameStepLimit = float(GameClock::FrameStepLimit);
    // Tells Release that the limit was really changed; otherwise it would write back a value that
    // was never saved.
    mFrameStepLimitSaved = true;
    GameClock::FrameStepLimit = kCinematicFrameStepLimit;
    mElapsed = 0.0f;
    if (mSceneType == 1 && IntroCardAllowed()) ENISFlasherOn::Post(1);
    // Types 3 and 13 keep the presentation word they started with. For the others the destructor
    // restores it.
    if (mSceneType != 3 && mSceneType != 13) render::CarPresentationWord = 0;
    mState = kNISPlaying;
    int reason = 0;
    const char* reasonName = nullptr;
    if (In(mSceneType, {1, 10, 12})) {
        reason = 7;
        reasonName = "NIS Play Intro";
    } else if (mSceneType == 2) {
        reason = 10;
        reasonName = "NIS Play Arrest";
    }
    // Frees the engine of an earlier Play before its pointer is overwritten.
    if (mSequencer != nullptr) EventSequencer::DeleteEngine(mSequencer);
    mSequencer = EventSequencer::CreateEngine(this, mSequenceKey, Sim::GetTime());
    // The START event fires before the scene itself begins, so the sequence's opening events are
    // handled by a scene still at its first frame.
    StartSequence();
    if (mAudioEnabled) svc.OnCinematicStart(reason, reasonName);
    if (mScene != nullptr) mScene->Play();
    mLastUpdateMs = svc.NowMs();
    // The views switch to the scene's camera in this same frame.
    CameraAI::Update(0.0f);
    // The clock was read just above, so hardly any real time is counted: the sixtieth of a second
    // only sets the limit of the hitch rule. The call also takes down a pending loading screen. It
    // may finish the cinematic, so nothing that uses the activity should follow it.
    PlayingUpdate(1.0f / 60.0f);
}

// Releases at once, unlike Skip, which leaves the release to the next OnTask. Callers have to
// return straight afterwards.
void NISActivity::Finish() {
    mState = kNISFinished;
    Release();
}

void NISActivity::PlayingUpdate(float dt) {
    NISServices& svc = Services();
    // 1. The hitch rule: a real step far beyond the simulation's counts 0.
    const uint32_t now = svc.NowMs();
    // 16 milliseconds since the last update give 0.016 seconds.
    float real = float(now - mLastUpdateMs) * 0.001f;
    mLastUpdateMs = now;
    // A long stall leaves the scene where it was instead of making it jump ahead.
    if (real > dt + kHitchAllowance) real = 0.0f;
    const float scale = Sim::GetTimeScale();
    // Slow motion slows the scene too: 0.016 seconds at a scale of 0.5 count as 0.008. A scale of
    // zero or below counts as 1, so the scene keeps running.
    float used = real * (scale > 0.0f ? scale : 1.0f);
    // The clock reading above has moved on all the same, so the time spent on hold is not made up
    // when the hold ends.
    if (mHold) used = 0.0f;
    mElapsed += used;
    // 2.
    if (mLoadingScreenOffPending) {
        mLoadingScreenOffPending = false;
        ELoadingScreenOff::Post(6);
    }
    // 3.
    if (mSceneType == 12 && mPostRaceFlowPending &&
        float(Sim::GetTickTime() - mStartTick) / float(Sim::kTimeTicksPerSecond) >= 0.5f && mAudioEnabled) {
        // Happens once, since the pending flag is cleared with it. The half second is measured in
        // simulation ticks, not in the real time used for the scene.
        svc.StopSceneAudio();
        mPostRaceFlowPending = false;
        Hermes::MNotifyMusicFlow flow;
        flow.Part = 0x7FFF;
        flow.Send(Hermes::Ports::kPostRaceFlow);
    }
    // 4. A camera-only scene runs for its take's length.
    if (mMoment != nullptr) {
        // The last step may carry the time past the length; the end is then noticed on the
        // following update.
        if (mMoment->time < mMoment->length) {
            mMoment->time += used;
        } else {
            if (mSceneType == 12) {
                Hermes::MFreezeCamera freeze;
                freeze.IsFrozen = 1;
                freeze.Post(Hermes::Ports::kCameraMessagePort);
            }
            Finish();
            return;
        }
    } else {
        // 5.
        CAnimScene* s = GetScene();
        // A scene that is missing is treated like one that has ended, so the cinematic cannot hang
        // without a scene.
        if (s != nullptr && !s->HasEnded()) {
            if (s->IsPaused())
                s->AdvanceCars(0.0f);
            else
                s->Update(used);
        } else {
            if (mEndMovie[0] != '\0') {
                EPlayRaceMovie::Post(mEndMovie);
                // OnTask does nothing in this state; OnMovieFinished ends the cinematic once the
                // movie is over.
                mState = kNISEndMovie;
            } else {
                Finish();
                return;
            }
        }
    }
    // 6.
    if (svc.RacePlayMode() == 1) Skip();
}

bool NISActivity::Skip() {
    // During the matchup a skip is refused even where the scene would allow one.
    if (mNoSkip || mState == kNISMatchup) return false;
    // The next OnTask sees this state and releases the activity.
    mState = kNISFinished;
    if (mAudioEnabled) {
        Services().StopSceneAudio();
        Services().ClearSpeech();
    }
    if (CAnimScene* s = GetScene()) {
        // StartCountdown reads this and leaves the cars alone instead of stopping them.
        mSkipDone = true;
        // Fired before the jump to the end, so the sequence gets this event although the scene did
        // not play up to it.
        FireSequenceEvent(EventSequencer::KeywordKey("FlagGirlStart"));
        if (mCarsKept)
            s->Finish();
        else
            s->SeekToEnd();
    }
    return true;
}

void NISActivity::StartCountdown(bool) {
    ELoadingScreenOff::Post(2);
    Hermes::MNISFlagGirlStart start;
    start.Post(Hermes::Ports::kGameplay);
    mState = kNISFinished;
    CAnimScene* s = GetScene();
    if (s != nullptr && s->HasActiveCharacter()) {
        // Hands the scene over to the player: ReleaseScene then neither stops nor unloads it, and
        // the destructor sends no completion message. The next Start lets it go through
        // ReleaseCurrentScene.
        mCarsKept = true;
        CAnimPlayer& player = CAnimPlayer::Get();
        player.SetCurrentScene(s);
        // A drag intro whose description has no practice selector keeps its
        // start-line characters looping clip 1 until the racer is ready.
        if (LoopsCharactersAtCountdown(mSceneKey)) player.LoopCurrentSceneCharacters();
        if (!mSkipDone) s->StopCars();
    }
}

void NISActivity::StartSequence() {
    if (mSequencer == nullptr) return;
    const float now = Sim::GetTime();
    // Brings the engine up to the present first, so START is fired at the time the engine already
    // stands at.
    mSequencer->Update(now);
    mSequencer->Fire(EventSequencer::KeywordKey("START"), now);
}

void NISActivity::FireSequenceEvent(uint32_t key) {
    // Events that come before Play has made the engine, or after ReleaseScene has deleted it, are
    // dropped.
    if (mSequencer != nullptr) mSequencer->Fire(key, Sim::GetTime());
}

void NISActivity::StopSequence() {
    if (mSequencer != nullptr) {
        mSequencer->Stop();
        mSequencer->Update(Sim::GetTime());
    }
    // The cars go on under remote control.
    SceneCarServices& cars = SceneCars();
    for (auto& [key, r] : mCars) {
        (void)key;
        if (r.car == nullptr) continue;
        cars.SetAnimationDriven(r.car, true);
        cars.PutUnderRemoteControl(r.car);
    }
}

void NISActivity::ReleaseScene() {
    if (mSequencer != nullptr) EventSequencer::DeleteEngine(mSequencer);
    mSequencer = nullptr;
    if (mOverlay != nullptr) UnloadResourceFile(mOverlay);
    mOverlay = nullptr;
    mOverlayReady = false;
    // A kept scene still shows its characters through the countdown, so it must stay loaded. Both
    // branches forget the id and pointer below, and a second call finds nothing left to free.
    if (!mCarsKept && mSceneId != 0) {
        CAnimPlayer::Get().Stop(mSceneId, true);
        UnloadScene(mSceneHash);
    }
    mSceneId = 0;
    mScene = nullptr;
}

void NISActivity::Release() {
    // Finish and the finished state in OnTask can both lead here, and the steps below must run
    // only once.
    if (mReleased) return;
    mReleased = true;
    NISServices& svc = Services();
    // A message the flashers would have taken is delivered now; the
    // subtitles go with the scene.
    if (!svc.IsFrontEndPackageLoaded(kFlashersPackage)) svc.ServiceFrontEndMessages(1);
    if (svc.IsFrontEndPackageLoaded(kSubtitlerPackage)) svc.UnloadFrontEndPackage(kSubtitlerPackage);
    svc.ClearFreezeFrame();
    CAnimPlayer::Get().pipEnabled = true;
    // Ends the suppression that Play set with -1.
    render::SetRainAmount(0.0f);
    if (mLoadingScreenOffPending) {
        mLoadingScreenOffPending = false;
        svc.ServiceFrontEndMessages(1);
    }
    // The frame-step limit goes back to what it was before the scene played
    // (a scene that never played changed nothing).
    if (mFrameStepLimitSaved) GameClock::FrameStepLimit = static_cast<uint32_t>(mSavedFrameStepLimit);
    mFrameStepLimitSaved = false;
    render::EmitterSystem::EndCinematicEffects(); // when the particles are in their cinematic mode
    svc.StopRevManager();
    render::BloomScaleOverride = mSavedBloomScale;
    // Must come before the base class's Release: it still needs the scene, and it sets the flag
    // the destructor goes by.
    if (mSceneType == 1) StartCountdown(false);
    if (In(mSceneType, {3, 13, 15, 16})) ELoadingScreenOn::Post(2, 0);
    // Last, because the steps above still use the activity's members.
    Sim::Activity::Release();
}

// ---- messages ------------------------------------------------------------------------------

void NISActivity::OnMovieFinished(const Hermes::Message&) {
    if (mState == kNISIntroMovie) {
        mHasIntroMovie = false;
        // Going back to loading makes Service check once more that all is ready. The scene already
        // has its id, so it is not created again, and OnTask goes on to the matchup or the scene.
        mState = kNISLoading;
        return;
    }
    if (mState == kNISEndMovie) ELoadingScreenOn::Post(6, 0);
    Finish();
}

void NISActivity::OnExitMatchup(const Hermes::Message&) {
    if (mState != kNISMatchup) return;
    // The matchup does not end here. The HUD is refreshed first, and OnHudLoaded leaves the state
    // when it has come up.
    mMatchupExited = true;
    ERefreshHud::Post();
}

void NISActivity::OnMatchupEntered(const Hermes::Message&) {
    EEnterPreRaceMatchup::Post();
}

void NISActivity::OnHudLoaded(const Hermes::Message&) {
    if (mState != kNISMatchup) return;
    mShowMatchup = false;
    mMatchupExited = false;
    // The matchup's screen may still be drawing from what the scene shows.
    render::WaitForRenderThreadIdle();
    mState = kNISLoaded;
    // Just over the limit of 30 that OnTask tests, so the scene starts at the next step without
    // waiting again.
    mWaitCounter = 31;
}

// ---- the play-cinematic event --------------------------------------------------------------

bool PlayRaceNIS(const char* scene, int sceneType, int take, const char* introMovie, const char* endMovie) {
    // Null when another cinematic is running. Otherwise the result is true even if Start gives the
    // scene up at once; the end is then reported by the destructor's message.
    Sim::IActivity* a = Sim::Activity::Create(UCrc32("NISActivity"), Sim::Param());
    if (a == nullptr) return false;
    auto* activity = static_cast<NISActivity*>(a);
    // These types start without the race's cars.
    if (!In(sceneType, {5, 11, 12, 14})) activity->AddRaceCars(sceneType, scene);
    activity->SetIntroMovie(introMovie);
    activity->SetEndMovie(endMovie);
    Vector3 at{0, 0, 0};
    float heading = 0.0f;
    if (Services().PlayerCar(&at, &heading))
        activity->SetStartLocation(at, heading);
    else
        activity->SetStartLocation(Vector3{0, 0, 0}, 0.0f);
    // The last argument is autoplay: the scene begins by itself once loaded, without a
    // RequestPlay.
    activity->Start(sceneType, scene, take, 1);
    return true;
}

namespace {

// A handle that no longer finds an object gives null, and so does an object that is not a vehicle.
IVehicle* VehicleOf(HSIMABLE handle) {
    ISimable* s = ISimable::FindInstance(handle);
    IVehicle* v = nullptr;
    if (s != nullptr) s->QueryInterface(&v);
    return v;
}

// Null for a car without cinematic control. The event actions below test for it, so an event for a
// car that is gone has no effect.
INISCarControl* CarControlOf(HSIMABLE handle) {
    IVehicle* v = VehicleOf(handle);
    INISCarControl* c = nullptr;
    if (v != nullptr) v->QueryInterface(&c);
    return c;
}

CAnimScene* CurrentCinematicScene() {
    NISActivity* a = NISActivity::Current();
    return a != nullptr ? a->GetScene() : nullptr;
}

} // namespace

// The actions capture nothing and look up the scene or the car when the event arrives, so they can
// be installed once and serve each cinematic in turn.
void InstallCinematicActivity() {
    // The scene events of a playing cinematic's sequence.
    ENISReleaseCarControl::SetAction([](ENISReleaseCarControl& e) {
        if (CAnimScene* s = CurrentCinematicScene()) s->ReleaseCarControl(VehicleOf(e.mVehicle));
    });
    ENISReattach::SetAction([](ENISReattach& e) {
        if (CAnimScene* s = CurrentCinematicScene()) s->ReattachCar(VehicleOf(e.mVehicle));
    });
    ENISCopCarDoors::SetAction(
        [](ENISCopCarDoors& e) { StartNISRamp(e.mDoor, e.mFrom, e.mDuration, e.mTo); });
    ENISAeroDynamics::SetAction([](ENISAeroDynamics& e) { ChassisSpline::SetCinematicAero(e.mValue); });
    // The events that drive one car's cinematic control.
    ENISBurnout::SetAction([](ENISBurnout& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle)) c->SetBurnout(e.mSpin);
    });
    ENISBrakelock::SetAction([](ENISBrakelock& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle)) c->SetBrakeLock(e.mFront, e.mRear);
    });
    ENISConstraint::SetAction([](ENISConstraint& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle)) c->SetMaxTilt(e.mMaxTilt);
    });
    ENISSteering::SetAction([](ENISSteering& e) {
        // The event gives degrees and the control takes turns: 90 degrees become 0.25.
        if (INISCarControl* c = CarControlOf(e.mVehicle))
            c->SetSteering(e.mDegrees * (1.0f / 360.0f), e.mWeight);
    });
    ENISCarFullyAnimated::SetAction([](ENISCarFullyAnimated& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle)) c->SetAnimationMode(e.mMode);
    });
    ENISCarPitch::SetAction([](ENISCarPitch& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle)) c->StartPitch(e.mHeight, e.mDuration);
    });
    ENISCarRoll::SetAction([](ENISCarRoll& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle)) c->StartRoll(e.mHeight, e.mDuration);
    });
    ENISCarShake::SetAction([](ENISCarShake& e) {
        if (INISCarControl* c = CarControlOf(e.mVehicle))
            c->StartShake(e.mHeight, e.mPeriod, e.mRamp, e.mDuration);
    });
    // The scene's performance-capture entity: its frame, a blend from a
    // frame over a time in seconds, and a pause on a frame.
    ENISUCapSelect::SetAction([](ENISUCapSelect& e) { UCapSetFrame(e.mA); });
    ENISUCapBlend::SetAction([](ENISUCapBlend& e) { UCapStartBlend(e.mA, e.mC); });
    ENISUCapPause::SetAction([](ENISUCapPause& e) { UCapPause(e.mA); });
    ENISHideCharacter::SetAction([](ENISHideCharacter& e) {
        CAnimScene* s = CurrentCinematicScene();
        IAnimEntity* c = s != nullptr && e.mModel != nullptr ? s->FindCharacterByModel(e.mModel) : nullptr;
        // The flag is turned round: a nonzero mHide makes the model invisible, zero shows it
        // again.
        if (c != nullptr && c->GetWorldModel() != nullptr) c->GetWorldModel()->SetVisible(e.mHide ? 0 : 1);
    });
    EPlayRaceNIS::SetAction([](EPlayRaceNIS& e) {
        if (!PlayRaceNIS(e.mScene, e.mCategory, e.mIndex, e.mText1, e.mText2)) {
            // With no activity made, no destructor will report the end, so the completion is
            // posted here and whoever waits for it can go on.
            Hermes::MNISComplete complete;
            complete.SceneType = e.mCategory;
            complete.Post(Hermes::Ports::kGameplay);
        }
    });
}

} // namespace NIS
