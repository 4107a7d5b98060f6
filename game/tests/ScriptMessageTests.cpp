/*
 * Checks the table of script message kinds against sources that do not depend on it: a second hash
 * routine, a hand-written list of sizes, and the memory layout of the payload structs. The hash
 * turns names into the keys by which both the table and the message registry are searched. The
 * tests cover keys, then sizes and offsets, then registry records, and last the sending of a
 * message built from a raw record. That last test delivers the message once through the general
 * queue and once directly, and its handler appends the received bytes to a global list that the
 * test clears first and reads afterwards.
 */
#include "game/hermes/ScriptMessages.h"

#include "game/events/EventSys.h"
#include "game/events/EventTypeRegistry.h"
#include "game/hermes/Hermes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Hermes::MessageFieldKind;
using Hermes::ScriptMessageKind;
namespace ScriptMessages = Hermes::ScriptMessages;

// A second lookup2, written from the algorithm's description, so the table's
// keys are checked against something other than the code that made them.
uint32_t Lookup2(const std::string& s) {
    // An empty string has the key 0 and skips the mixing, which would otherwise give a
    // nonzero-looking hash of the seed alone.
    if (s.empty()) return 0;
    // The starting value of c is the hash's seed. It is part of every key, so another seed would
    // change them all, the literals in the first test included.
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0xabcdef00u;
    auto mix = [&] {
        a -= b;
        a -= c;
        a ^= c >> 13;
        b -= c;
        b -= a;
        b ^= a << 8;
        c -= a;
        c -= b;
        c ^= b >> 13;
        a -= b;
        a -= c;
        a ^= c >> 12;
        b -= c;
        b -= a;
        b ^= a << 16;
        c -= a;
        c -= b;
        c ^= b >> 5;
        a -= b;
        a -= c;
        a ^= c >> 3;
        b -= c;
        b -= a;
        b ^= a << 10;
        c -= a;
        c -= b;
        c ^= b >> 15;
    };
    // Bytes are read as unsigned so that a character above 0x7F is not sign-extended when it is
    // widened and shifted. The word helper below puts the lowest byte first by shifts, so the
    // result does not depend on the machine's byte order.
    const auto* k = reinterpret_cast<const unsigned char*>(s.data());
    size_t len = s.size();
    auto word = [&](size_t i) {
        return uint32_t(k[i]) | uint32_t(k[i + 1]) << 8 | uint32_t(k[i + 2]) << 16 | uint32_t(k[i + 3]) << 24;
    };
    // Takes whole 12-byte blocks. "MCountdownDone" has 14 characters, so one block is mixed here
    // and the last two, 'n' and 'e', are left for the tail, where both go into a.
    while (len >= 12) {
        a += word(0);
        b += word(4);
        c += word(8);
        mix();
        k += 12;
        len -= 12;
    }
    // Adds the full length, not the remainder in len: 14 for "MCountdownDone", although only 2
    // bytes are left.
    c += static_cast<uint32_t>(s.size());
    for (size_t j = 0; j < len; ++j) {
        if (j < 4)
            a += uint32_t(k[j]) << (8 * j);
        else if (j < 8)
            b += uint32_t(k[j]) << (8 * (j - 4));
        else
            c += uint32_t(k[j]) << (8 * (j - 7)); // the low byte of c holds the length
    }
    // This mix runs even when the tail is empty, as for a 12-character name, because the length
    // has just been added to c.
    mix();
    return c;
}

