/*
 * Drives activities, their states and handlers, through a recording script host instead of a real
 * script runtime. Activating an activity posts a change to its "initial" state, pumping the
 * general event queue delivers that change, and the change runs the matching handlers, whose
 * calls, loaded chunks and script tables the host notes in mHost. Some tests go round the queue
 * and call OnChangeStateEvent, Deliver, Run or CheckConditions directly. Others follow the saved
 * records in the data store, the activation counts of linked triggers, and activities built over
 * copied collections. Tests that expect a handler to be dispatched add it before BuildStates or
 * Activate, which is when the activity gathers its states.
 */
#include "gameplay/tests/RuntimeFixture.h"

#include "core/Hash.h"
#include "files/writers/CodecWriters.h"
#include "game/hermes/Hermes.h"

#include <cstring>

namespace {

using namespace RuntimeTest;

// Builds the fixture's gameplay data and looks up A1. GoogleTest skips a test body once SetUp has
// failed fatally, so the tests use a1 without checking it for null.
class Activities : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        ASSERT_TRUE(Build());
        a1 = Find<GActivity>(kA1);
        ASSERT_NE(a1, nullptr);
    }
    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const auto& c : mHost.calls)
            names.push_back(c.name);
        return names;
    }
    GActivity* a1 = nullptr;
};

// A state belongs to an activity when its owner is among the activity's ancestors, and a handler
// belongs to a state by the state it names. BuildStates is called directly, so no event or script
// call is involved. "initial" ends with two handlers, enter and ping, while "run" still gets an
// entry with an empty list.
TEST_F(Activities, StatesAndHandlersBelongByOwnerStateAndAncestry) {
    AddHandler(kOnInitialEnter, 0x0BADF00D, Chunk("enter"));
    AddHandler(kOnOtherEnter, 0x0BADF00E, Chunk("other")); // a state of another activity
    AddHandler(kOnInitialPing, 0x0BADF00F, Chunk("ping"));
    a1->BuildStates();
    ASSERT_EQ(a1->States().size(), 3u) << "states owned by the race base; the other base's state is not";
    GState* initial = a1->FindState("initial");
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->GetKey(), kInitial);
    EXPECT_EQ(a1->FindState("nope"), nullptr);
    ASSERT_EQ(a1->States().at(initial).size(), 2u);
    EXPECT_EQ(a1->States().at(initial)[0]->GetKey(), 0x0BADF00Du) << "list order";
    EXPECT_TRUE(a1->States().at(a1->FindState("run")).empty());
}

TEST_F(Activities, ActivationEntersInitialAtThePumpAndRunsItsHandler) {
    AddHandler(kOnInitialEnter, 0x0BADF00D, Chunk("enter"));
    a1->Activate();
    EXPECT_TRUE(a1->IsActive());
    EXPECT_EQ(a1->GetCurrentState(), nullptr) << "the change waits for the event queue";
    EXPECT_TRUE(mHost.calls.empty());
    EventSys::PumpGeneralQueue();
    ASSERT_NE(a1->GetCurrentState(), nullptr);
    EXPECT_STREQ(a1->GetCurrentState()->GetName(), "initial");
    EXPECT_EQ(mHost.subscribed[kMStateEnter], 1);

    ASSERT_EQ(mHost.calls.size(), 1u);
    EXPECT_EQ(mHost.calls[0].name, "h_0BADF00D");
    EXPECT_EQ(mHost.chunkNames, std::vector<std::string>{"Handler"});
    EXPECT_EQ(mHost.pushedInstance, a1) << "first argument: the activity's userdata";
    EXPECT_TRUE(mHost.payloadWasNil) << "state entry carries no payload";
    // The values sit on the stack as payload, userdata, table, but the handler takes userdata,
    // payload, table. With the payload at slot n the arguments are therefore n+1, n, n+2.
    const int payload = mHost.calls[0].args[1];
    EXPECT_EQ(mHost.calls[0].args[0], payload + 1);
    EXPECT_EQ(mHost.calls[0].args[2], payload + 2) << "third argument: the activity's table";
    EXPECT_EQ(mHost.tables.count("gameplay/A1"), 1u) << "the table lives under the activity's path";
    EXPECT_TRUE(a1->HasScriptTable());
    EXPECT_EQ(mHost.top, payload) << "the stack is reset to below the context";
}

