/*
 * Keeps pools of sound states, one pool per manager, and lends each state to a car, collision,
 * drive-by or other source while that source needs sound. A manager's Start creates the states,
 * and Init fills each one with object nodes and the controllers those nodes depend on.
 * GetFreeState then picks a state, Attach binds it to its source, and Detach returns it to the
 * pool with its nodes kept for reuse. In each frame Update runs controllers before objects, and
 * PostUpdate passes on to the objects' Process. Lists are singly walked chains that own their
 * members, so Shutdown must detach and delete the states.
 */
#include "audio/game/StateManagers.h"

#include "audio/game/AudioEvents.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/car/SoundRacer.h"
#include "core/Console.h"
#include "game/sim/Player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- Class records of the states -------------------------------------------------

namespace {

// Factory stored in the class records. The class name goes to the placement form of operator new,
// and the int argument is ignored because a state needs no creation parameter.
template <class State> AudioMemBase* CreateStateOf(int) {
    return new (State::kClassRecord.mClassName) State();
}

} // namespace

// Root of the state hierarchy: its parent pointer is null, while the records below link back to it
// directly or through QZXCar. DerivesFrom checks on these records guard the downcasts further
// down.
const SoundClassRecord CSTATE_Base::kClassRecord = {MakeStateClassId(0, 0), "CSTATE_Base", nullptr,
                                                    CreateStateOf<CSTATE_Base>};
const SoundClassRecord CSTATE_Main::kClassRecord = {MakeStateClassId(kMgrMain, 0), "CSTATE_Main",
                                                    &CSTATE_Base::kClassRecord, CreateStateOf<CSTATE_Main>};
const SoundClassRecord CSTATE_Music::kClassRecord = {MakeStateClassId(kMgrMusic, 0, 1), "CSTATE_Music",
                                                     &CSTATE_Base::kClassRecord, CreateStateOf<CSTATE_Music>};
const SoundClassRecord CSTATE_Collision::kClassRecord = {MakeStateClassId(kMgrCollision, 0),
                                                         "CSTATE_Collision", &CSTATE_Base::kClassRecord,
                                                         CreateStateOf<CSTATE_Collision>};
const SoundClassRecord CSTATE_DriveBy::kClassRecord = {MakeStateClassId(kMgrDriveBy, 0), "CSTATE_DriveBy",
                                                       &CSTATE_Base::kClassRecord,
                                                       CreateStateOf<CSTATE_DriveBy>};
const SoundClassRecord CSTATE_WorldObject::kClassRecord = {MakeStateClassId(kMgrEnviro, 0),
                                                           "CSTATE_WorldObject", &CSTATE_Base::kClassRecord,
                                                           CreateStateOf<CSTATE_WorldObject>};
const SoundClassRecord QZXCar::kClassRecord = {MakeStateClassId(kMgrPlayerCar, 0), "QZXCar",
                                               &CSTATE_Base::kClassRecord, CreateStateOf<QZXCar>};
// Built with the same class id as its parent QZXCar, so the id alone cannot tell the two apart;
// the name, parent and factory can.
const SoundClassRecord QZXTunerCar::kClassRecord = {MakeStateClassId(kMgrPlayerCar, 0), "QZXTunerCar",
                                                    &QZXCar::kClassRecord, CreateStateOf<QZXTunerCar>};
const SoundClassRecord QZXAITunerCar::kClassRecord = {MakeStateClassId(kMgrAICar, 0), "QZXAITunerCar",
                                                      &QZXCar::kClassRecord, CreateStateOf<QZXAITunerCar>};

namespace {

// Clears the whole input block, so mInputs must hold at least kMixInputs values. Nodes without a
// mix block or without inputs are skipped.
void ZeroInputs(SndBase* node) {
    if (node->mMixIO != nullptr && node->mMixIO->mInputs != nullptr)
        std::memset(node->mMixIO->mInputs, 0, sizeof(int32_t) * Zandrel::kMixInputs);
}

// Adds at the tail, so list order is creation order. The node's mNext is overwritten, so it must
// not belong to another list.
void AppendNode(SndBase*& head, SndBase* node) {
    node->mNext = nullptr;
    if (head == nullptr) {
        head = node;
        return;
    }
    SndBase* tail = head;
    while (tail->mNext != nullptr)
        tail = tail->mNext;
    tail->mNext = node;
}

// The head is cleared before the first delete, so a node destructor that looks at the list finds
// it empty rather than half deleted.
void DeleteNodes(SndBase*& head) {
    SndBase* n = head;
    head = nullptr;
    while (n != nullptr) {
        // Read the link before the delete, since the node's memory is gone afterwards.
        SndBase* next = n->mNext;
        delete n;
        n = next;
    }
}

// While audio time is frozen the running total stands still and the frame time is zero. With dt
// 0.02 and a total of 1.00, a normal step gives 1.02 and 0.02, a frozen one 1.00 and 0.
void KeepTime(float dt, float& running, float& frame) {
    if (!IsAudioTimeFrozen()) {
        running += dt;
        frame = dt;
    } else {
        frame = 0.0f;
    }
}

} // namespace