// The message size of every kind with payload.
const std::map<std::string, uint32_t> kPayloadSizes = {
    {"MAIEngineRev", 28},
    {"MAudioReflection", 28},
    {"MBreakerStopCops", 44},
    {"MCommandRacerStart", 24},
    {"MControlWayreave", 32},
    {"MDriverNISComplete", 20},
    {"MDynoResults", 52},
    {"MEnterSafeHouse", 20},
    {"MForcePursuitStart", 20},
    {"MFreezeCamera", 20},
    {"MHideHUD", 24},
    {"MHubActivityStateChanged", 20},
    {"MHubCarChanged", 24},
    {"MHubCarChangedAcknowledge", 24},
    {"MHubEventChanged", 32},
    {"MHubEventStart", 20},
    {"MHubRoomStateChanged", 20},
    {"MJumpCut", 20},
    {"MLaunchPIP", 24},
    {"MMiscSound", 20},
    {"MNISComplete", 24},
    {"MNISFailed", 20},
    {"MNotifyAbandoned", 20},
    {"MNotifyChallengePassed", 20},
    {"MNotifyEngineBlown", 20},
    {"MNotifyEscaped", 20},
    {"MNotifyEscapeSafe", 20},
    {"MNotifyEventReady", 20},
    {"MNotifyFinished", 20},
    {"MNotifyHandicapEntered", 20},
    {"MNotifyInitiateHandicap", 20},
    {"MNotifyKnockedOut", 20},
    {"MNotifyLapFinished", 28},
    {"MNotifyLoadHeat", 24},
    {"MNotifyMilestoneProgress", 24},
    {"MNotifyMilestoneReached", 24},
    {"MNotifyMusicFlow", 24},
    {"MNotifyPassingMove", 24},
    {"MNotifyPinkSlipOutcome", 20},
    {"MNotifyPlayerFinished", 24},
    {"MNotifyPlayerRanking", 24},
    {"MNotifyPlayerRep", 24},
    {"MNotifyRaceFinished", 20},
    {"MNotifyRacePlacement", 28},
    {"MNotifyRacerFinished", 24},
    {"MNotifyRacerReady", 20},
    {"MNotifyRacerStarted", 20},
    {"MNotifyRacerTimer", 24},
    {"MNotifyRaceTime", 28},
    {"MNotifyRaceTimeSecTick", 20},
    {"MNotifyRawButtonPress", 20},
    {"MNotifySectorRecordBroken", 20},
    {"MNotifySectorTriggerEnter", 32},
    {"MNotifySimTick", 24},
    {"MNotifySpeechStatus", 20},
    {"MNotifySpeedTrap", 28},
    {"MNotifyStagingEntered", 24},
    {"MNotifySurfaceFX", 20},
    {"MNotifyTimer", 20},
    {"MNotifyTrackRecordBroken", 20},
    {"MNotifyVehicleDestroyed", 20},
    {"MPerpBusted", 20},
    {"MPerpEscaped", 20},
    {"MPlayerStateEnter", 24},
    {"MPlayerStateExit", 24},
    {"MPlayJukeboxSong", 24},
    {"MPursuitBreaker", 20},
    {"MPursuitOver", 20},
    {"MRaceStateEnter", 20},
    {"MRaceStateExit", 20},
    {"MReqBackup", 20},
    {"MReqRoadBlock", 20},
    {"MSceneryUpdated", 20},
    {"MSetCopAutoSpawnMode", 20},
    {"MSetCopsEnabled", 20},
    {"MSetTrafficSpeed", 28},
    {"MShiftedUp", 20},
    {"MSpawnCop", 48},
    {"MSpawnTraffic", 44},
    {"MStartHurryUpTimer", 20},
    {"MTriggerEnter", 24},
    {"MTriggerExit", 24},
    {"MTriggerInside", 24},
    {"MUnspawnCop", 24},
    {"MWheelieEnd", 20},
    {"MWheelieStart", 20},
};