// A state change requested inside a handler is posted, not performed on the spot, so the handler
// still sees "initial" after both requests. The same pump then works through the two events: enter
// run, exit run, enter done. One pump thus yields four calls.
TEST_F(Activities, TwoChangesInOneHandlerBothHappenInOrder) {
    AddHandler(kOnInitialEnter, 0x0BADF00D, Chunk("enter"));
    AddHandler(kOnRunEnter, 0x0BADF010, Chunk("run"));
    AddHandler(kOnRunExit, 0x0BADF011, Chunk("runexit"));
    AddHandler(kOnDoneEnter, 0x0BADF012, Chunk("done"));
    // The host runs this body when the handler of that name is called, with boundActivity set to
    // the activity it runs for.
    mHost.scripts["h_0BADF00D"] = [this] {
        EXPECT_TRUE(mHost.boundActivity->RequestStateChange("run"));
        EXPECT_TRUE(mHost.boundActivity->RequestStateChange("done"));
        EXPECT_FALSE(mHost.boundActivity->RequestStateChange("missing")) << "an unknown name posts nothing";
        EXPECT_STREQ(mHost.boundActivity->GetCurrentState()->GetName(), "initial");
    };
    a1->Activate();
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"h_0BADF00D", "h_0BADF010", "h_0BADF011", "h_0BADF012"}));
    EXPECT_STREQ(a1->GetCurrentState()->GetName(), "done");

    // A change to the current state does nothing.
    mHost.calls.clear();
    // "done" has an enter handler here, so re-entering the state would show up as a call.
    GActivity::OnChangeStateEvent(kA1, kDone);
    EXPECT_TRUE(mHost.calls.empty());
}

// The event carries two bare keys, so each must resolve to the right kind of instance before
// anything changes: an activity first, a state second. kRound exists but is a trigger, which makes
// it wrong in either place, and 0x12345 names nothing.
TEST_F(Activities, StateChangeEventsNamingOtherKindsAreRefused) {
    a1->BuildStates();
    const struct {
        uint32_t instance, state;
        bool applies;
    } cases[] = {{kA1, kRun, true},
                 {kRound, kRun, false},
                 {kA1, kRound, false},
                 {kA1, 0x12345, false},
                 {0x12345, kRun, false}};
    for (const auto& c : cases)
        EXPECT_EQ(GActivity::OnChangeStateEvent(c.instance, c.state), c.applies) << std::hex << c.instance;
    // The first case moved A1 to "run", and the refused ones after it must leave it there.
    EXPECT_EQ(a1->GetCurrentState(), Find<GState>(kRun));
}

TEST_F(Activities, PayloadAndContextArePushedOncePerDelivery) {
    AddHandler(kOnInitialPing, 0x0BADF020, Chunk("one"));
    AddHandler(kOnInitialPing, 0x0BADF021, Chunk("two"));
    a1->Activate();
    EventSys::PumpGeneralQueue();
    struct {
        // The size counts the header too: 20 is 16 header bytes plus the 4-byte value. The
        // condition test below uses 24 for an 8-byte payload.
        Hermes::Message header{UCrc32(kPing), 20};
        uint32_t value = 7;
    } message;
    GDeliveryInfo info;
    info.kind = kPing;
    info.message = &message.header;
    info.state = mHost.State();
    // Activation has already run through the host, so its records are cleared to count this
    // delivery alone.
    mHost.calls.clear();
    mHost.payloadPushes = 0;
    a1->Deliver(info);
    ASSERT_EQ(CallNames(), (std::vector<std::string>{"h_0BADF020", "h_0BADF021"}));
    EXPECT_EQ(mHost.payloadPushes, 1);
    EXPECT_EQ(mHost.calls[0].args[0], mHost.calls[1].args[0]) << "one context for both handlers";
    // Deliver fills in the handler and activity fields as it goes, so the handler left behind is
    // the last one run.
    EXPECT_EQ(info.handler->GetKey(), 0x0BADF021u);
    EXPECT_EQ(info.activity, a1);

    // A kind the state has no handler for is ignored.
    mHost.calls.clear();
    info.kind = 0x70000002;
    a1->Deliver(info);
    EXPECT_TRUE(mHost.calls.empty());
}