// ---- CSTATE_Base ----------------------------------------------------------------------

CSTATE_Base::~CSTATE_Base() {
    // Only deletes the nodes. Detach has to come earlier, as in Shutdown, because a virtual call
    // made here would no longer reach the derived class.
    DestroyNodes();
}

const SoundClassRecord* CSTATE_Base::GetClassRecord() const {
    return &kClassRecord;
}

const char* CSTATE_Base::GetClassName() const {
    return GetClassRecord()->mClassName;
}

int CSTATE_Base::ControllerCount() const {
    int n = 0;
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext)
        ++n;
    return n;
}

// Each set bit i of the mask asks the manager for object i, so mask 0x5 requests objects 0 and 2,
// in that order. mManager and mStateIndex must be set first, as CreateState does. Without a
// manager no nodes are made.
void CSTATE_Base::Init(uint32_t objectMask) {
    mObjectMask = objectMask;
    mAttachedObject = nullptr;
    mAttached = 0;
    mAssetsPending = 0;
    if (mManager != nullptr) {
        for (uint32_t i = 0; i < 32; ++i) {
            if ((objectMask & (1u << i)) == 0) continue;
            SndBase* node = mManager->CreateObject(mStateIndex, i);
            // An index that yields no node is skipped and the remaining bits are still tried.
            if (node == nullptr) continue;
            node->SetState(this);
            AppendNode(mObjects, node);
            ++mNodeCount;
        }
    }
    // Dependencies come before ordering, since resolving them is what creates the controllers to
    // be sorted.
    ResolveDependencies();
    OrderControllers();
}

void CSTATE_Base::Hook() {}

// Returns the controller of this class if the state has one, so several nodes can share it, and
// otherwise creates it. Null means that the index or the controller count is over the limit, there
// is no manager, or the manager could not create the node; callers must cope with that.
SndBase* CSTATE_Base::ProvideController(int classIndex) {
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext)
        if (int(c->ClassIndex()) == classIndex) return c;
    if (classIndex < 0 || classIndex >= kMaxStateControllers || ControllerCount() >= kMaxStateControllers) {
        ConsolePrintf("%s: controller %d refused (at most %d controllers, indices below %d)\n",
                      GetClassName(), classIndex, kMaxStateControllers, kMaxStateControllers);
        return nullptr;
    }
    if (mManager == nullptr) return nullptr;
    SndBase* c = mManager->CreateController(mStateIndex, uint32_t(classIndex));
    if (c == nullptr) return nullptr;
    c->SetState(this);
    // Adding at the tail matters to ResolveDependencies, which may be walking this list at the
    // time and must still reach the new controller.
    AppendNode(mControllers, c);
    ++mNodeCount;
    return c;
}

void CSTATE_Base::ResolveDependencies() {
    mNodeCount = 0;
    // A node lists at most a few dependencies; the bound only keeps a
    // broken one from asking for ever.
    constexpr int kMaxDependencies = 256;
    // Asks the node for dependency types 0, 1, 2 and so on until it answers -1. A controller that
    // cannot be provided is passed over, so the node gets no SetDependency call for it.
    auto resolve = [this](SndBase* node) {
        for (int i = 0; i < kMaxDependencies; ++i) {
            const int type = node->GetDependencyType(i);
            if (type == -1) break;
            if (SndBase* c = ProvideController(type)) node->SetDependency(c);
        }
    };
    for (SndBase* o = mObjects; o != nullptr; o = o->mNext)
        resolve(o);
    // Controllers may need controllers too. Those created during this walk are appended and
    // visited by the same loop, so chains resolve in one pass; it ends because ProvideController
    // caps the count.
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext)
        resolve(c);
}

