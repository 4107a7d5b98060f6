/*
 * Checks that building a pack's runtime instances fills one preallocated block, and that the
 * instances can then be found by key or kind, are linked to one another and disappear again on
 * teardown. The tests share the fixture's pack and data: Build has to succeed before a lookup can
 * return an instance, and Destroy turns the same lookups back to null. Other tests shrink the
 * block to force a refusal, offer a link table that is too small, and read positions and facings.
 */
#include "gameplay/tests/RuntimeFixture.h"

#include "core/Hash.h"
#include "files/writers/CodecWriters.h"
#include "game/hermes/Hermes.h"

#include <cmath>

namespace {

using namespace RuntimeTest;

using Factory = RuntimeFixture;

TEST_F(Factory, BuildsEachKindInPlaceWithListsRegistryAndLinks) {
    ASSERT_TRUE(Build());
    const auto* table = static_cast<const GRuntimeTable*>(mCore->runtimeTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->pack, mCore);
    // Templates (bases, handler templates, the template trigger) are never built.
    const uint32_t counts[kNumRuntimeKinds] = {2, 0, 4, 1, 11, 1, 1};
    for (int k = 0; k < kNumRuntimeKinds; ++k) {
        EXPECT_EQ(table->kinds[k].count, counts[k]) << "kind " << k;
        // A kind with no instances is left out of the size check, so the object size its table
        // entry holds does not matter here.
        if (counts[k]) {
            EXPECT_EQ(table->kinds[k].objectSize, RuntimeObjectSize(k));
        }
    }
    EXPECT_EQ(mData.FindInstance(kTemplateTrigger), nullptr);
    EXPECT_LE(table->cursor, mCore->runtimeSize) << "the sections stay inside the measured block";

    // Every instance lies in the block and answers by key and by kind.
    for (uint32_t key : {kA1, kA2, kInitial, kRound, kBox, kMarker, kCharacter, kLayout}) {
        GRuntimeInstance* i = mData.FindInstance(key);
        ASSERT_NE(i, nullptr) << std::hex << key;
        EXPECT_GE(reinterpret_cast<uint8_t*>(i), mCore->runtimeBlock);
        EXPECT_LT(reinterpret_cast<uint8_t*>(i), mCore->runtimeBlock + mCore->runtimeSize);
        EXPECT_TRUE(i->IsAlive());
    }
    EXPECT_EQ(FindActivityByKey(kA1), Find<GActivity>(kA1));
    EXPECT_EQ(FindTriggerByKey(kBox), Find<GTrigger>(kBox));
    EXPECT_EQ(FindMarkerByKey(kMarker), Find<GMarker>(kMarker));
    EXPECT_EQ(FindCharacterByKey(kCharacter), Find<GCharacter>(kCharacter));
    // kA1 was just found as an activity, so null here shows that the search goes by kind and not
    // through the whole registry.
    EXPECT_EQ(FindTriggerByKey(kA1), nullptr) << "a key of another kind is not in the trigger list";

    // Links: the single attribute and the Children entries that name instances.
    GActivity* a1 = Find<GActivity>(kA1);
    EXPECT_TRUE(a1->GetFlags() & GRuntimeInstance::kFlagLinksResolved);
    EXPECT_EQ(a1->GetLinkCount(), 2u) << "the child naming no instance is left out";
    // The second argument counts links under the same key: index 0 gives kRound and index 1 is
    // already past the end.
    EXPECT_EQ(a1->FindLink(kLink, 0), Find<GRuntimeInstance>(kRound));
    EXPECT_EQ(a1->FindLink(kLink, 1), nullptr);
    EXPECT_EQ(a1->FindLink(Attrib::StringToKey("marker"), 0), Find<GRuntimeInstance>(kMarker))
        << "a child is linked under the key of the last part of its path";
    // Starts at 1 because each pass looks back at its predecessor. The strict comparison also
    // rules out two links with equal keys in this data.
    for (uint32_t i = 1; i < a1->GetLinkCount(); ++i)
        EXPECT_LT(a1->GetLinks()[i - 1].key, a1->GetLinks()[i].key);

    // Masked iteration walks the list once; the mask picks by flag bits.
    int triggers = 0;
    for (TriggerIterator it; it.Get(); it.Next())
        ++triggers;
    EXPECT_EQ(triggers, 11);
    int finishes = 0;
    // The pointer is declared in the loop condition, so a null from Get ends the walk.
    for (TriggerIterator it(GTrigger::kFinish); GTrigger* t = it.Get(); it.Next()) {
        EXPECT_EQ(t->GetKey(), kFinish);
        ++finishes;
    }
    EXPECT_EQ(finishes, 1);

    // Called by hand so that the lists, the registry and the table pointer can be examined while
    // the pack still exists.
    GRuntimeInstanceFactory::Destroy(mCore);
    for (int k = 0; k < kNumRuntimeKinds; ++k)
        EXPECT_EQ(GRuntimeInstance::ListHead(k), nullptr) << "kind " << k << " leaves an empty list";
    EXPECT_EQ(mData.FindInstance(kA1), nullptr);
    EXPECT_EQ(mCore->runtimeTable, nullptr);
}

TEST_F(Factory, InstancesBeyondTheMeasuredBlockRefuseThePack) {
    const uint32_t measured = mCore->runtimeSize;
    // Only the recorded size is lowered and the block itself stays as it is, so restoring the
    // number is enough for the later build to fit.
    mCore->runtimeSize = 256; // room for the table and hardly anything else
    EXPECT_FALSE(GRuntimeInstanceFactory::Build(mCore));
    mCore->runtimeSize = measured;
    for (int k = 0; k < kNumRuntimeKinds; ++k)
        EXPECT_EQ(GRuntimeInstance::ListHead(k), nullptr) << "nothing half-built stays";
    EXPECT_EQ(mData.FindInstance(kA1), nullptr);
    EXPECT_TRUE(Build()) << "the measured block holds them all";
}

TEST_F(Factory, LinkTablesNeverTakeMoreLinksThanTheyHold) {
    ASSERT_TRUE(Build());
    GActivity* a1 = Find<GActivity>(kA1);
    // Room for one link, while the first test shows that this activity resolves two; a count of 1
    // therefore means the second was dropped and not written past the array.
    GRuntimeInstance::Link room[1];
    a1->SetLinkTable(room, 1, false);
    a1->ResolveLinks(mData.LinkKeyShift());
    EXPECT_EQ(a1->GetLinkCount(), 1u);
}

TEST_F(Factory, PositionsAndFacingsComeFromTheLayout) {
    ASSERT_TRUE(Build());
    Vector3 p{}, d{};
    GMarker* marker = Find<GMarker>(kMarker);
    ASSERT_TRUE(marker->GetPosition(p));
    EXPECT_FLOAT_EQ(p.x, -20.0f);
    EXPECT_FLOAT_EQ(p.y, 30.0f);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
    ASSERT_TRUE(marker->GetDirection(d));
    // Compared with a tolerance because the sine and cosine of a quarter turn do not come out as
    // exactly 1 and 0 in floating point.
    EXPECT_NEAR(d.x, -1.0f, 1e-6f) << "90 degrees turns (0, 0, 1) a quarter turn back";
    EXPECT_NEAR(d.z, 0.0f, 1e-6f);
    EXPECT_TRUE(Find<GTrigger>(kRound)->GetPosition(p));
    EXPECT_FALSE(Find<GActivity>(kA1)->GetPosition(p)) << "activities have no place";
    EXPECT_FALSE(Find<GCharacter>(kCharacter)->GetDirection(d));
}

} // namespace
