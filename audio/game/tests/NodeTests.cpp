// Sound nodes and states: class choice, ids, dependencies and controller
// order, the managers' pools, frozen time, free-state rules, attach and
// detach.
#include "audio/game/AudioEvents.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/tests/support/LogNodes.h"
#include "audio/game/tests/support/SoundTestRig.h"
#include "audio/game/world/EnvironmentSounds.h"
#include "game/sim/Player.h"
#include "render/handoff/RenderOptions.h"

#include <algorithm>
#include <cstring>

namespace sound_test {
namespace {

// A null record means that no class was chosen; giving it a name lets the tables expect a refusal
// in the same way as a class.
std::string NameOf(const SoundClassRecord* r) {
    return r != nullptr ? r->mClassName : "none";
}

// A player that only needs to exist: the tests keep some alive while race audio starts, and the
// player-car manager makes one state for each.
struct TestPlayer : UCOM::Object, IPlayer {
    TestPlayer() : IPlayer(this, true) {}
    bool IsLocal() const override { return true; }
};

// The class lists are global, so they are filled before each test and emptied after it. Tests that
// need other classes clear them and register their own.
class ClassLists : public ::testing::Test {
protected:
    void SetUp() override { RegisterSoundClasses(); }
    void TearDown() override { ClearSoundClassLists(); }
};

TEST_F(ClassLists, EachManagerGetsTheClassItsIndexNames) {
    EXPECT_EQ(SoundClassCount(SoundClassList::Objects), 23);
    EXPECT_EQ(SoundClassCount(SoundClassList::Controllers), 32);
    EXPECT_EQ(SoundClassCount(SoundClassList::States), 7);
    // A row is list, manager and class index. The manager's own class comes first: controller 4
    // differs between managers 3 and 2. Managers 3 and 4 can fall back to a player-car class,
    // while manager 6 gets nothing for the same object index 3 that manager 4 resolves.
    struct Case {
        SoundClassList list;
        uint32_t manager;
        uint32_t index;
        const char* chosen;
    } cases[] = {
        {SoundClassList::Controllers, 3, 4, "SFXCTL_3DAIRearPos"}, // exact match of the AI manager
        {SoundClassList::Controllers, 2, 4, "SFXCTL_3DRearPos"},
        {SoundClassList::Objects, 3, 10, "SFXObj_Engine"}, // a player-car class taken as fallback
        {SoundClassList::Objects, 4, 3, "SFXOBJ_Skids"},
        {SoundClassList::Objects, 6, 3, "none"},     // no fallback for other managers
        {SoundClassList::Objects, 0, 2, "none"},     // the movie object is not registered
        {SoundClassList::Controllers, 2, 6, "none"}, // nor is the position base
        {SoundClassList::Objects, 1, 0, "SFXObj_Music"},
        {SoundClassList::Controllers, 0, 9, "SFXCTL_GameFlow"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameOf(ChooseNodeClass(c.list, c.manager, c.index)), c.chosen)
            << c.manager << " " << c.index;
    // The position in this array is the manager's index. Manager 4 has no state class, so the
    // eight entries hold the seven registered classes.
    const char* states[] = {"CSTATE_Main", "CSTATE_Music",       "QZXTunerCar",      "QZXAITunerCar",
                            "none",        "CSTATE_WorldObject", "CSTATE_Collision", "CSTATE_DriveBy"};
    for (uint32_t m = 0; m < 8; ++m)
        EXPECT_EQ(NameOf(ChooseStateClass(m, 0)), states[m]) << m;
    EXPECT_EQ(ChooseStateClass(2, 0)->CreateArgument(), 0);
    EXPECT_EQ(ChooseStateClass(1, 0)->CreateArgument(), 1);
}

TEST_F(ClassLists, TheMoreDerivedExactMatchWinsWhicheverComesFirst) {
    // Choosing a class never creates a node, so the function may return null. It only has to
    // exist, because a record without one is refused at registration.
    AudioMemBase* (*create)(int) = [](int) -> AudioMemBase* { return nullptr; };
    // These three records share one id, so the id alone can't decide between them. Derived names
    // Base as its parent, while Other is related to neither.
    const SoundClassRecord base = {MakeNodeClassId(5, 3), "Base", &SndBase::kClassRecord, create};
    const SoundClassRecord derived = {MakeNodeClassId(5, 3), "Derived", &base, create};
    const SoundClassRecord other = {MakeNodeClassId(5, 3), "Other", &SndBase::kClassRecord, create};
    const SoundClassRecord abstract = {MakeNodeClassId(5, 4), "Abstract", &SndBase::kClassRecord, nullptr};
    struct Case {
        std::vector<const SoundClassRecord*> order;
        const char* chosen;
    } cases[] = {
        {{&base, &derived}, "Derived"},
        {{&derived, &base}, "Derived"},
        {{&base, &other}, "Base"}, // unrelated: the first stays
        {{&other, &base, &derived}, "Other"},
    };
    // Derived replaces Base in either order because it descends from it. In the last row it does
    // not descend from Other, so Other stays although Derived is more derived than Base.
    for (const Case& c : cases) {
        // Registration order is what the rows vary, so each one starts from empty lists.
        ClearSoundClassLists();
        for (const SoundClassRecord* r : c.order)
            RegisterSoundClass(SoundClassList::Objects, r);
        EXPECT_EQ(NameOf(ChooseNodeClass(SoundClassList::Objects, 5, 3)), c.chosen);
    }
    // A null create function marks a class that can't be built, and registration reports the
    // refusal by returning false.
    EXPECT_FALSE(RegisterSoundClass(SoundClassList::Objects, &abstract));
}

TEST_F(ClassLists, NodesAndTheStandInsAnswerTheirRecords) {
    CSTATEMGR_AICar manager;
    manager.SetIndex(3);
    SndBase* node = manager.CreateController(2, 4);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->GetClassName(), "SFXCTL_3DAIRearPos");
    // The id is made of manager, state and class index, here 3, 2 and 4: the index set on the
    // manager and the two arguments of CreateController.
    EXPECT_EQ(node->mObjectId, MakeSoundObjectId(3, 2, 4));
    EXPECT_TRUE(node->GetClassRecord()->DerivesFrom(FindSoundClassRecord("SFXCTL_3DObjPos")));
    // The node was never linked into a state, so the test has to delete it.
    delete node;
    // A node of manager 2, state 3, class 10.
    EXPECT_EQ(MakeSoundObjectId(2, 3, 10), 0x000218A0u);

    // Constructing a node zeroes the shared clock.
    AudioFrameTime = 0.5f;
    // Both clocks start at non-zero values so that the reset can be seen. It also means that a
    // clock value set before a node is built is lost.
    AudioRunningTime = 9.0f;
    LogNode fresh(FindSoundClassRecord("SFX_Common"), "fresh");
    EXPECT_EQ(AudioFrameTime, 0.0f);
    EXPECT_EQ(AudioRunningTime, 0.0f);
}

TEST_F(ClassLists, CarObjectsReadTheirMixerOutputsByKind) {
    LogNode node(FindSoundClassRecord("SFXOBJ_Skids"), "mix");
    EXPECT_EQ(node.GetMixOutput(0, 0), 0); // no connection
    Zandrel::DMixOutputBlock outputs{};
    int32_t inputs[Zandrel::kMixInputs] = {};
    Zandrel::DMixIO io;
    io.SetInputBlock(inputs);
    io.SetOutputBlock(&outputs);
    node.mMixIO = &io;
    outputs.mOutputs[2] = 0x8123;
    outputs.mOutputs[3] = uint16_t(1200);
    // A row is output index, kind and expected value. Kinds 0 and 2 drop the top bit, so 0x8123
    // gives 0x123, while kind 3 returns the word unchanged. Kind 1 converts, turning 1200 into
    // 8192. Kind 5 and index 30 give 0.
    struct Case {
        int index;
        int kind;
        int value;
    } cases[] = {{2, 0, 0x123}, {2, 3, 0x8123}, {2, 2, 0x123}, {3, 1, 8192}, {2, 5, 0}, {30, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(node.GetMixOutput(c.index, c.kind), c.value) << c.index << " " << c.kind;
    // io and its blocks are declared after node and so destroyed before it; without this the node
    // would end its life holding a dangling pointer.
    node.mMixIO = nullptr;
}

// Objects that depend on controllers, and controllers that log.
AudioMemBase* EngineObject(int) {
    // The numbers are the class indices of the controllers the node asks for. What it gets is kept
    // in mGiven in the same order, which the sharing check relies on.
    return new ("test") LogNode(FindSoundClassRecord("SFXObj_Engine"), "engine", {1, 3});
}
AudioMemBase* DrivetrainObject(int) {
    // Controller 1 is asked for second here and first by the engine, so sharing can't depend on
    // the position in the list.
    return new ("test") LogNode(FindSoundClassRecord("SFXOBJ_Drivetrain"), "drivetrain", {17, 1});
}
AudioMemBase* CarPosController(int) {
    // A controller may depend on other controllers too: this one makes the state add controller 0.
    return new ("test") LogNode(FindSoundClassRecord("SFXCTL_3DCarPos"), "carpos", {0});
}
AudioMemBase* FarObject(int) {
    // Index 64 lies just outside the accepted range of 0 to 63; asking for 1 after it shows that a
    // refusal does not end the list.
    return new ("test") LogNode(FindSoundClassRecord("SFXOBJ_Skids"), "far", {64, 1});
}

// Follows mNext from the head, so the names come out in the state's own controller order.
std::vector<std::string> ControllerNames(const CSTATE_Base* s) {
    std::vector<std::string> names;
    for (SndBase* c = s->mControllers; c != nullptr; c = c->mNext)
        names.push_back(c->GetClassName());
    return names;
}

TEST_F(ClassLists, DependenciesAreSharedAndControllersOrderedByIndex) {
    Log log;
    NodeLog = &log;
    // Each guard replaces the create function of one class for as long as it lives. They have to
    // be in place before Init builds the nodes, and the casts to LogNode further down are valid
    // only because of them.
    ScopedSoundClassCreate engine("SFXObj_Engine", EngineObject);
    ScopedSoundClassCreate drivetrain("SFXOBJ_Drivetrain", DrivetrainObject);
    ScopedSoundClassCreate carPos("SFXCTL_3DCarPos", CarPosController);
    ScopedSoundClassCreate far("SFXOBJ_Skids", FarObject);
    CSTATEMGR_PlayerCar manager;
    manager.SetIndex(2);
    CSTATE_Base* s = manager.CreateState(0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetClassName(), "QZXTunerCar");
    s->Init(0x3C7F);
    // Engine asks for 1 and 3, drivetrain for 17 and 1 (shared), skids for
    // 64 (refused) and 1, the road roll for 0 (shared), 8 and 9, the
    // induction object for 16, 3 and 1; the engine controller for 3, 4 and
    // 17 (shared), 3 for 0: ordered by index.
    EXPECT_EQ(ControllerNames(s),
              (std::vector<std::string>{"SFXCTL_Wheel", "SFXCTL_Engine", "SFXCTL_3DCarPos",
                                        "SFXCTL_3DRearPos", "SFXCTL_3DRightWheelPos", "SFXCTL_3DLeftWheelPos",
                                        "SFXCTL_Induction", "SFXCTL_Drivetrain"}));
    // Objects are looked up by class index: 10 is the engine, 11 the drivetrain and 3 the skids.
    auto* e = static_cast<LogNode*>(s->FindObject(10));
    auto* d = static_cast<LogNode*>(s->FindObject(11));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(d, nullptr);
    // The engine asked for 1 and 3, the drivetrain for 17 and 1, so controller 1 is the first
    // entry of one and the second of the other.
    EXPECT_EQ(e->mGiven[0], d->mGiven[1]); // one engine controller for both
    EXPECT_EQ(e->mGiven[0], s->FindController(1));
    EXPECT_EQ(s->FindObject(3) != nullptr, true);
    // A refused index leaves no null entry behind, so positions in mGiven move up after it.
    EXPECT_EQ(static_cast<LogNode*>(s->FindObject(3))->mGiven.size(), 1u); // index 64 was refused
    EXPECT_EQ(s->mNodeCount, 8); // the controllers counted by the resolution
    for (SndBase* c = s->mControllers; c != nullptr; c = c->mNext)
        EXPECT_EQ(c->mState, s);
    EXPECT_EQ(e->mCarState, s); // a car state's nodes know it as their car
    // NodeLog is global while log is local, so it must be cleared before the test returns.
    NodeLog = nullptr;
}

TEST_F(ClassLists, AStateTakesAtMost64Controllers) {
    std::vector<SoundClassRecord> records;
    records.reserve(70);
    // The create function is a plain pointer, so its lambda can't capture, and only a static list
    // can be reached from it. Being static it survives a repeated run, hence the clear.
    static std::vector<int> all;
    all.clear();
    for (int i = 0; i < 70; ++i) {
        records.push_back(
            {MakeNodeClassId(5, uint32_t(i)), "Many", &SFXCTL::kClassRecord,
             [](int) -> AudioMemBase* { return new ("test") SndStandInController(&SFXCTL::kClassRecord); }});
        // Asks for 69 down to 0. The six indices from 64 up come first and are refused, and the
        // descending order makes sure that a sorted result comes from the state and not from the
        // request.
        all.push_back(69 - i);
    }
    // With the usual classes gone, only the state class, the seventy controllers and the asker can
    // be chosen.
    ClearSoundClassLists();
    RegisterSoundClass(SoundClassList::States, FindStateClassRecord("CSTATE_WorldObject"));
    for (const SoundClassRecord& r : records)
        RegisterSoundClass(SoundClassList::Controllers, &r);
    const SoundClassRecord asker = {
        MakeNodeClassId(5, 0), "Asker", &SndBase::kClassRecord,
        [](int) -> AudioMemBase* { return new ("test") LogNode(&SndBase::kClassRecord, "asker", all); }};
    RegisterSoundClass(SoundClassList::Objects, &asker);
    CSTATEMGR_Enviro manager;
    manager.SetIndex(5);
    CSTATE_Base* s = manager.CreateState(0);
    s->Init(0x1);
    // Seventy were asked for and 64 to 69 refused, which leaves exactly the limit, one for each
    // index from 0 to 63.
    EXPECT_EQ(s->ControllerCount(), kMaxStateControllers);
    uint32_t previous = 0;
    for (SndBase* c = s->mControllers; c != nullptr; c = c->mNext) {
        EXPECT_GE(c->ClassIndex(), previous);
        EXPECT_LT(c->ClassIndex(), 64u);
        previous = c->ClassIndex();
    }
}

TEST_F(ClassLists, ControllersAddedByTheOwnerFollowTheOrderedOnes) {
    CSTATEMGR_AICar manager;
    manager.SetIndex(3);
    manager.Start(kAudioModeRace);
    int states = 0;
    // States are linked in index order, so the counter doubles as the expected index and, after
    // the loop, as the pool size.
    for (CSTATE_Base* s = manager.mStates; s != nullptr; s = s->mNext, ++states) {
        EXPECT_STREQ(s->GetClassName(), "QZXAITunerCar");
        EXPECT_EQ(s->mStateIndex, states);
        // The induction, skid and engine objects' controllers and their own
        // dependencies in class order; the ones the owner adds are among them.
        EXPECT_EQ(
            ControllerNames(s),
            (std::vector<std::string>{"SFXCTL_Wheel", "SFXCTL_Engine", "SFXCTL_3DCarPos",
                                      "SFXCTL_3DAIRearPos", "SFXCTL_3DFrontLeftWheelPos",
                                      "SFXCTL_3DFrontRightWheelPos", "SFXCTL_3DRearRightWheelPos",
                                      "SFXCTL_3DRearLeftWheelPos", "SFXCTL_Induction", "SFXCTL_Drivetrain"}));
        std::vector<std::string> objects;
        for (SndBase* o = s->mObjects; o != nullptr; o = o->mNext)
            objects.push_back(o->GetClassName());
        EXPECT_EQ(objects, (std::vector<std::string>{"SFXOBJ_Induction", "SFXOBJ_Skids", "SFXObj_Engine"}));
        EXPECT_FALSE(s->mAttached);
    }
    EXPECT_EQ(states, 4);
    EXPECT_TRUE(manager.mStarted);
    // No AI car state is attached yet, so the first one in the list is free. This manager accepts
    // a null request.
    EXPECT_EQ(manager.GetFreeState(nullptr), manager.mStates);
    manager.Shutdown();
    EXPECT_EQ(manager.mStates, nullptr);
    EXPECT_FALSE(manager.mStarted);
}

TEST_F(ClassLists, MainIsAttachedFromStartAndFrozenTimeKeepsNodesOnRealTime) {
    Log log;
    NodeLog = &log;
    // The lambda has no captures and so turns into the plain function pointer that the class
    // record needs.
    ScopedSoundClassCreate common("SFX_Common", [](int) -> AudioMemBase* {
        return new ("test") LogNode(FindSoundClassRecord("SFX_Common"), "common");
    });
    CSTATEMGR_Main manager;
    manager.SetIndex(0);
    manager.Start(kAudioModeFrontEnd);
    CSTATE_Base* s = manager.mStates;
    ASSERT_NE(s, nullptr);
    // Start alone attaches this state. There is no object behind it, so mAttachedObject stays
    // null, and code must not take null to mean detached.
    EXPECT_TRUE(s->mAttached);
    EXPECT_EQ(s->mAttachedObject, nullptr);
    // The loudspeaker reverb's and the world reverb's dependencies, then the
    // controller mask's.
    EXPECT_EQ(ControllerNames(s),
              (std::vector<std::string>{"SFXCTL_3DLoudSpeakPos_0", "SFXCTL_3DLoudSpeakPos_1",
                                        "SFXCTL_3DLoudSpeakPos_2", "SFXCTL_3DLoudSpeakPos_3",
                                        "SFXCTL_TrackPath", "SFXCTL_Tunnel", "SFXCTL_MasterVol",
                                        "SFXCTL_GameState", "SFXCTL_GameFlow"}));
    std::vector<std::string> objects;
    for (SndBase* o = s->mObjects; o != nullptr; o = o->mNext)
        objects.push_back(o->GetClassName());
    EXPECT_EQ(objects, (std::vector<std::string>{"SFXObj_Speech", "SFX_Common", "SFXObj_NISStream",
                                                 "SFXObj_FEHUD", "SFXObj_PositionedReverb",
                                                 "SFXOBJ_WindTunnel", "SFXObj_WorldReverb"}));
    // Start comes before Init, and both have already run when the manager's Start returns.
    EXPECT_EQ(log, (Log{"common start", "common init"}));
    log.clear();

    manager.Update(0.05f);
    EXPECT_FLOAT_EQ(manager.mRunningTime, 0.05f);
    EXPECT_FLOAT_EQ(s->mFrameTime, 0.05f);
    // With a pause reason set, the next Update leaves the running time at 0.05 and sets the frame
    // time of manager and state to 0, yet the node is still updated with the real 0.05.
    TheAudioPause.reasons = 1u << 1; // the pause menu
    manager.Update(0.05f);
    manager.PostUpdate();
    EXPECT_FLOAT_EQ(manager.mRunningTime, 0.05f);
    EXPECT_EQ(manager.mFrameTime, 0.0f);
    EXPECT_FLOAT_EQ(s->mRunningTime, 0.05f);
    EXPECT_EQ(s->mFrameTime, 0.0f);
    // Each Update gives an update and a post entry; the process entry comes only from the single
    // PostUpdate call.
    EXPECT_EQ(log, (Log{"common update 0.05", "common post", "common update 0.05", "common post",
                        "common process"}));
    // The pause reasons are global; left set, they would freeze audio time in later tests.
    TheAudioPause.reasons = 0;
    NodeLog = nullptr;
}

TEST_F(ClassLists, DetachStopsObjectsThenControllersAndKeepsTheNodes) {
    Log log;
    NodeLog = &log;
    ScopedSoundClassCreate collision("SFXObj_Collision", [](int) -> AudioMemBase* {
        return new ("test") LogNode(FindSoundClassRecord("SFXObj_Collision"), "object", {0});
    });
    ScopedSoundClassCreate position("SFXCTL_3DColPos", [](int) -> AudioMemBase* {
        return new ("test") LogNode(FindSoundClassRecord("SFXCTL_3DColPos"), "controller");
    });
    // Attaching and detaching look at the bank requests of the state, so the request manager has
    // to exist first. The test owns it and deletes it at the end.
    CreateUlmaManager();
    CSTATEMGR_Collision manager;
    manager.SetIndex(6);
    CSTATE_Base* s = manager.CreateState(0);
    s->Init(0x1);
    SndBase* object = s->mObjects;
    SndBase* controller = s->mControllers;
    ASSERT_NE(object, nullptr);
    ASSERT_NE(controller, nullptr);
    Zandrel::DMixOutputBlock outputs[2] = {};
    int32_t inputs[2][Zandrel::kMixInputs];
    // Filled with non-zero values so that the clearing done by Detach can be told from inputs that
    // were never written.
    std::memset(inputs, 0x11, sizeof(inputs));
    Zandrel::DMixIO io[2];
    for (int i = 0; i < 2; ++i) {
        io[i].SetInputBlock(inputs[i]);
        io[i].SetOutputBlock(&outputs[i]);
    }
    object->mMixIO = &io[0];
    controller->mMixIO = &io[1];
    auto* event = new Sound::CollisionEvent(Sound::AudioEventParams{});
    event->mMagnitude = 3;
    // One reference is for the state, which gives it up in Detach. The other is the test's, so the
    // event can still be read afterwards, until the Release near the end.
    event->mReferences = 2;
    s->Attach(event);
    EXPECT_EQ(static_cast<CSTATE_Collision*>(s)->mEvent, event);
    EXPECT_EQ(outputs[0].mActive, 1); // the object's Init found no bank request of the state
    EXPECT_EQ(s->mAssetsPending, 0);
    // An outstanding request is what keeps the manager from being idle here. Detach has to drop
    // it, or a bank could arrive for a state that has already stopped.
    object->RequestAssets("pending.dat", 11, 5, kBankTypeData, -1, 0);
    EXPECT_TRUE(QZXUlmaManager::Get()->HasPendingRequestOfState(s));
    EXPECT_FALSE(manager.IsIdle());
    log.clear();

    EXPECT_TRUE(s->Detach());
    // The object depends on the controller, so it is stopped first, while what it was given is
    // still running.
    EXPECT_EQ(log, (Log{"object detach", "controller detach"}));
    EXPECT_EQ(outputs[0].mActive, 0);
    EXPECT_FALSE(QZXUlmaManager::Get()->HasPendingRequestOfState(s));
    EXPECT_TRUE(manager.IsIdle());
    EXPECT_TRUE(std::all_of(inputs[0], inputs[0] + Zandrel::kMixInputs, [](int32_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(inputs[1], inputs[1] + Zandrel::kMixInputs, [](int32_t v) { return v == 0; }));
    // The same pointers as before: a state is reused for its next event without building its nodes
    // again.
    EXPECT_EQ(s->mObjects, object);
    EXPECT_EQ(s->mControllers, controller);
    EXPECT_FALSE(s->mAttached);
    // The event was released.
    EXPECT_EQ(event->mInUse, 0);
    EXPECT_EQ(event->mReferences, 1);
    EXPECT_EQ(static_cast<CSTATE_Collision*>(s)->mEvent, nullptr);
    // The blocks belong to the test, so the nodes give them back before Shutdown deletes them.
    object->mMixIO = nullptr;
    controller->mMixIO = nullptr;
    event->Release();
    manager.Shutdown();
    // Deletion runs opposite to detaching. NodeLog must still be set here, or this last entry
    // would be missing.
    EXPECT_EQ(log.back(), "object gone"); // controllers are deleted first
    delete QZXUlmaManager::Get();
    NodeLog = nullptr;
}

TEST_F(ClassLists, RequestsOfCarNodesWithoutABankGroupCarryNoNode) {
    CreateUlmaManager();
    LogNode car(FindSoundClassRecord("SFXOBJ_Skids"), "car");
    // The node was built without a manager, so it gets its id by hand: manager 2, state 0, class
    // 3. That is what makes it a car's node.
    car.mObjectId = MakeSoundObjectId(2, 0, 3);
    car.RequestAssets("skid.abk", 8, 9, 4, -1, 1);
    // The request is queued, as the count of 1 shows, but looking it up by its node finds nothing.
    EXPECT_FALSE(QZXUlmaManager::Get()->HasPendingRequestOfNode(&car));
    EXPECT_EQ(QZXUlmaManager::Get()->Count(), 1);
    EXPECT_EQ(QZXUlmaManager::Get()->Entry(0).mFolder, 9);
    EXPECT_EQ(QZXUlmaManager::Get()->Entry(0).mFromTop, 1);
    delete QZXUlmaManager::Get();
}

// ---- With the whole sound system -------------------------------------------------

class ManagerTest : public SoundSystemTest {
protected:
    // The detail option has to be set before the sound system starts, and its old value read
    // before that. Attributes are reloaded so that they match the chosen detail.
    void StartWithDetail(int detail) {
        previous = RenderPlatform::GetOption(31);
        RenderPlatform::SetOption(31, detail);
        Start();
        ReloadAudioAttributes();
    }
    // The sound system is shut down while the option still has the test's value; only then is the
    // old value restored.
    void TearDown() override {
        SoundSystemTest::TearDown();
        RenderPlatform::SetOption(31, previous);
    }
    CSTATEMGR_Base* Manager(int slot) { return QZXSound::Get()->mManagers[slot]; }
    static int Count(CSTATEMGR_Base* m) {
        int n = 0;
        for (CSTATE_Base* s = m->mStates; s != nullptr; s = s->mNext)
            ++n;
        return n;
    }
    int previous = 0;
};

TEST_F(ManagerTest, PoolsFollowThePlayersAndTheQuality) {
    // Detail 1 gives ten collision and six drive-by states, detail 0 half of each. The AI pool
    // stays at four in both rows.
    struct Case {
        int detail;
        int players;
        int collisions;
        int driveBys;
    } cases[] = {{1, 1, 10, 6}, {0, 2, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        // The players must be alive when race audio starts, as the pool is sized then. They go at
        // the end of the row, so the next row counts only its own.
        std::vector<std::unique_ptr<TestPlayer>> players;
        for (int i = 0; i < c.players; ++i)
            players.push_back(std::make_unique<TestPlayer>());
        StartWithDetail(c.detail);
        EXPECT_EQ(AudioQuality(), c.detail);
        LoadTrack();
        StartRaceAudio();
        EXPECT_EQ(Count(Manager(kMgrPlayerCar)), c.players);
        EXPECT_EQ(Count(Manager(kMgrAICar)), 4);
        EXPECT_EQ(Count(Manager(kMgrCollision)), c.collisions);
        EXPECT_EQ(Count(Manager(kMgrDriveBy)), c.driveBys);
        int slot = 0;
        // Slots are numbered from 0 in list order, without gaps.
        for (CSTATE_Base* s = Manager(kMgrDriveBy)->mStates; s != nullptr; s = s->mNext)
            EXPECT_EQ(static_cast<CSTATE_DriveBy*>(s)->mSlot, slot++);
        // The next row starts the sound system again, so this one must be gone. The option is
        // restored as well, because StartWithDetail would otherwise save this row's detail as the
        // old value.
        ResetAudioForTesting();
        RenderPlatform::SetOption(31, previous);
    }
}

TEST_F(ManagerTest, IdsFindTheirObjectsThroughTheSoundSystem) {
    std::vector<std::unique_ptr<TestPlayer>> players;
    // Four players are needed so that a player-car state with index 3 exists.
    for (int i = 0; i < 4; ++i)
        players.push_back(std::make_unique<TestPlayer>());
    StartWithDetail(1);
    LoadTrack();
    StartRaceAudio();
    // The lookup id is the node's id with 0x40000000 added; the stored id, 0x218A0, lacks that
    // bit. It breaks down as manager 2 (0x20000), state 3 (0x1800) and class 10 (0xA0).
    SndBase* engine = QZXSound::FindObjectById(0x400218A0);
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(engine->GetClassName(), "SFXObj_Engine");
    EXPECT_EQ(engine->mObjectId, 0x000218A0u);
    EXPECT_EQ(engine->mState, QZXSound::Get()->GetPlayerCarState(3));
    // Variations of the id above: without the 0x40000000 bit, with manager 8, with manager 4 and
    // state 5, with another class part, and with 0x20000000 set as well. Each gives null.
    for (QZXSoundObjectId missing : {0x000218A0u, 0x400818A0u, 0x400428A0u, 0x40021F00u, 0x600218A0u})
        EXPECT_EQ(QZXSound::FindObjectById(missing), nullptr) << std::hex << missing;
    EXPECT_EQ(QZXSound::FindObjectById(0x40010000)->GetClassRecord(), FindSoundClassRecord("SFXObj_Music"));
}

TEST_F(ManagerTest, TheWeakestPlayingCollisionGivesWayToAStrongerOne) {
    StartWithDetail(1);
    LoadTrack();
    StartRaceAudio();
    CSTATEMGR_Base* m = Manager(kMgrCollision);
    std::vector<Sound::CollisionEvent*> events;
    // One event for each of the ten states. State 3 holds the lowest magnitude and state 1 the
    // next.
    const int magnitudes[10] = {6, 4, 6, 3, 6, 6, 6, 6, 6, 6};
    for (int i = 0; i < 10; ++i) {
        auto* e = new Sound::CollisionEvent(Sound::AudioEventParams{});
        e->mMagnitude = magnitudes[i];
        e->mInUse = 1;
        CSTATE_Base* s = m->GetFreeState(e);
        ASSERT_NE(s, nullptr);
        // While unused states remain they are given out in index order, so event i sits in state
        // i.
        EXPECT_EQ(s->mStateIndex, i);
        s->Attach(e);
        events.push_back(e);
    }
    // The state taken is the first in order whose event is weaker than the new one. Magnitude 3
    // finds none, since equal is not weaker, nor does 2. Magnitude 4 passes states 0 to 2 and
    // takes state 3. Magnitude 7 takes state 0, which holds a 6, although states 1 and 3 hold a 4
    // by then.
    struct Case {
        int magnitude;
        int taken; // -1: none
    } cases[] = {{3, -1}, {2, -1}, {4, 3}, {7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magnitude);
        auto* e = new Sound::CollisionEvent(Sound::AudioEventParams{});
        e->mMagnitude = c.magnitude;
        CSTATE_Base* s = m->GetFreeState(e);
        if (c.taken < 0) {
            EXPECT_EQ(s, nullptr);
            // No state took the event, so it still belongs to the test.
            delete e;
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->mStateIndex, c.taken);
        // GetFreeState has already stopped the old event when it returns, so calling it just to
        // see whether a state is available can cut off a sound.
        EXPECT_FALSE(s->mAttached); // the weaker one was detached for it
        s->Attach(e);
    }
}

TEST_F(ManagerTest, DriveBysOfTheSameKindCloseTogetherAreRefused) {
    StartWithDetail(1);
    LoadTrack();
    StartRaceAudio();
    auto* m = static_cast<CSTATEMGR_DriveBy*>(Manager(kMgrDriveBy));
    DriveByRequest playing{2, nullptr, 30.0f, {10.0f, 0.0f, 5.0f}, 0, 0x1234};
    CSTATE_Base* first = m->GetFreeState(&playing);
    ASSERT_NE(first, nullptr);
    first->Attach(&playing);
    // Attach takes the request's values into mData, where later requests are compared with them.
    EXPECT_EQ(static_cast<CSTATE_DriveBy*>(first)->mData.sourceKey, 0x1234u);
    EXPECT_EQ(static_cast<CSTATE_DriveBy*>(first)->mData.speed, 30.0f);
    // The same kind is refused at a distance of 0.4 and accepted at 0.6, so the limit lies between
    // the two. Another kind at 0.4 is accepted, because only drive-bys of one kind compete.
    struct Case {
        int kind;
        float dx;
        bool refused;
    } cases[] = {{2, 0.4f, true}, {2, 0.6f, false}, {3, 0.4f, false}};
    for (const Case& c : cases) {
        DriveByRequest r = playing;
        r.kind = c.kind;
        r.position[0] += c.dx;
        // The state returned is not attached, so first stays the only one playing and each row is
        // judged against it alone.
        CSTATE_Base* s = m->GetFreeState(&r);
        EXPECT_EQ(s == nullptr, c.refused) << c.kind << " " << c.dx;
        if (s != nullptr) {
            EXPECT_NE(s, first);
        }
    }
    SetSoundPauseReason(true, 1, "EPause");
    // Being 100 units away, this request can't be refused for closeness, which leaves the pause as
    // the only cause.
    DriveByRequest far = playing;
    far.position[0] += 100.0f;
    EXPECT_EQ(m->GetFreeState(&far), nullptr); // nothing while audio time is frozen
    // Takes back the same reason bit that was set above; audio time would otherwise stay frozen.
    SetSoundPauseReason(false, 1, "EPause");

    // The frame counter runs 4, 3, 2, 1, 0, 4, ...
    m->mFrameCounter = 4;
    std::vector<int> counts;
    // The value is stored after each Update. Starting at 4, the first stored is 3, and the Update
    // that finds 0 puts it back to 4, so the cycle is five frames long.
    for (int i = 0; i < 6; ++i) {
        m->Update(0.01f);
        counts.push_back(m->mFrameCounter);
    }
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1, 0, 4, 3}));
}

} // namespace
} // namespace sound_test