// Selection sort that relinks the nodes by ascending class index, which becomes their update
// order. Indices 5, 2, 7 become 2, 5, 7. The strict comparison takes the first of equal indices,
// so ties keep their order.
void CSTATE_Base::OrderControllers() {
    SndBase* ordered = nullptr;
    SndBase* tail = nullptr;
    while (mControllers != nullptr) {
        SndBase* best = mControllers;
        SndBase* bestPrev = nullptr;
        SndBase* prev = mControllers;
        for (SndBase* c = mControllers->mNext; c != nullptr; prev = c, c = c->mNext) {
            if (c->ClassIndex() < best->ClassIndex()) {
                best = c;
                bestPrev = prev;
            }
        }
        // A null bestPrev means the smallest node is the head itself, so the head moves on instead
        // of a predecessor being relinked.
        if (bestPrev != nullptr)
            bestPrev->mNext = best->mNext;
        else
            mControllers = best->mNext;
        best->mNext = nullptr;
        if (tail != nullptr)
            tail->mNext = best;
        else
            ordered = best;
        tail = best;
    }
    mControllers = ordered;
}

// Bit i requests controller class i. Called after Init, it puts new controllers behind the sorted
// ones and does not resolve dependencies or sort again. Classes already present are left alone.
void CSTATE_Base::AddControllers(uint32_t mask) {
    for (int i = 0; i < 32; ++i)
        if ((mask & (1u << i)) != 0) ProvideController(i);
}

SndBase* CSTATE_Base::FindController(uint32_t classIndex) const {
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext)
        if (c->GetClassRecord()->ClassIndex() == classIndex) return c;
    return nullptr;
}

SndBase* CSTATE_Base::FindObject(uint32_t classIndex) const {
    for (SndBase* o = mObjects; o != nullptr; o = o->mNext)
        if (o->ClassIndex() == classIndex) return o;
    return nullptr;
}

// Controllers are initialised before objects start, so an object's Start can rely on them. The
// object pointer may be null, as with the main and music states; mAttached, not the pointer, says
// whether a state is taken.
void CSTATE_Base::Attach(void* object) {
    mAttachedObject = object;
    mAttached = 1;
    // While this is nonzero, CSTATEMGR_AICar::Update will not detach the state.
    mAssetsPending = 1;
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext)
        c->Init();
    StartObjects();
}

void CSTATE_Base::StartObjects() {
    for (SndBase* o = mObjects; o != nullptr; o = o->mNext)
        o->Start();
}

// Time is kept even when the state is detached. Controllers all finish, including PostUpdate,
// before the first object updates, so objects see this frame's controller results.
void CSTATE_Base::Update(float dt) {
    KeepTime(dt, mRunningTime, mFrameTime);
    if (!mAttached) return;
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext) {
        c->Update(dt);
        c->PostUpdate();
    }
    for (SndBase* o = mObjects; o != nullptr; o = o->mNext) {
        o->Update(dt);
        o->PostUpdate();
    }
}

void CSTATE_Base::ProcessObjects() {
    for (SndBase* o = mObjects; o != nullptr; o = o->mNext)
        o->Process();
}

// Leaves the nodes in place for the next Attach but silences their state: outputs are marked
// inactive, loader requests of the objects are withdrawn and inputs are zeroed, so no values carry
// over to the next source.
bool CSTATE_Base::Detach() {
    mAttachedObject = nullptr;
    mAttached = 0;
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    for (SndBase* o = mObjects; o != nullptr; o = o->mNext) {
        o->Detach();
        if (o->mMixIO != nullptr && o->mMixIO->mOutputs != nullptr) o->mMixIO->mOutputs->mActive = 0;
        if (loader != nullptr) loader->WithdrawNode(o);
        ZeroInputs(o);
    }
    for (SndBase* c = mControllers; c != nullptr; c = c->mNext) {
        c->Detach();
        ZeroInputs(c);
    }
    return true;
}

void CSTATE_Base::DestroyNodes() {
    DeleteNodes(mControllers);
    DeleteNodes(mObjects);
    mNodeCount = 0;
    mClearedWord = 0;
}

// ---- Concrete states ---------------------------------------------------------------------

CSTATE_Collision::~CSTATE_Collision() {
    // Covers a state destroyed while it still holds an event. After a Detach mEvent is null, so
    // the event is not released twice.
    if (mEvent != nullptr) {
        Sound::CollisionEvent* event = mEvent;
        mEvent = nullptr;
        event->mInUse = 0;
        event->mOwner = nullptr;
        event->Release();
    }
}

void CSTATE_Collision::Attach(void* event) {
    // Set before the base Attach, because that runs the controllers' Init and the objects' Start,
    // which may look at the event.
    mEvent = static_cast<Sound::CollisionEvent*>(event);
    if (mEvent != nullptr) mEvent->mOwner = this;
    CSTATE_Base::Attach(event);
}