// Both handlers hold the same packed script, but one has lost its last 4 bytes. Each runs twice:
// the good one unpacks and loads at its first run and reuses the chunk at the second, while the
// bad one fails to unpack both times and stays marked as not loaded.
TEST_F(Activities, CompressedChunksUnpackAndLoadOnceDamagedOnesRetry) {
    const std::vector<uint8_t> script = Chunk("a compressed handler body, long enough to be worth packing");
    GHandler* packed = AddHandler(kOnInitialEnter, 0x0BADF030, CodecWriters::EncodeBlock("HUFF", script));
    std::vector<uint8_t> damaged = CodecWriters::EncodeBlock("HUFF", script);
    damaged.resize(damaged.size() - 4);
    GHandler* broken = AddHandler(kOnInitialEnter, 0x0BADF031, damaged);
    for (int i = 0; i < 2; ++i) {
        packed->Run(1, 0, 2);
        broken->Run(1, 0, 2);
    }
    ASSERT_EQ(mHost.loads.size(), 1u) << "the chunk loads once; the damaged one never reaches the runtime";
    EXPECT_EQ(mHost.loads[0].first, std::string(script.begin(), script.end()));
    EXPECT_TRUE(packed->IsChunkLoaded());
    EXPECT_FALSE(broken->IsChunkLoaded()) << "a failed load is tried again at the next run";
    // Clearing the loaded mark makes the next run load the chunk again, which takes the count from
    // 1 to 2.
    packed->ResetLoaded();
    packed->Run(1, 0, 2);
    EXPECT_EQ(mHost.loads.size(), 2u);
}

// Destroying a persistent activity writes a record to the persistent store, and constructing one
// with the same key reads it back. An activity that was in "done" keeps its state across this but
// loses its script variables.
TEST_F(Activities, PersistentActivityInDoneComesBackInDoneWithoutItsVariables) {
    a1->Activate();
    EventSys::PumpGeneralQueue();
    a1->EnsureScriptTable();
    mHost.tables["gameplay/A1"] = "vars";
    GActivity::OnChangeStateEvent(kA1, kDone);
    a1->~GActivity(); // destroyed in place, as a pack's instances are
    EXPECT_EQ(mHost.tables.count("gameplay/A1"), 0u) << "the table is dropped";
    const auto* record = static_cast<const uint32_t*>(mData.Store().FindPersistent(kA1));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], HashString32("done"));
    // Bit 0 is the active flag, bit 1 marks "done", and the upper 16 bits hold the table length: 1
    // + 2 + (0 << 16) = 3.
    EXPECT_EQ(record[1], 3u) << "was active, in done, no table";

    // Constructed in the storage just vacated and with the same key, so a1 points to a live object
    // again and the saved record is found.
    new (a1) GActivity(kA1);
    ASSERT_NE(a1->GetCurrentState(), nullptr);
    EXPECT_STREQ(a1->GetCurrentState()->GetName(), "done");
    EXPECT_FALSE(a1->HasScriptTable());
    a1->EnsureScriptTable();
    EXPECT_EQ(mHost.tables.at("gameplay/A1"), "") << "a new empty table when one is first needed";
}

TEST_F(Activities, SavedTablesRoundTripAndOverlongRecordsAreNotRestored) {
    a1->Activate();
    EventSys::PumpGeneralQueue();
    a1->EnsureScriptTable();
    mHost.tables["gameplay/A1"] = "x=1;y=2";
    a1->SaveState(true);
    EXPECT_TRUE(mHost.lastCompact) << "a persistent activity writes the compact form";
    auto* record = static_cast<uint32_t*>(mData.Store().Find(kA1));
    ASSERT_NE(record, nullptr);
    // "x=1;y=2" is 7 characters long, and the length goes in the upper 16 bits above the active
    // flag.
    EXPECT_EQ(record[1], 1u | (7u << 16)) << "active, length 7";
    a1->RestoreState();
    EXPECT_EQ(mHost.tables.at("gameplay/A1"), "x=1;y=2");
    EXPECT_TRUE(a1->HasScriptTable());

    // With the host's tables emptied, a table appearing after the restore could come just from the
    // record.
    mHost.tables.clear();
    a1->SaveState(true);
    record = static_cast<uint32_t*>(mData.Store().Find(kA1));
    // The claimed length of 200 has to be checked against the record's real size before the text
    // is read, otherwise the restore would run past its end.
    record[1] = 1u | (200u << 16); // claims more than the record holds
    a1->RestoreState();
    EXPECT_EQ(mHost.tables.count("gameplay/A1"), 0u);
    EXPECT_FALSE(a1->HasScriptTable());

    a1->Reset();
    EXPECT_EQ(mData.Store().Find(kA1), nullptr);
    EXPECT_EQ(a1->GetCurrentState(), nullptr);
    EXPECT_FALSE(a1->IsActive());
}