TEST(ScriptMessageKinds, KeysAreTheLookup2OfTheNames) {
    // The literals pin down the local hash before it is used to judge the table. Without them, an
    // error in this copy would be blamed on the table's keys.
    EXPECT_EQ(Lookup2("MCountdownDone"), 0xd98fa287u);
    EXPECT_EQ(Lookup2("fRacer"), 0xb1413031u);
    EXPECT_EQ(Lookup2("MEnterPostRaceFlow"), 0x634f0350u);
    EXPECT_EQ(Lookup2("MNotifyRacerFinished"), 0x6bff60a2u);
    for (const ScriptMessageKind& kind : ScriptMessages::All()) {
        EXPECT_EQ(kind.key, Lookup2(kind.name)) << kind.name;
        // A field's key is hashed from its name with an "f" in front, so the field Racer is looked
        // up as "fRacer".
        for (const Hermes::MessageField& f : kind.Fields())
            EXPECT_EQ(f.fieldKey, Lookup2(std::string("f") + f.name)) << kind.name << "." << f.name;
    }
}

TEST(ScriptMessageKinds, SizesAndOffsetsAreTheStatedLayouts) {
    uint32_t withPayload = 0, without = 0, declared = 0;
    for (const ScriptMessageKind& kind : ScriptMessages::All()) {
        // Kinds that scripts can't see are only declared and have size 0. They are counted and
        // skipped here, before the size list is consulted.
        if (!kind.scriptVisible) {
            ++declared;
            EXPECT_EQ(kind.size, 0u) << kind.name;
            continue;
        }
        auto it = kPayloadSizes.find(kind.name);
        if (it == kPayloadSizes.end()) {
            ++without;
            // 16 bytes is the bare message header, so a kind absent from the size list must have
            // no fields.
            EXPECT_EQ(kind.size, 16u) << kind.name;
            EXPECT_EQ(kind.fieldCount, 0u) << kind.name;
        } else {
            ++withPayload;
            EXPECT_EQ(kind.size, it->second) << kind.name;
            // A script's record is 8 bytes shorter than the message: it holds only kind and port
            // before the payload, 8 bytes instead of 16. MHubEventChanged is 32 bytes as a message
            // and 24 as a record.
            EXPECT_EQ(kind.RecordSize(), it->second - 8u) << kind.name;
        }
    }
    // Also catches a stale entry in the size list: a name that matches no visible kind is never
    // counted, so the total falls short. The two literal counts below must be changed when a kind
    // without payload or a declared-only kind is added or removed.
    EXPECT_EQ(withPayload, kPayloadSizes.size());
    EXPECT_EQ(without, 62u);
    EXPECT_EQ(declared, 9u);

    // Offsets of a few layouts, from the table and from the payload structs.
    auto offset = [](const char* kind, const char* field) -> int {
        const ScriptMessageKind* k = ScriptMessages::Find(Lookup2(kind));
        // An unknown kind or field gives -1, which no expected offset equals, so a misspelt name
        // fails the check.
        if (k == nullptr) return -1;
        for (const auto& f : k->Fields())
            if (std::strcmp(f.name, field) == 0) return f.offset;
        return -1;
    };
    EXPECT_EQ(offset("MHideHUD", "ShowFlashers"), 16);
    EXPECT_EQ(offset("MHideHUD", "SettingsIndex"), 20);
    EXPECT_EQ(offset("MHubEventChanged", "Collisions"), 24);
    EXPECT_EQ(offset("MHubEventChanged", "GameRanked"), 29);
    EXPECT_EQ(offset("MAudioReflection", "Covered"), 24);
    EXPECT_EQ(offset("MBreakerStopCops", "Duration"), 32);
    EXPECT_EQ(offset("MSpawnCop", "RoadBlock"), 45);
    EXPECT_EQ(offset("MPlayJukeboxSong", "AttribKey"), 16);

    const Hermes::MHubEventChanged hub;
    // Offsets are measured from the start of the whole object, header included, to match the
    // table's offsets, which start at 16 for the first payload field.
    const auto* base = reinterpret_cast<const char*>(&hub);
    EXPECT_EQ(reinterpret_cast<const char*>(&hub.Collisions) - base, 24);
    EXPECT_EQ(reinterpret_cast<const char*>(&hub.GameRanked) - base, 29);
    const Hermes::MSpawnCop cop;
    EXPECT_EQ(reinterpret_cast<const char*>(&cop.VehicleName) - reinterpret_cast<const char*>(&cop), 40);
    EXPECT_EQ(reinterpret_cast<const char*>(&cop.RoadBlock) - reinterpret_cast<const char*>(&cop), 45);
    // Constructors of the kinds the game builds fill header and fields.
    const Hermes::MNotifySimTick tick(2.0f, 0.5f);
    EXPECT_EQ(tick.GetKind(), Lookup2("MNotifySimTick"));
    EXPECT_EQ(tick.GetSize(), 24u);
    // The two constructor arguments differ, so this shows that TimeStep takes the second one.
    EXPECT_EQ(tick.TimeStep, 0.5f);
    const Hermes::MTriggerEnter enter(0x1234, reinterpret_cast<HSIMABLE>(7));
    EXPECT_EQ(enter.Sender, 0x1234u);
    // The handle is just the number 7 cast to the handle type; the test compares its value and
    // never dereferences it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(enter.Element), 7u);
    const Hermes::MSetTrafficSpeed speed(50.0f, 60.0f, 1, 99);
    EXPECT_EQ(speed.GetTarget(), 99u);
    EXPECT_EQ(Hermes::MCountdownDone().GetSize(), 16u);
    EXPECT_EQ(hub.GetSize(), 32u);
    EXPECT_EQ(hub.GetKind(), Lookup2("MHubEventChanged"));
}