bool CSTATE_Collision::Detach() {
    // The nodes are detached first, while mEvent is still set. Only then is the event given up.
    CSTATE_Base::Detach();
    if (mEvent != nullptr) {
        Sound::CollisionEvent* event = mEvent;
        mEvent = nullptr;
        // The event's fields are written before Release, after which it must not be touched.
        event->mInUse = 0;
        event->mOwner = nullptr;
        event->Release();
    }
    return true;
}

void CSTATE_DriveBy::Attach(void* request) {
    // Takes a copy because the callers here build the request on their stack. Nodes should read
    // mData, which outlives the call.
    if (request != nullptr) mData = *static_cast<const DriveByRequest*>(request);
    CSTATE_Base::Attach(request);
}

bool CSTATE_WorldObject::Detach() {
    mWorldObject = nullptr;
    return CSTATE_Base::Detach();
}

void QZXCar::Attach(void* carState) {
    // The car and its engine data are filled in before the base Attach starts the nodes. A null
    // car gives null sound set and banks.
    mCar = static_cast<QZX_CarState*>(carState);
    mCarRecord = carState;
    mEngineSoundSet = mCar != nullptr ? mCar->engineSoundSet : nullptr;
    mEngineBankB = mCar != nullptr ? mCar->engineBankB : nullptr;
    mEngineBankA = mCar != nullptr ? mCar->engineBankA : nullptr;
    CSTATE_Base::Attach(carState);
}

bool QZXCar::Detach() {
    // Cleared before the base Detach, so a node that looks at mCar while detaching finds null.
    mCar = nullptr;
    mCarRecord = nullptr;
    CSTATE_Base::Detach();
    return true;
}

// Unlike the base version, a detached car state does not advance its running time.
void QZXCar::Update(float dt) {
    if (mAttached) CSTATE_Base::Update(dt);
}

void QZXCar::ProcessObjects() {
    if (mAttached) CSTATE_Base::ProcessObjects();
}

int QZXCar::HandleMessage(int, int, int) {
    return 0;
}

void QZXCar::UpdateCameraView() {
    mDrivingCamera = 0;
}

void QZXTunerCar::Update(float dt) {
    QZXCar::Update(dt);
    if (!mAttached) return;
    if (mFirstUpdate != 0) mFirstUpdate = 0;
    // Runs after the nodes, so they work with the camera view found in the previous frame.
    UpdateCameraView();
}

int QZXTunerCar::HandleMessage(int type, int value, int) {
    if (type == 5) {
        mMessage5Flag = 1;
        // Drops the low eight bits: a value of 0x0340 is stored as 3.
        mMessage5Value = value >> 8;
    } else if (type == 6) {
        mMessage6Flag = 1;
        mMessage6Value = value;
    }
    return 0;
}

void QZXTunerCar::UpdateCameraView() {
    int type = 0, view = 0;
    // Without a mover the driving flag is cleared but mCameraView keeps its last value, so check
    // the flag before using the view.
    if (!AudioService<AudioCameraServices>().GetFirstMover(1, type, view)) {
        mDrivingCamera = 0;
        return;
    }
    mDrivingCamera = type == 1 ? 1 : 0;
    // The mover's view is used only for type 1; any other type stores 9.
    mCameraView = mDrivingCamera != 0 ? view : 9;
}

void QZXAITunerCar::Update(float dt) {
    if (!mAttached) return;
    CheckDriveBy();
    QZXCar::Update(dt);
    // Cleared after the nodes have run, so a message received between two updates is visible to
    // them for exactly one update.
    mMessage1 = 0;
}

int QZXAITunerCar::HandleMessage(int type, int, int) {
    if (type == 1) mMessage1 = 1;
    return 0;
}

// Requests a drive-by when this car is within 12 units of the nearest listener car and their
// velocities differ by at least 15. Velocities of (30,0,0) and (10,0,0) differ by 20 and pass; 20
// against 10 does not.
void QZXAITunerCar::CheckDriveBy() {
    if (mCar == nullptr) return;
    const Vector3 position = mCar->Position();
    const QZX_CarState* listener = FindNearestListenerCar(position, false, nullptr);
    if (listener == nullptr || !IsWithinReach(listener, position, 12.0f)) return;
    const Vector3 d{mCar->velocity.x - listener->velocity.x, mCar->velocity.y - listener->velocity.y,
                    mCar->velocity.z - listener->velocity.z};
    const float relative = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (relative < 15.0f) return;
    QZXSound* sound = QZXSound::Get();
    CSTATEMGR_Base* driveBys = sound != nullptr ? sound->mManagers[kMgrDriveBy] : nullptr;
    if (driveBys == nullptr) return;
    // Kind 8 uses this state as owner and the low 32 bits of its address as key. The test holds
    // for several frames in a row, so the request repeats; GetFreeState refuses it while a kind 8
    // state is attached within half a unit.
    DriveByRequest request{8,        this,
                           relative, {position.x, position.y, position.z},
                           0,        uint32_t(reinterpret_cast<uintptr_t>(this))};
    if (CSTATE_Base* state = driveBys->GetFreeState(&request)) state->Attach(&request);
}

