/*
 * Turns a small set of gameplay collections into a data file in memory and loads it for each test.
 * CoreDataFile declares the attributes and fills the collections; SetUp loads the result into
 * mData, publishes it and finds the pack. A test then calls Build, which creates the instances and
 * links them, and AddHandler where a state needs a script. Script calls end up in RecordingHost,
 * whose fields the test reads or presets. TearDown unpublishes the data before mData goes away,
 * because the published pointer refers to that member.
 */
#pragma once
// Runtime instances over a "gpcore" pack written in code: the base
// collection of every kind, a race activity base owning three states, two
// activities linking one trigger, triggers of several shapes and types, a
// marker and a character. The gameplay data are published while the fixture
// lives, and a recording script host stands in for the script runtime.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Types.h"
#include "attrib/writers/VaultWriter.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GMarker.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GScriptHost.h"
#include "gameplay/GTrigger.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace RuntimeTest {

// Both activities use it to link the round trigger, and the marker uses it to link the box.
constexpr uint32_t kLink = 0x11110001u; // one collection key

// Bases.
constexpr uint32_t kActivityBase = 0x7FCB7ABAu, kHandlerBase = 0xBB61C9E5u, kStateBase = 0x5F91F83Du,
                   kCharacterBase = 0xFF4FE4B0u, kTriggerBase = 0x3C779B79u, kMarkerBase = 0xA7BCCF63u,
                   kLayoutBase = 0x52772ADDu, kFinishBase = 0x45E28759u, kEngageBase = 0xF05931ABu,
                   kCheckpointBase = 0x76720F56u, kCarLotBase = 0x73049919u, kChopShopBase = 0x4698966Bu,
                   kSafehouseBase = 0x326427BBu, kSpeedTrapBase = 0xB05871D3u;
// The race activity base and its states.
constexpr uint32_t kRaceBase = 0xA0000001u, kOtherBase = 0xA0000002u;
// The first activity is persistent and has children. The second has neither and is the target of
// the one-shot trigger.
constexpr uint32_t kA1 = 0xA0000010u, kA2 = 0xA0000020u;
constexpr uint32_t kInitial = 0xB0000001u, kRun = 0xB0000002u, kDone = 0xB0000003u,
                   kOtherInitial = 0xB0000009u;
// Handler templates (one per state), copied with a chunk by the tests.
constexpr uint32_t kOnInitialEnter = 0xC0000001u, kOnRunEnter = 0xC0000002u, kOnRunExit = 0xC0000003u,
                   kOnDoneEnter = 0xC0000004u, kOnOtherEnter = 0xC0000005u, kOnInitialPing = 0xC0000006u;
constexpr uint32_t kPing = 0x70000001u; // a message kind
// Triggers, marker, character, layout, template.
constexpr uint32_t kRound = 0xD0000001u, kBox = 0xD0000002u, kWide = 0xD0000003u, kFinish = 0xD0000004u,
                   kOneShot = 0xD0000005u, kTemplateTrigger = 0xD0000006u;
// Triggers with icons.
constexpr uint32_t kCarLot = 0xD0000011u, kChopShop = 0xD0000012u, kSafehouse = 0xD0000013u,
                   kTrapShown = 0xD0000014u, kTrapHidden = 0xD0000015u, kCheckpoint = 0xD0000016u;
constexpr uint32_t kMarker = 0xE0000001u, kCharacter = 0xE0000002u, kLayout = 0xE0000003u;

// The key is a hash of the type's name, so the names passed in below must be spelled exactly as
// the attribute system spells them.
inline uint32_t TypeKey(const char* name) {
    return Attrib::StringToKey(name);
}