// A trigger counts the active activities that link to it and is disarmed when the count returns to
// zero. A1 and A2 both link the round trigger, so it stands at 2 and survives the first
// deactivation. Deactivating A2 a second time must not take the count below zero, or a later
// activation would leave it at 0.
TEST_F(Activities, LinkedTriggersStayArmedWhileAnyActivityIsActive) {
    GActivity* a2 = Find<GActivity>(kA2);
    GTrigger* round = Find<GTrigger>(kRound);
    a1->Activate();
    a2->Activate();
    EXPECT_TRUE(round->IsArmed());
    EXPECT_EQ(round->GetActivationCount(), 2);
    a1->Deactivate();
    EXPECT_TRUE(round->IsArmed());
    EXPECT_TRUE(a1->States().empty()) << "the state table goes with deactivation";
    a2->Deactivate();
    EXPECT_FALSE(round->IsArmed());
    EXPECT_EQ(round->GetActivationCount(), 0);
    a2->Deactivate();
    EXPECT_EQ(round->GetActivationCount(), 0) << "never below zero";

    // A1's marker child is walked: the box it links is armed once, though
    // the marker is reached both as a link and as a child.
    GTrigger* box = Find<GTrigger>(kBox);
    a1->Activate();
    EXPECT_EQ(box->GetActivationCount(), 1);
    EXPECT_TRUE(box->IsArmed());
    a1->Deactivate();
    EXPECT_FALSE(box->IsArmed());
}

// One condition record: argument from payload offset `from`, copied to
// `to`, `length` bytes, function key.
std::vector<uint8_t> Condition(uint8_t from, uint8_t to, uint8_t length, uint32_t function,
                               size_t size = 16) {
    // Byte layout: 0 source offset, 1 destination offset, 2 length, 3 resolved mark, 4 to 7
    // function slot, 8 to 11 function key, and from 12 the argument area. A size under 12 has no
    // room for the key, so it is left out.
    std::vector<uint8_t> r(size, 0);
    r[0] = from;
    r[1] = to;
    r[2] = length;
    if (size >= 12) std::memcpy(r.data() + 8, &function, 4);
    return r;
}

// CheckConditions works on the records themselves: it looks up each function by key, stores it in
// the slot, sets the resolved mark and copies the argument in from the message payload. A record
// whose function is unknown, or which is too short, does not affect the outcome, and with nothing
// left to judge the conditions hold.
TEST_F(Activities, ConditionsResolveInPlaceAndCopyOnlyInsideTheirBounds) {
    GHandler* h = AddHandler(kOnInitialPing, 0x0BADF040, {});
    Attrib::Instance& copy = *mCopies.back();
    const uint32_t kTime = 0xBF50744Eu, kUnknown = 0x12345678u;
    struct Case {
        std::vector<std::vector<uint8_t>> records;
        bool allMustHold;
        bool holds;
    };
    std::vector<Case> cases = {
        {{Condition(0, 0, 4, kTime)}, true, true},
        {{Condition(0, 0, 4, kUnknown)}, false, true}, // no function: the preset outcome holds
        {{}, false, true},
        {{Condition(0, 0, 4, kTime, 8)}, false, true}, // too short to be a record: skipped
        {{Condition(0, 0, 4, kUnknown), Condition(0, 0, 4, kTime)}, true, true},
    };
    for (Case& c : cases) {
        std::vector<std::vector<uint8_t>> storage = c.records;
        ASSERT_TRUE(copy.AddAttribute(GActivityKeys::kConditions, static_cast<uint32_t>(storage.size())));
        for (size_t i = 0; i < storage.size(); ++i) {
            // The blob holds a length and a pointer, not the bytes. The handler therefore writes
            // straight into the vectors in storage, which must stay alive and unmoved until the
            // checks below have read them.
            const Attrib::Blob blob{static_cast<uint32_t>(storage[i].size()), storage[i].data()};
            std::memcpy(copy.Get(GActivityKeys::kConditions).GetElementPointer(static_cast<uint32_t>(i)),
                        &blob, sizeof(blob));
        }
        // The attribute is added on the first pass and just overwritten on later ones.
        if (!copy.HasAttribute(GActivityKeys::kAllMustHold))
            copy.AddAttribute(GActivityKeys::kAllMustHold, 1);
        *static_cast<uint8_t*>(copy.Get(GActivityKeys::kAllMustHold).GetElementPointer(0)) = c.allMustHold;

        struct {
            Hermes::Message header{UCrc32(kPing), 24};
            uint32_t a = 0xAABBCCDD, b = 0x11223344;
        } message;
        EXPECT_EQ(h->CheckConditions(&message.header), c.holds) << c.records.size();
        for (auto& r : storage) {
            if (r.size() < 12) {
                EXPECT_EQ(r[3], 0) << "a short blob is not touched";
                continue;
            }
            EXPECT_EQ(r[3], 1) << "resolved";
            uint32_t slot, key;
            std::memcpy(&slot, r.data() + 4, 4);
            std::memcpy(&key, r.data() + 8, 4);
            // The slot is four bytes wide, so it keeps the low 32 bits of the function's address;
            // an unknown key leaves 0 there.
            EXPECT_EQ(slot, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(FindConditionFunction(key))));
            uint32_t copied;
            std::memcpy(&copied, r.data() + 12, 4);
            EXPECT_EQ(copied, 0xAABBCCDDu) << "the argument comes from the payload";
        }
    }

    // Copies that would leave the payload or the record are not made.
    std::vector<uint8_t> outside = Condition(6, 0, 4, kUnknown);  // payload is 8 bytes
    std::vector<uint8_t> overflow = Condition(0, 2, 4, kUnknown); // record holds 4 argument bytes
    // The first record would read payload bytes 6 to 9 of 8. The second would write argument bytes
    // 2 to 5 where a 16-byte record has 16 - 12 = 4. In both, the first destination byte must
    // still be zero afterwards.
    ASSERT_TRUE(copy.AddAttribute(GActivityKeys::kConditions, 2));
    std::vector<uint8_t>* records[] = {&outside, &overflow};
    for (uint32_t i = 0; i < 2; ++i) {
        const Attrib::Blob blob{16, records[i]->data()};
        std::memcpy(copy.Get(GActivityKeys::kConditions).GetElementPointer(i), &blob, sizeof(blob));
    }
    struct {
        Hermes::Message header{UCrc32(kPing), 24};
        uint32_t a = 0xAABBCCDD, b = 0x11223344;
    } message;
    h->CheckConditions(&message.header);
    EXPECT_EQ(outside[12], 0);
    EXPECT_EQ(overflow[14], 0);
}

} // namespace