// The x and y tests reject far cars cheaply before the full distance is worked out. With r 12, an
// offset of (9,9,0) passes them but fails the sphere, 162 against 144. A distance of exactly r is
// outside, and a null car is never in reach.
bool IsWithinReach(const QZX_CarState* car, const Vector3& p, float r) {
    if (car == nullptr) return false;
    const Vector3 c = car->Position();
    const float dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
    if (std::fabs(dx) > r || std::fabs(dy) > r) return false;
    return dx * dx + dy * dy + dz * dz < r * r;
}

// Maps a marker's type key to the drive-by kind; unknown keys fall back to kind 2, so each marker
// gets a kind.
int DriveByKindOfMarker(uint32_t typeKey) {
    switch (typeKey) {
    case 0x001D5D4Fu:
        return 1;
    case 0x55E7408Au:
        return 13;
    case 0xB69D246Eu:
        return 14;
    case 0xB941CD50u:
        return 16;
    case 0xD1919B0Cu:
        return 17;
    case 0xF33920EAu:
        return 15;
    case 0xF6D173D2u: // "OVERPASS"
        return 10;
    default: // 0x72F66B23, 0xB6BD9C95, 0xF3ABE1C2, 0xF40A48EF and the rest
        return 2;
    }
}

// ---- CSTATEMGR_Base ------------------------------------------------------------------------

CSTATEMGR_Base::~CSTATEMGR_Base() {
    // The qualified call runs this class's Shutdown, as derived parts are already gone in a base
    // destructor.
    CSTATEMGR_Base::Shutdown();
}

void CSTATEMGR_Base::SetIndex(uint32_t index) {
    mIndex = index;
}

void CSTATEMGR_Base::Start(int) {
    mStarted = 1;
}

// First unattached state in creation order, or null when all are taken. The argument is unused
// here but lets overrides judge the request. The state is not reserved until the caller attaches
// it.
CSTATE_Base* CSTATEMGR_Base::GetFreeState(void*) {
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext)
        if (!s->mAttached) return s;
    return nullptr;
}

void CSTATEMGR_Base::UpdateStates(float dt) {
    if (!mStarted) return;
    KeepTime(dt, mRunningTime, mFrameTime);
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext)
        s->Update(dt);
}

void CSTATEMGR_Base::Update(float dt) {
    UpdateStates(dt);
}

void CSTATEMGR_Base::PostUpdate() {
    if (!mStarted) return;
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext)
        s->ProcessObjects();
}

// Can be called again without harm, since the list is emptied first. Resetting the count makes
// state indices begin at 0 after the next Start.
void CSTATEMGR_Base::Shutdown() {
    mStarted = 0;
    mStateCount = 0;
    CSTATE_Base* s = mStates;
    mStates = nullptr;
    while (s != nullptr) {
        CSTATE_Base* next = s->mNext;
        // Detach must be called on the complete object so that overrides run, for example to
        // release a collision event.
        s->Detach();
        delete s;
        s = next;
    }
}

// Idle means that the loader holds no pending request for a state of this manager; states may
// still be attached. Without a loader there is nothing to wait for.
bool CSTATEMGR_Base::IsIdle() {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader == nullptr) return true;
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext)
        if (loader->HasPendingRequestOfState(s)) return false;
    return true;
}

CSTATE_Base* CSTATEMGR_Base::FindStateByIndex(int index) const {
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext)
        if (s->mStateIndex == index) return s;
    return nullptr;
}

// Detached states hold a null object, so searching for null can return one of them.
CSTATE_Base* CSTATEMGR_Base::FindStateByObject(const void* object) const {
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext)
        if (s->mAttachedObject == object) return s;
    return nullptr;
}