TEST(ScriptMessageKinds, EveryKindIsInTheMessageRegistry) {
    ASSERT_TRUE(ScriptMessages::Registered());
    for (const ScriptMessageKind& kind : ScriptMessages::All()) {
        const EventTypeRecord* r = FindMessageType(kind.key);
        ASSERT_NE(r, nullptr) << kind.name;
        // Compares addresses: the lookup must return the table's own entry, not an equal copy.
        EXPECT_EQ(ScriptMessages::Find(kind.key), &kind);
        EXPECT_STREQ(r->name, kind.name);
        EXPECT_EQ(r->flags, kind.scriptVisible ? 3u : 0u) << kind.name;
        EXPECT_EQ(r->function.sendMessage != nullptr, kind.scriptVisible) << kind.name;
        // Size 0 must not reach the subtraction, since 0 - 8 wraps round in unsigned arithmetic.
        EXPECT_EQ(r->recordSize, kind.scriptVisible ? kind.size - 8u : 0u) << kind.name;
        // Must stop the test on a mismatch, because the loop below indexes both field arrays by
        // the registry's count.
        ASSERT_EQ(r->fieldCount, kind.fieldCount);
        for (uint32_t i = 0; i < r->fieldCount; ++i) {
            EXPECT_EQ(r->fields[i].typeKey, kind.fields[i].typeKey);
            EXPECT_EQ(r->fields[i].fieldKey, kind.fields[i].fieldKey);
            EXPECT_EQ(r->fields[i].flags, 0u);
            EXPECT_EQ(r->fields[i].width, kind.fields[i].width);
        }
    }
    EXPECT_EQ(FindMessageType(Lookup2("MNoSuchKind")), nullptr);
    EXPECT_EQ(ScriptMessages::Find(Lookup2("MNoSuchKind")), nullptr);
    // The declared-only kinds and the visible kinds in key order.
    EXPECT_FALSE(ScriptMessages::Find(Lookup2("MNotifyGlassDamage"))->scriptVisible);
    uint32_t previous = 0;
    for (uint16_t i : ScriptMessages::VisibleByKey()) {
        // Strictly greater, so the index list is proved free of duplicate keys as well as sorted;
        // starting from 0 also rules out a key of 0.
        EXPECT_GT(ScriptMessages::All()[i].key, previous);
        EXPECT_TRUE(ScriptMessages::All()[i].scriptVisible);
        previous = ScriptMessages::All()[i].key;
    }
    // Payload types carry their fixed keys.
    const ScriptMessageKind* car = ScriptMessages::Find(Lookup2("MHubCarChanged"));
    EXPECT_EQ(car->fields[0].typeKey, 0xe467365eu);
    EXPECT_EQ(ScriptMessages::Find(Lookup2("MNotifySurfaceFX"))->fields[0].typeKey, 0x6ce5937cu);
    EXPECT_EQ(ScriptMessages::Find(Lookup2("MPlayJukeboxSong"))->fields[0].width, 8u);
}