namespace {

using namespace RuntimeTest;

// Building an activity from another gives it a new key and a writable collection that is a sibling
// of the source's, not a child. Since the parent is the same race base, the ancestry rule finds
// the same states and handlers for it.
TEST_F(Activities, AnActivityOverACopyHasItsOwnCollectionAndHeapLinks) {
    AddHandler(kOnInitialEnter, 0x0BADF050, Chunk("enter"));
    GActivity copy(a1);
    ASSERT_NE(copy.GetKey(), kA1);
    EXPECT_NE(copy.GetKey(), 0u);
    EXPECT_EQ(mData.FindInstance(copy.GetKey()), &copy);
    EXPECT_TRUE(copy.IsWritable());
    EXPECT_EQ(copy.GetCollection()->GetParentKey(), kRaceBase) << "the source's parent, not the source";
    EXPECT_TRUE(copy.IsPersistent()) << "the source's attributes come along";
    EXPECT_STREQ(copy.GetPath(), "gameplay/A1");
    EXPECT_TRUE(copy.GetFlags() & GRuntimeInstance::kFlagHeapLinks);
    EXPECT_EQ(copy.GetLinkCapacity(), 3u) << "a link and two children";
    copy.ResolveLinks(mData.LinkKeyShift());
    EXPECT_EQ(copy.FindLink(kLink, 0), Find<GRuntimeInstance>(kRound));

    // Its states and handlers are those of the source.
    copy.Activate();
    EventSys::PumpGeneralQueue();
    ASSERT_NE(copy.GetCurrentState(), nullptr);
    EXPECT_STREQ(copy.GetCurrentState()->GetName(), "initial");
    ASSERT_EQ(mHost.calls.size(), 1u);
    EXPECT_EQ(mHost.calls[0].name, "h_0BADF050");
    // Clears the state and the active flag before the local object is destroyed.
    copy.Reset();
}

TEST_F(Activities, WithoutAnInitialStateActivationWaitsWithNoState) {
    // States owned by the other base: none of them belongs to A1's copy
    // made under that base.
    Attrib::Instance other(Attrib::FindCollection(kGameplayClassKey, kOtherBase));
    // The instance gets its own collection under a new key, and moving it below the activity base
    // takes the state-owning bases out of its ancestry. This has to be done before the activity is
    // constructed, since that finds the collection by key.
    ASSERT_TRUE(other.Modify(kGameplayClassKey, 0xA0000030u));
    other.SetParent(kActivityBase);
    GActivity lonely(0xA0000030u);
    lonely.Activate();
    // Without the pump a missing state would prove nothing, because a normal activation also has
    // none until the queue runs.
    EventSys::PumpGeneralQueue();
    EXPECT_TRUE(lonely.IsActive());
    EXPECT_EQ(lonely.GetCurrentState(), nullptr);
    lonely.Deactivate();
}

} // namespace