// The state comes back linked and numbered but without nodes; the caller still has to call Init.
// Null means no class was chosen or creation failed.
CSTATE_Base* CSTATEMGR_Base::CreateState(uint32_t key) {
    const SoundClassRecord* record = ChooseStateClass(mIndex, key);
    if (record == nullptr) return nullptr;
    auto* state = static_cast<CSTATE_Base*>(record->mCreate(record->CreateArgument()));
    if (state == nullptr) return nullptr;
    state->mManager = this;
    // The index is the count before this state is added, so the first state is 0. Nodes made in
    // Init use it in their ids.
    state->mStateIndex = mStateCount++;
    state->mManagerIndex = int(mIndex);
    state->mKey = int(key);
    if (mStates == nullptr) {
        mStates = state;
    } else {
        CSTATE_Base* tail = mStates;
        while (tail->mNext != nullptr)
            tail = tail->mNext;
        tail->mNext = state;
        state->mPrev = tail;
    }
    return state;
}

SndBase* CSTATEMGR_Base::CreateNode(SoundClassList list, int stateIndex, uint32_t index) {
    const SoundClassRecord* record = ChooseNodeClass(list, mIndex, index);
    if (record == nullptr) return nullptr;
    auto* node = static_cast<SndBase*>(record->mCreate(record->CreateArgument()));
    if (node == nullptr) return nullptr;
    // The masks keep the state within 5 bits and the node index within 7, so neither spills into
    // its neighbour. State index 33 would be stored as 1.
    node->mObjectId = MakeSoundObjectId(mIndex, uint32_t(stateIndex) & 31, index & 127);
    return node;
}

SndBase* CSTATEMGR_Base::CreateObject(int stateIndex, uint32_t objectIndex) {
    return CreateNode(SoundClassList::Objects, stateIndex, objectIndex);
}

SndBase* CSTATEMGR_Base::CreateController(int stateIndex, uint32_t classIndex) {
    return CreateNode(SoundClassList::Controllers, stateIndex, classIndex);
}

// ---- Managers ----------------------------------------------------------------------------------

void CSTATEMGR_Main::Start(int) {
    CSTATE_Base* s = CreateState(0);
    if (s != nullptr) {
        s->Init(kMainObjectMask);
        // Added after Init so that controllers needed by the objects already exist and are not
        // created twice.
        s->AddControllers(kMainControllerMask);
    }
    mStarted = 1;
    if (s != nullptr) s->Attach(nullptr);
}

void CSTATEMGR_Music::Start(int) {
    CSTATE_Base* s = CreateState(0);
    if (s != nullptr) {
        s->Init(kMusicObjectMask);
        s->Attach(nullptr);
    }
    mStarted = 1;
}

void CSTATEMGR_PlayerCar::Start(int) {
    const unsigned players = Sim::CountPlayers();
    // One state per player, made from the count at this moment. They stay unattached here.
    for (unsigned i = 0; i < players; ++i)
        if (CSTATE_Base* s = CreateState(0)) s->Init(kPlayerCarObjectMask);
    mStarted = 1;
}

// Ranks up to twelve cars by distance and gives states to the nearest ones, then updates the
// states. Assignment comes first so a newly attached state is updated in the same frame.
void CSTATEMGR_AICar::Update(float dt) {
    if (mStarted) {
        struct Pair {
            QZX_CarState* car;
            CSTATE_Base* state;
            float distance;
        };
        Pair pairs[12];
        int count = 0;
        AudioCinematicServices& cinematic = AudioService<AudioCinematicServices>();
        const bool cinematicCars = cinematic.IsPlaying() && cinematic.HasCarActors();
        const Vector3& camera = AudioListeners[0].cameraPosition;
        for (CarSoundConn* c : CarSoundConn::List) {
            QZX_CarState* car = c->GetCarRecord();
            // Both car types are ranked together, though only mCarType gets states below. A nearby
            // car of the other type therefore uses up one of the kept places.
            if (!c->IsOpened() || car == nullptr || (car->carType != 1 && car->carType != 2)) continue;
            // Cars that are not serviced count only while a cinematic with car actors is playing.
            if (car->serviced == 0 && !cinematicCars) continue;
            if (count == 12) break;
            const Vector3 p = car->Position();
            const float dx = p.x - camera.x, dy = p.y - camera.y, dz = p.z - camera.z;
            pairs[count++] = Pair{car, FindStateByObject(car), dx * dx + dy * dy + dz * dz};
        }
        // Farthest first: the nearest cars are the last ones. At most twelve,
        // sorted in place by insertion (stable, as few as there are).
        for (int i = 1; i < count; ++i)
            for (int j = i; j > 0 && pairs[j - 1].distance < pairs[j].distance; --j)
                std::swap(pairs[j - 1], pairs[j]);
        // Number of places at the near end of the list. With six cars and keep 4, entries 2 to 5
        // qualify; with fewer cars than places the bound goes negative and all of them do.
        const int keep = AudioQuality() != 0 ? 4 : 2;
        for (int i = 0; i < count; ++i) {
            Pair& pair = pairs[i];
            const Vector3 p = pair.car->Position();
            int nearest = 0;
            // Ranking used the first listener's camera, but the range limit uses the camera of the
            // listener nearest to this car, so each listener is served.
            FindNearestListenerCar(p, true, &nearest);
            const Vector3& c = AudioListeners[nearest].cameraPosition;
            const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
            const float d = dx * dx + dy * dy + dz * dz;
            // 27225 is 165 squared. Going from far to near lets states dropped by distant cars be
            // picked up by nearer ones in the same pass.
            if (i >= count - keep && d < 27225.0f) {
                if (pair.state == nullptr && pair.car->carType == mCarType)
                    if (CSTATE_Base* s = GetFreeState(pair.car)) s->Attach(pair.car);
            } else if (pair.state != nullptr && pair.state->mAssetsPending == 0) {
                // Reached only once the assets are no longer pending; until then the state stays
                // with its car and is tried again next frame.
                pair.state->Detach();
            }
        }
    }
    UpdateStates(dt);
}

