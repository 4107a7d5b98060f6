// The world's restart state: the flag word, the object record and the
// world-object list whose objects with a reset are put back in list order.
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gResets;

struct Listed : UCOM::Object, IWorldObjectReset {
    explicit Listed(std::string n, Listed* takesOff = nullptr)
        : IWorldObjectReset(this), name(std::move(n)), other(takesOff) {}
    void ResetForRestart() override {
        gResets.push_back(name);
        if (other != nullptr) WorldObjects::Remove(other);
    }
    std::string name;
    Listed* other;
};

TEST(WorldObjectList, OnlyListedObjectsWithAResetAreResetInListOrder) {
    gResets.clear();
    Listed b("b"), a("a");
    UCOM::Object plain; // listed, but with nothing to reset
    WorldObjects::Add(&b);
    WorldObjects::Add(&plain);
    WorldObjects::Add(&a);
    WorldObjects::Add(&b); // listed once
    WorldObjects::Add(nullptr);
    EXPECT_EQ(WorldObjects::Count(), 3);
    WorldObjects::ResetAll();
    EXPECT_EQ(gResets, (std::vector<std::string>{"b", "a"}));

    // An object taken off the list by an earlier one's reset is not reset.
    gResets.clear();
    Listed first("first", &a);
    WorldObjects::Remove(&b);
    WorldObjects::Remove(&a);
    WorldObjects::Add(&first);
    WorldObjects::Add(&a);
    WorldObjects::ResetAll();
    EXPECT_EQ(gResets, (std::vector<std::string>{"first"}));
    WorldObjects::Remove(&first);
    WorldObjects::Remove(&plain);
    EXPECT_EQ(WorldObjects::Count(), 0);
    WorldObjects::ResetWorldObject(nullptr);
}

TEST(WorldStateFlags, BitsAreSetAndClearedAloneAndTheRecordEmpties) {
    WorldState::ClearFlags(~0u);
    WorldState::SetFlags(0x1 | WorldState::kRestartRacing);
    WorldState::ClearFlags(0x1);
    EXPECT_EQ(WorldState::GetFlags(), WorldState::kRestartRacing);
    WorldState::ClearFlags(WorldState::kRestartRacing);
    EXPECT_EQ(WorldState::GetFlags(), 0u);

    TheWorldObjectRecord() = {3, 0x1234, 2};
    ResetWorldObjectRecord();
    EXPECT_EQ(TheWorldObjectRecord().count, 0);
    EXPECT_EQ(TheWorldObjectRecord().key, -1);
    EXPECT_EQ(TheWorldObjectRecord().secondCount, 0);
}

} // namespace