std::vector<std::vector<unsigned char>> gHeard;
void Heard(const Hermes::Message& m) {
    const auto* p = reinterpret_cast<const unsigned char*>(&m);
    // Copies as many bytes as the message's own header states, so the 32-byte check in the test
    // below also covers the size field. The copy stays valid after the handler returns.
    gHeard.emplace_back(p, p + m.GetSize());
}

TEST(ScriptMessageKinds, SendFromRecordBuildsThePayloadFieldByField) {
    Hermes::ResetPorts();
    EventSys::InitQueues();
    gHeard.clear();
    const uint32_t id =
        Hermes::SubscribeFunction(Heard, UCrc32("MHubEventChanged"), Hermes::Ports::kGameplay);
    Hermes::SetTargetFilter(id, false);
    // {kind, port, payload}: the record's padding bytes are not copied.
    unsigned char record[24];
    // The filler makes a copied padding byte visible. The flags fill record bytes 16 to 21, so
    // bytes 22 and 23 stay 0xEE, while the matching message bytes 30 and 31 are expected to be 0.
    std::memset(record, 0xEE, sizeof record);
    const uint32_t head[4] = {0, Hermes::Ports::kGameplay.GetValue(), 0xFFFFFFFFu, 7};
    std::memcpy(record, head, sizeof head);
    const unsigned char flags[6] = {1, 0, 1, 0, 1, 1};
    std::memcpy(record + 16, flags, sizeof flags);
    // Has to follow the copy of head, whose first word is a 0 that would overwrite the kind.
    reinterpret_cast<uint32_t*>(record)[0] = Lookup2("MHubEventChanged");

    EXPECT_EQ(SendMessageFromRecord(record, true), 1); // posted
    // Posting reports 1 although no handler has run yet; delivery waits for the pump of the
    // general queue.
    EXPECT_TRUE(gHeard.empty());
    EventSys::PumpQueue(EventSys::kGeneralQueue);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(SendMessageFromRecord(record, false), 1); // sent at once to one handler
    ASSERT_EQ(gHeard.size(), 2u);
    // Both deliveries are held to the same bytes, so posting and direct sending must build
    // identical messages. The payload begins at word 4 here but at word 2 in the record, as the
    // message header has two more words: the size and one that is 0.
    for (const auto& m : gHeard) {
        ASSERT_EQ(m.size(), 32u);
        uint32_t words[6];
        std::memcpy(words, m.data(), sizeof words);
        EXPECT_EQ(words[0], Lookup2("MHubEventChanged"));
        EXPECT_EQ(words[1], Hermes::Ports::kGameplay.GetValue());
        EXPECT_EQ(words[2], 32u);
        EXPECT_EQ(words[3], 0u);
        EXPECT_EQ(words[4], 0xFFFFFFFFu);
        EXPECT_EQ(words[5], 7u);
        EXPECT_EQ(std::vector<unsigned char>(m.begin() + 24, m.end()),
                  (std::vector<unsigned char>{1, 0, 1, 0, 1, 1, 0, 0}));
    }
    // Ports and queues are shared by the tests in this program, so they are reset again to keep
    // this test's subscription from affecting later ones.
    Hermes::ResetPorts();
    EventSys::InitQueues();
}

} // namespace