void CSTATEMGR_AICar::Start(int) {
    // Four states match the larger number of places kept in Update.
    for (int i = 0; i < 4; ++i) {
        if (CSTATE_Base* s = CreateState(0)) {
            s->Init(kAICarObjectMask);
            s->AddControllers(kAICarControllerMask);
        }
    }
    mStarted = 1;
}

void CSTATEMGR_Collision::Start(int) {
    const int count = AudioQuality() != 0 ? 10 : 5;
    for (int i = 0; i < count; ++i)
        if (CSTATE_Base* s = CreateState(0)) s->Init(kCollisionObjectMask);
    mStarted = 1;
}

// When all states are busy, a stronger collision takes over the first state holding a weaker one,
// not the weakest. With held magnitudes 3 and 1 and an incoming 4, the state with 3 is taken.
// Equal magnitudes do not displace each other.
CSTATE_Base* CSTATEMGR_Collision::GetFreeState(void* event) {
    if (CSTATE_Base* s = CSTATEMGR_Base::GetFreeState(event)) return s;
    const auto* incoming = static_cast<const Sound::CollisionEvent*>(event);
    if (incoming == nullptr) return nullptr;
    for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext) {
        if (!s->GetClassRecord()->DerivesFrom(&CSTATE_Collision::kClassRecord)) continue;
        auto* c = static_cast<CSTATE_Collision*>(s);
        if (c->mEvent != nullptr && c->mEvent->mMagnitude < incoming->mMagnitude) {
            // Releases the old event and leaves the state free for the caller's Attach.
            c->Detach();
            return c;
        }
    }
    return nullptr;
}

void CSTATEMGR_DriveBy::Start(int) {
    const int count = AudioQuality() != 0 ? 6 : 3;
    for (int i = 0; i < count; ++i) {
        if (CSTATE_Base* s = CreateState(0)) {
            s->Init(kDriveByObjectMask);
            // The state class is chosen from records at run time, so the cast is checked before
            // the slot is written.
            if (s->GetClassRecord()->DerivesFrom(&CSTATE_DriveBy::kClassRecord))
                static_cast<CSTATE_DriveBy*>(s)->mSlot = i;
        }
    }
    mStarted = 1;
}

// Null can mean frozen time, a duplicate or a full pool. A duplicate is an attached state of the
// same kind less than 0.5 units away, which stops a source that is reported frame after frame from
// filling the pool.
CSTATE_Base* CSTATEMGR_DriveBy::GetFreeState(void* request) {
    if (IsAudioTimeFrozen()) return nullptr;
    const auto* r = static_cast<const DriveByRequest*>(request);
    if (r != nullptr) {
        for (CSTATE_Base* s = mStates; s != nullptr; s = s->mNext) {
            if (!s->GetClassRecord()->DerivesFrom(&CSTATE_DriveBy::kClassRecord)) continue;
            const auto* d = static_cast<const CSTATE_DriveBy*>(s);
            if (!d->mAttached || d->mData.kind != r->kind) continue;
            const float dx = d->mData.position[0] - r->position[0];
            const float dy = d->mData.position[1] - r->position[1];
            const float dz = d->mData.position[2] - r->position[2];
            if (dx * dx + dy * dy + dz * dz < 0.5f * 0.5f) return nullptr;
        }
    }
    return CSTATEMGR_Base::GetFreeState(request);
}