// Declares the class and its attributes first, then adds the collections, base before derived, and
// packs the result as a single data file.
inline std::vector<uint8_t> CoreDataFile() {
    Attrib::VaultWriter w("gpcore");
    const uint32_t C = kGameplayClassKey;
    w.AddClass(C, sizeof(GameplayLayout));
    const uint32_t i32 = TypeKey("QZ::Reflection::Int32"), f32 = TypeKey("float"), b8 = TypeKey("bool"),
                   blob = TypeKey("Attrib::Blob"), text = TypeKey("char const*"),
                   v3 = TypeKey("UMath::Vector3");
    w.Define(C, kRuntimeKindAttribute, i32, 4);
    // The trailing true declares an array attribute; this one is filled with SetArray further
    // down.
    w.Define(C, kChildrenAttribute, CollectionKeyTypeKey(), 4, true);
    w.Define(C, kLink, CollectionKeyTypeKey(), 4);
    w.Define(C, GActivityKeys::kStateOwner, i32, 4);
    w.Define(C, GActivityKeys::kMessageId, i32, 4);
    w.Define(C, GActivityKeys::kHandlerState, i32, 4);
    w.Define(C, GActivityKeys::kHandlerOwner, i32, 4);
    w.Define(C, GActivityKeys::kBytecode, blob, 8);
    w.Define(C, GActivityKeys::kConditions, blob, 8, true);
    w.Define(C, GActivityKeys::kAllMustHold, b8, 1);
    w.Define(C, GActivityKeys::kPersistent, b8, 1);
    w.Define(C, GActivityKeys::kWalkLinks, b8, 1);
    w.Define(C, GTriggerKeys::kRadius, f32, 4);
    w.Define(C, GTriggerKeys::kDimensions, v3, 12);
    w.Define(C, GTriggerKeys::kWidth, f32, 4);
    w.Define(C, GTriggerKeys::kOneShot, b8, 1);
    w.Define(C, GTriggerKeys::kExitNotice, b8, 1);
    w.Define(C, GTriggerKeys::kParticleEffect, text, 4);
    w.Define(C, GTriggerKeys::kTargetActivity, i32, 4);
    w.Define(C, GCharacterKeys::kCarType, text, 4);
    w.Define(C, GTriggerKeys::kSpeedTrapShown, b8, 1);
    w.Define(C, GTriggerKeys::kCareerThreshold, i32, 4);

    // Writes the common part of a collection: name at layout offset 0, path at 4 and the template
    // byte at 20. For A1 the path becomes gameplay/A1. A kind of 0 leaves the kind attribute
    // unset, as the bases do.
    auto add = [&](uint32_t key, uint32_t parent, const char* name, int32_t kindAttr, bool isTemplate) {
        w.AddCollection(C, key, parent);
        w.SetLayoutText(C, key, 0, name);
        const std::string path = std::string("gameplay/") + name;
        w.SetLayoutText(C, key, 4, path.c_str());
        // Without the flag the byte is not written at all, so it keeps its default.
        if (isTemplate) w.SetLayout(C, key, 20, uint8_t(1));
        if (kindAttr) w.Set(C, key, kRuntimeKindAttribute, kindAttr);
    };
    // Bases have no parent and no kind, and they are marked as templates.
    for (uint32_t base :
         {kActivityBase, kHandlerBase, kStateBase, kCharacterBase, kTriggerBase, kMarkerBase, kLayoutBase})
        add(base, 0, "base", 0, true);
    add(kFinishBase, kTriggerBase, "finishline", 0, true);
    add(kEngageBase, kTriggerBase, "engagetrigger", 0, true);
    add(kCheckpointBase, kTriggerBase, "checkpoint", 0, true);
    add(kRaceBase, kActivityBase, "race", 0, true);
    add(kOtherBase, kActivityBase, "other", 0, true);

    add(kA1, kRaceBase, "A1", 1, false);
    w.Set(C, kA1, kLink, kRound);
    w.Set(C, kA1, GActivityKeys::kPersistent, uint8_t(1));
    // The second key belongs to no collection in this pack, so walking the children has to cope
    // with a key that cannot be found.
    const uint32_t children[] = {kMarker, 0x99999999u};
    w.SetArray(C, kA1, kChildrenAttribute, 4, 2, children);
    // Links the same trigger as A1, so that trigger has to serve two activities at once.
    add(kA2, kRaceBase, "A2", 1, false);
    w.Set(C, kA2, kLink, kRound);

    // Two states are named initial but have different owners, so finding a state by name gives the
    // right one only if the owner is compared too.
    const struct {
        uint32_t key, owner;
        const char* name;
    } states[] = {{kInitial, kRaceBase, "initial"},
                  {kRun, kRaceBase, "run"},
                  {kDone, kRaceBase, "done"},
                  {kOtherInitial, kOtherBase, "initial"}};
    for (const auto& s : states) {
        add(s.key, kStateBase, s.name, 3, false);
        w.Set(C, s.key, GActivityKeys::kStateOwner, s.owner);
    }
    // The handler for kOtherInitial names the race base as its owner while the state itself
    // belongs to the other base, which makes it the one entry where the two disagree. The ping
    // handler shares its state with an enter handler and differs by message.
    const struct {
        uint32_t key, message, state, owner;
    } handlers[] = {{kOnInitialEnter, kMStateEnter, kInitial, kRaceBase},
                    {kOnRunEnter, kMStateEnter, kRun, kRaceBase},
                    {kOnRunExit, kMStateExit, kRun, kRaceBase},
                    {kOnDoneEnter, kMStateEnter, kDone, kRaceBase},
                    {kOnOtherEnter, kMStateEnter, kOtherInitial, kRaceBase},
                    {kOnInitialPing, kPing, kInitial, kRaceBase}};
    for (const auto& h : handlers) {
        // Handlers are templates without bytecode, so a test has to go through AddHandler to get
        // one with a script.
        add(h.key, kHandlerBase, "handler", 2, true);
        w.Set(C, h.key, GActivityKeys::kMessageId, h.message);
        w.Set(C, h.key, GActivityKeys::kHandlerState, h.state);
        w.Set(C, h.key, GActivityKeys::kHandlerOwner, h.owner);
    }

    // The next three triggers take their shape from different attributes: a radius, three
    // dimensions, or a width alone.
    add(kRound, kTriggerBase, "round", 6, false);
    w.Set(C, kRound, GTriggerKeys::kRadius, 5.0f);
    add(kBox, kTriggerBase, "box", 6, false);
    const float dims[3] = {4.0f, 6.0f, 8.0f};
    w.SetBytes(C, kBox, GTriggerKeys::kDimensions, dims, 12);
    // The box is the one trigger here that asks for a notice on exit.
    w.Set(C, kBox, GTriggerKeys::kExitNotice, uint8_t(1));
    add(kWide, kTriggerBase, "wide", 6, false);
    w.Set(C, kWide, GTriggerKeys::kWidth, 10.0f);
    // Its parent is itself derived from the trigger base, so values and type checks have to work
    // through two levels.
    add(kFinish, kFinishBase, "finish", 6, false);
    w.Set(C, kFinish, GTriggerKeys::kRadius, 2.0f);
    w.SetText(C, kFinish, GTriggerKeys::kParticleEffect, "finish_fx");
    add(kOneShot, kEngageBase, "oneshot", 6, false);
    w.Set(C, kOneShot, GTriggerKeys::kRadius, 5.0f);
    w.Set(C, kOneShot, GTriggerKeys::kOneShot, uint8_t(1));
    w.Set(C, kOneShot, GTriggerKeys::kTargetActivity, kA2);
    // Has the trigger kind but is also marked as a template, so code that selects by kind alone
    // would pick it up by mistake.
    add(kTemplateTrigger, kTriggerBase, "tpl", 6, true);
    add(kCarLotBase, kTriggerBase, "carlot", 0, true);
    add(kChopShopBase, kTriggerBase, "chopshop", 0, true);
    add(kSafehouseBase, kTriggerBase, "safehouse", 0, true);
    add(kSpeedTrapBase, kTriggerBase, "speedtrap", 0, true);
    const struct {
        uint32_t key, base;
    } iconTriggers[] = {{kCarLot, kCarLotBase},        {kChopShop, kChopShopBase},
                        {kSafehouse, kSafehouseBase},  {kTrapShown, kSpeedTrapBase},
                        {kTrapHidden, kSpeedTrapBase}, {kCheckpoint, kCheckpointBase}};
    // The six differ by base type while radius and career threshold are the same, so a difference
    // in their icons comes from the type or the speed trap flag.
    for (const auto& t : iconTriggers) {
        add(t.key, t.base, "icon", 6, false);
        w.Set(C, t.key, GTriggerKeys::kRadius, 1.0f);
        w.Set(C, t.key, GTriggerKeys::kCareerThreshold, int32_t(5));
    }
    // The hidden trap does not set this attribute to false; it leaves it out, so the reader's
    // default is tested as well.
    w.Set(C, kTrapShown, GTriggerKeys::kSpeedTrapShown, uint8_t(1));

    add(kMarker, kMarkerBase, "marker", 5, false);
    const float stored[3] = {10.0f, 20.0f, 30.0f};
    // Three floats fill offsets 8 to 19, right up to the template byte at 20; the single float
    // that follows sits at 24.
    w.SetLayoutBytes(C, kMarker, 8, stored, 12);
    w.SetLayout(C, kMarker, 24, 90.0f);
    // A walked child: the triggers it links count for the activity too.
    w.Set(C, kMarker, GActivityKeys::kWalkLinks, uint8_t(1));
    w.Set(C, kMarker, kLink, kBox);
    add(kCharacter, kCharacterBase, "character", 4, false);
    w.SetText(C, kCharacter, GCharacterKeys::kCarType, "copmidsize");
    add(kLayout, kLayoutBase, "layout", 7, false);

    const Attrib::VaultImage image = w.Build();
    // The pack name must match the one SetUp passes to FindPack.
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

// Records what gameplay asks of the script runtime. Stack slots count the
// values pushed; registered tables hold a text that stands for their bytes.
class RecordingHost : public GScriptHost {
public:
    struct Call {
        std::string name;
        int args[3];
    };
    // A non-null token and not a real Lua state: it may be compared or passed on, but never handed
    // to the Lua library.
    lua_State* State() override { return reinterpret_cast<lua_State*>(this); }
    // Every attempt is recorded, refused ones included. The size is tested before the first byte,
    // so an empty chunk is refused without being read.
    bool LoadChunk(const void* data, uint32_t size, const char* chunkName) override {
        loads.emplace_back(std::string(static_cast<const char*>(data), size), size);
        chunkNames.push_back(chunkName);
        return size > 0 && static_cast<const uint8_t*>(data)[0] == 27;
    }
    int GetTop() override { return top; }
    void SetTop(int t) override { top = t; }
    // The payload takes a stack slot even when there is no message. Starting from an empty stack,
    // top becomes 1 and so does the payload index.
    void PushPayload(GDeliveryInfo& info) override {
        ++payloadPushes;
        info.payloadIndex = ++top;
        payloadWasNil = info.message == nullptr;
    }
    void PushInstance(GRuntimeInstance* instance) override {
        ++top;
        pushedInstance = instance;
    }
    // A missing table pushes nothing, so the caller must not pop a value after a false result.
    bool PushRegisteredTable(const char* name) override {
        if (!tables.count(name)) return false;
        ++top;
        return true;
    }
    // An existing table of that name loses its content.
    void PushNewRegisteredTable(const char* name) override {
        tables[name] = "";
        ++top;
    }
    void ClearRegistered(const char* name) override { tables.erase(name); }
    void SetChangeStateFunction(GActivity* activity) override { boundActivity = activity; }
    // The call is stored before its script runs, so calls made from inside the script come after
    // it in the list. A name without a script still succeeds.
    bool CallGlobal(const char* name, int a, int b, int c) override {
        calls.push_back(Call{name, {a, b, c}});
        if (auto it = scripts.find(name); it != scripts.end()) it->second();
        return true;
    }
    // Gives 0 for a missing table and also for an empty one, so the size alone does not tell them
    // apart.
    uint32_t MeasureRegisteredTable(const char* name, bool) override {
        auto it = tables.find(name);
        return it == tables.end() ? 0 : static_cast<uint32_t>(it->second.size());
    }
    bool WriteRegisteredTable(const char* name, bool compact, void* out, uint32_t size) override {
        auto it = tables.find(name);
        // The size has to match exactly, so callers measure first. On a mismatch neither the
        // output buffer nor lastCompact is touched.
        if (it == tables.end() || it->second.size() != size) return false;
        lastCompact = compact;
        std::memcpy(out, it->second.data(), size);
        return true;
    }
    bool ReadRegisteredTable(const char* name, bool, const void* data, uint32_t size) override {
        tables[name] = std::string(static_cast<const char*>(data), size);
        return true;
    }
    // Subscriptions are counted by message kind and not by activity; a kind is balanced when its
    // count is back at 0.
    void Subscribe(uint32_t kind, GActivity*) override { subscribed[kind]++; }
    void Unsubscribe(uint32_t kind, GActivity*) override { subscribed[kind]--; }

    int top = 0;
    int payloadPushes = 0;
    bool payloadWasNil = false;
    bool lastCompact = false;
    GRuntimeInstance* pushedInstance = nullptr;
    GActivity* boundActivity = nullptr;
    std::vector<std::pair<std::string, uint32_t>> loads;
    std::vector<std::string> chunkNames;
    std::vector<Call> calls;
    std::map<std::string, std::string> tables;
    std::map<uint32_t, int> subscribed;
    // Lets a test attach a function to a global script name, for instance to change state from
    // within a handler.
    std::map<std::string, std::function<void()>> scripts;
};

class RuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        bSetDataFolder(mFolder.Folder().c_str());
        EventSys::InitQueues();
        const std::vector<uint8_t> file = CoreDataFile();
        ASSERT_TRUE(mData.LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        // The table is sized after the pack is loaded and before Build or AddHandler creates any
        // instance.
        mData.SizeInstanceTable();
        PublishGameplayData(&mData);
        mCore = mData.FindPack("gpcore");
        ASSERT_NE(mCore, nullptr);
        // The event's action is set globally and not for each event, so TearDown has to take it
        // out again.
        EChangeState::SetAction(
            [](EChangeState& e) { GActivity::OnChangeStateEvent(e.mInstance, e.mState); });
    }
    // State changes are cut off first, then handlers and instances go, and the data are
    // unpublished after that. Garbage collection comes last, once the copies and instances have
    // let go of their collections.
    void TearDown() override {
        EChangeState::SetAction(nullptr);
        mCopies.clear();
        mHandlers.clear();
        GRuntimeInstanceFactory::Destroy(mCore);
        EventSys::InitQueues();
        PublishGameplayData(nullptr);
        Attrib::Database::Get().CollectGarbage();
    }
    // Instances are all created before any link is resolved, so a link may point to one that comes
    // later in the pack. If creation fails, no links are resolved.
    bool Build() {
        if (!GRuntimeInstanceFactory::Build(mCore)) return false;
        GRuntimeInstanceFactory::ResolveAllLinks(&mData);
        return true;
    }
    // A handler over a writable copy of a handler template, with a chunk.
    GHandler* AddHandler(uint32_t templateKey, uint32_t key, const std::vector<uint8_t>& chunk) {
        auto copy =
            std::make_unique<Attrib::Instance>(Attrib::FindCollection(kGameplayClassKey, templateKey));
        // Gives the copy its own key and leaves the template unchanged for further copies. If this
        // fails, nothing has been stored yet.
        if (!copy->Modify(kGameplayClassKey, key)) return nullptr;
        // A copy of a template is an instance.
        if (auto* layout = static_cast<uint8_t*>(copy->GetWritableLayout())) layout[20] = 0;
        // The bytecode blob points into this vector instead of holding the bytes, so the fixture
        // keeps it, and it outlives the copies cleared in TearDown.
        mChunks.push_back(std::make_unique<std::vector<uint8_t>>(chunk));
        // An empty chunk leaves the attribute off entirely, which gives a handler with no script
        // at all.
        if (!chunk.empty()) {
            copy->AddAttribute(GActivityKeys::kBytecode, 1);
            const Attrib::Blob blob{static_cast<uint32_t>(chunk.size()), mChunks.back()->data()};
            std::memcpy(copy->Get(GActivityKeys::kBytecode).GetElementPointer(0), &blob, sizeof(blob));
        }
        // The copy is stored before the handler is made, because the handler gets just the key and
        // has to find the collection through it.
        mCopies.push_back(std::move(copy));
        mHandlers.push_back(std::make_unique<GHandler>(key));
        return mHandlers.back().get();
    }
    // The cast is not checked, so T must match the kind that the collection was given.
    template <class T> T* Find(uint32_t key) { return static_cast<T*>(mData.FindInstance(key)); }

    xj::core::testing::FileSysTestFolder mFolder;
    GManagerBase mData;
    GameplayPack* mCore = nullptr;
    RecordingHost mHost;
    // Declared after mHost, so the host exists before it is installed and is still alive when the
    // guard removes it.
    GScriptHostService::Scoped mHostGuard{mHost};
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mChunks;
    std::vector<std::unique_ptr<Attrib::Instance>> mCopies;
    std::vector<std::unique_ptr<GHandler>> mHandlers;
};

// A chunk the recording host accepts (first byte 27).
inline std::vector<uint8_t> Chunk(const char* tag) {
    // The vector is filled with 27 and the tag then overwrites all but the first byte. For a tag
    // of three letters the chunk has 4 bytes, with no terminator.
    std::vector<uint8_t> c(1 + std::strlen(tag), 27);
    std::memcpy(c.data() + 1, tag, c.size() - 1);
    return c;
}

} // namespace RuntimeTest
