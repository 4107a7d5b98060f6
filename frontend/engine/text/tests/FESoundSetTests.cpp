// Interface sounds: the sound-set stack's bounds, the silent "default" set
// and "NONE" sounds, the layout-held types, the fallback to the default
// collection and the front-end sound list.
#include "frontend/engine/text/FESoundSets.h"

#include "attrib/Database.h"
#include "attrib/tests/support/VaultWriter.h"
#include "frontend/engine/fe/FEUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWordType = 0x5A0F1A11u;
constexpr uint32_t kEntryType = 0x5A0F1A13u;
constexpr uint32_t kMenuSet = 0x100;
constexpr uint32_t kAccept = 0xA11, kType7 = 0xA07, kType8 = 0xA08;

// Takes the place of the sound player and keeps the played indices in order, so a silent event
// shows as a missing entry.
class Recorder final : public FEUISoundPlayer {
public:
    void PlayUISound(int index) override { played.push_back(index); }
    std::vector<int> played;
};

// A vault of sound sets: "default" (type 1: accept), a menu set (type 1:
// accept, type 2: "NONE", layout words for types 8 and 7) and the sound list.
class SoundVault : public ::testing::Test {
protected:
    void SetUp() override {
        using Attrib::Test::VaultWriter;
        const uint32_t cls = FESoundSetClassKey();
        VaultWriter w("fesounds");
        w.AddClass(cls, 8);
        w.Define(cls, FESoundSetAttributeKey(1), kWordType, 4);
        w.Define(cls, FESoundSetAttributeKey(2), kWordType, 4);
        w.Define(cls, kFESoundListEntries, kEntryType, sizeof(FESoundListEntry), true);
        w.AddCollection(cls, kFESoundSetDefault);
        w.Set(cls, kFESoundSetDefault, FESoundSetAttributeKey(1), kAccept);
        w.AddCollection(cls, kMenuSet);
        w.Set(cls, kMenuSet, FESoundSetAttributeKey(1), kAccept);
        w.Set(cls, kMenuSet, FESoundSetAttributeKey(2), kFESoundNone);
        // Types 8 and 7 live in the collection's layout, one 4-byte word each at offsets 0 and 4,
        // and have no attribute definition as types 1 and 2 do.
        w.SetLayout(cls, kMenuSet, 0, kType8);
        w.SetLayout(cls, kMenuSet, 4, kType7);
        w.AddCollection(cls, kFESoundList);
        const FESoundListEntry entries[] = {
            {kAccept, 5}, {kType7, 6}, {kType8, 7}, {FEHashString("click"), 9}, {kAccept, 99}};
        // The accept sound is listed twice, as 5 and 99, to show which entry a search returns.
        w.SetArray(cls, kFESoundList, kFESoundListEntries, sizeof(FESoundListEntry), 5, entries);
        mVault = std::make_unique<Attrib::Test::LoadedVault>("fesounds", w.Build());
        ASSERT_NE(mVault->Get(), nullptr);
    }
    void TearDown() override {
        Attrib::Database::Get().CollectGarbage();
        mVault->Unload();
    }
    // Declared before the scoped installation that refers to it: members are destroyed in reverse
    // order, so the player is uninstalled while the recorder still exists.
    Recorder recorder;
    FEUISoundService::Scoped installed{recorder};

private:
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
};

TEST_F(SoundVault, TheTopSetNamesEachTypesSound) {
    FESoundSetStack stack;
    stack.PlayEventSound(1);
    EXPECT_EQ(stack.GetEventSound(1), 0u) << "empty stack";

    stack.Push(kFESoundSetDefault);
    // Type 1 does have a sound in the default set, so the silence comes from that set being on top
    // and not from a missing entry.
    stack.PlayEventSound(1);
    EXPECT_TRUE(recorder.played.empty()) << "the default set is silent";

    stack.Push(kMenuSet);
    // Types 1, 7 and 8 lead through the list to 5, 6 and 7. Type 2 is "NONE", type 3 has no sound,
    // and 0 and 33 are out of range.
    for (int type : {1, 2, 7, 8, 3, 0, 33})
        stack.PlayEventSound(type);
    EXPECT_EQ(recorder.played, (std::vector<int>{5, 6, 7}))
        << "NONE, absent and out-of-range types are silent";
    EXPECT_EQ(stack.GetEventSound(2), kFESoundNone);

    recorder.played.clear();
    stack.Push(0x999); // unknown: the default collection answers
    stack.PlayEventSound(1);
    // Three pops match the three pushes, so the play after them finds an empty stack and the
    // single 5 comes from the unknown set.
    stack.Pop();
    stack.Pop();
    stack.Pop();
    stack.PlayEventSound(1);
    EXPECT_EQ(recorder.played, (std::vector<int>{5}));
}

TEST_F(SoundVault, SoundsAreFoundByNameInTheList) {
    EXPECT_EQ(FindFESoundIndex(kAccept), 5) << "the first entry wins";
    EXPECT_EQ(FindFESoundIndex(0x12345), -1);
    // The result tells found (0) from missing (-1); the index itself, 9, goes to the player.
    EXPECT_EQ(PlayFESoundByName("click"), 0);
    EXPECT_EQ(PlayFESoundByName("missing"), -1);
    EXPECT_EQ(recorder.played, (std::vector<int>{9}));
}

TEST(FESoundSetStack, PushesBeyondTenAndPopsBelowEmptyAreIgnored) {
    FESoundSetStack stack;
    stack.Pop();
    EXPECT_EQ(stack.GetTop(), -1);
    // The top index is -1 when empty and 9 when ten keys are held, so key 11 has no place and key
    // 10 stays on top.
    for (uint32_t k = 1; k <= 11; ++k)
        stack.Push(k);
    EXPECT_EQ(stack.GetTop(), 9);
    EXPECT_EQ(stack.GetTopKey(), 10u) << "the eleventh push is ignored";
    EXPECT_EQ(FindFESoundIndex(1), -1) << "no sound list without a vault";

    // The shared stack does not exist until Create, a second Create returns the same one, and
    // Destroy brings Get back to null.
    EXPECT_EQ(FESoundSetStack::Get(), nullptr);
    FESoundSetStack* made = FESoundSetStack::Create();
    EXPECT_EQ(FESoundSetStack::Create(), made);
    FESoundSetStack::Destroy();
    EXPECT_EQ(FESoundSetStack::Get(), nullptr);
}

} // namespace