namespace {

constexpr uint32_t kDriveByPropClass = 0xCE70D7DBu;
constexpr uint32_t kDriveByMarker = 0x10007u;

// Reorders world axes into audio axes: (1,2,3) becomes (3,-1,2).
Vector3 AudioFromWorld(float x, float y, float z) {
    return Vector3{z, -x, y};
}

} // namespace

// Looks for props around each listener's car and starts a drive-by for those close to the camera.
// Only listeners with a car at speed 10 or more take part; the negated comparison also skips a
// speed that is not a number.
void CSTATEMGR_DriveBy::PropDriveBys() {
    AudioWorldServices& world = AudioService<AudioWorldServices>();
    for (AudioListener& l : AudioListeners) {
        if (l.carState == nullptr || !(l.carSpeed >= 10.0f)) continue;
        const QZX_CarState* car = static_cast<const QZXCar*>(l.carState)->mCar;
        // The query is in world coordinates.
        const float point[3] = {-l.carPosition.y, l.carPosition.z, l.carPosition.x};
        AudioProp props[64];
        const int found = world.FindPropsNear(point, 20.0f, props, 64);
        // Bounded by the array size as well, so a larger reported count cannot run past props.
        for (int i = 0; i < found && i < 64; ++i) {
            const AudioProp& prop = props[i];
            if (prop.active) continue;
            if (!IsAudioEnabled() || prop.attributeClass != kDriveByPropClass || prop.driveBy == 0) continue;
            const Vector3 at =
                AudioFromWorld(prop.transform[3][0], prop.transform[3][1], prop.transform[3][2]);
            int kind;
            // For a pure rotation, above 0.8 means the prop's y axis leans less than about 37
            // degrees from world y. Such props use their own kind and a flat radius of 12 around
            // the camera.
            if (prop.transform[1][1] > 0.8f) {
                const Vector3& v = l.carVelocity;
                if (std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) < 3.0f) continue;
                const float dx = at.x - l.cameraPosition.x, dy = at.y - l.cameraPosition.y;
                if (dx * dx + dy * dy > 144.0f) continue;
                kind = prop.driveByKind;
            } else {
                // Props that lean further are measured in three dimensions from a point 2 units in
                // front of the camera, with radius 4, and get kind 12.
                const Vector3 ahead{l.cameraPosition.x + l.cameraForward.x * 2.0f,
                                    l.cameraPosition.y + l.cameraForward.y * 2.0f,
                                    l.cameraPosition.z + l.cameraForward.z * 2.0f};
                const float dx = at.x - ahead.x, dy = at.y - ahead.y, dz = at.z - ahead.z;
                if (dx * dx + dy * dy + dz * dz > 16.0f) continue;
                kind = 12;
            }
            DriveByRequest request{kind, l.carState, car != nullptr ? car->speed : 0.0f, {at.x, at.y, at.z},
                                   0,    prop.key};
            if (CSTATE_Base* s = GetFreeState(&request)) s->Attach(&request);
        }
    }
}

void CSTATEMGR_DriveBy::MarkerDriveBys() {
    AudioWorldServices& world = AudioService<AudioWorldServices>();
    for (AudioListener& l : AudioListeners) {
        if (l.carState == nullptr || !(l.carSpeed >= 5.0f)) continue;
        // Searches 0.15 time units ahead of the car, so at a velocity of 40 the point lies 6 units
        // in front. Unlike the prop query, audio coordinates are passed as they are, and marker
        // positions are used without conversion.
        const float point[3] = {l.carPosition.x + l.carVelocity.x * 0.15f,
                                l.carPosition.y + l.carVelocity.y * 0.15f, -999.0f};
        AudioMarker markers[40];
        const int found = world.FindTriggersNear(point, markers, 40);
        for (int i = 0; i < found && i < 40; ++i) {
            const AudioMarker& m = markers[i];
            if (m.triggerType != kDriveByMarker) continue;
            DriveByRequest request{DriveByKindOfMarker(m.typeKey),
                                   l.carState,
                                   l.carSpeed,
                                   {m.position[0], m.position[1], m.position[2]},
                                   0,
                                   m.typeKey};
            if (CSTATE_Base* s = GetFreeState(&request)) s->Attach(&request);
        }
    }
}

// New drive-bys are attached before the states update, so they get their first update in the same
// frame.
void CSTATEMGR_DriveBy::Update(float dt) {
    if (mStarted) {
        PropDriveBys();
        MarkerDriveBys();
    }
    // Counts down from 4 to 0 and wraps, a cycle of five updates that runs even before Start.
    if (--mFrameCounter < 0) mFrameCounter = 4;
    UpdateStates(dt);
}
