/*
 * Exercises attribute lookup, reference counting, garbage collection and runtime edits against one
 * small vault of car data. The vault's collections form a chain, kSportPlus under kSport under
 * kBase, beside a default collection, and most expected values depend on which link of that chain
 * holds them. Tests bind Instance objects to those collections, read or change them, and compare
 * the result with what the database then finds by key. The database is a single shared object, so
 * a test's runtime collections must be gone before the vault is unloaded and the next test starts.
 */
#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "attrib/tests/TestVault.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace AttribTest;
using Attrib::Instance;

// googletest builds a new fixture object for each test, so the vault is loaded by the mVault
// initializer before SetUp runs, and changes to its collections don't carry over.
class AttribInstance : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, which is why the bodies use the
    // vault without checking it.
    void SetUp() override { ASSERT_NE(mVault.Get(), nullptr); }
    // Instances local to the body are already destroyed, but the runtime collections they made may
    // still wait as garbage and hold references on vault collections as parents. They are
    // collected first, then the vault is unloaded; the class lookup proves that nothing kept the
    // class registered.
    void TearDown() override {
        Attrib::Database::Get().CollectGarbage();
        mVault.Unload();
        EXPECT_EQ(Attrib::Database::Get().GetClass(kCarClass), nullptr);
    }
    // Turns an absent value into -1 so that presence and value fit in one comparison. This works
    // only while no float in the test data is itself -1.
    static float F(const void* p) { return p != nullptr ? *static_cast<const float*>(p) : -1.0f; }

    Attrib::Test::LoadedVault mVault{"cars", CarVaultWriter().Build()};
};

// Lookup tries the collection itself, then its parents from nearest to farthest, then the class
// defaults. kMass stops at the first step with 900, while kTorque needs one step up to find 400.
TEST_F(AttribInstance, ValuesInheritThroughParentsAndClassDefaults) {
    Instance plus(kCarClass, kSportPlus);
    ASSERT_TRUE(plus.IsValid());
    struct Case {
        uint32_t key;
        float expected; // -1: absent
    } cases[] = {
        {kMass, 900.0f},   // own value wins over the parents' and the default
        {kTorque, 400.0f}, // from the parent
        {kSpeed, 88.5f},   // layout field, by key
        {kUnset, -1.0f},   // defined, set nowhere
        {0x7777u, -1.0f},  // not defined in the class
    };
    for (const Case& c : cases)
        EXPECT_EQ(F(plus.GetAttributePointer(c.key, 0)), c.expected) << std::hex << c.key;
    EXPECT_EQ(*static_cast<const int32_t*>(plus.GetAttributePointer(kOnlyDefault, 0)), 7); // class default
    // The index picks an element of the inherited array, so the second gear is read from kBase,
    // two links up.
    EXPECT_EQ(F(plus.GetAttributePointer(kGears, 1)), 2.0f); // grandparent's array
    // A text attribute's value is itself a pointer, hence the extra dereference. The std::string
    // on the right makes this compare characters, not addresses.
    EXPECT_EQ(*static_cast<const char* const*>(plus.GetAttributePointer(kName, 0)), std::string("base car"));
    EXPECT_EQ(F(plus.GetLayoutPointer()), 88.5f);

    // Class defaults count as present. Being defined in the class is not enough: kUnset has a
    // definition but no value anywhere.
    EXPECT_TRUE(plus.HasAttribute(kTorque));
    EXPECT_TRUE(plus.HasAttribute(kOnlyDefault));
    EXPECT_FALSE(plus.HasAttribute(kUnset));

    EXPECT_EQ(plus.GetCollectionKey(), kSportPlus);
    EXPECT_EQ(plus.GetClassKey(), kCarClass);
    EXPECT_EQ(plus.GetParentCollectionKey(), kSport);
    EXPECT_TRUE(plus.GetCollection()->HasAncestor(Attrib::FindCollection(kCarClass, kBase)));
    // The search for ancestors starts at the parent, so a collection is not its own ancestor.
    EXPECT_FALSE(plus.GetCollection()->HasAncestor(plus.GetCollection()));
}

// A failed lookup and a default-constructed instance must behave alike. Keyed reads give null, but
// the layout pointer falls back to the shared default area, so layout readers need no null check.
TEST_F(AttribInstance, UnboundInstanceReadsZeros) {
    Instance missing(kCarClass, 0x99999999u);
    Instance none;
    for (const Instance* i : {&missing, &none}) {
        EXPECT_FALSE(i->IsValid());
        EXPECT_EQ(i->GetAttributePointer(kMass, 0), nullptr);
        EXPECT_EQ(i->GetLayoutPointer(), Attrib::DefaultDataArea(0));
        EXPECT_EQ(i->GetCollectionKey(), 0u);
        EXPECT_EQ(i->GetClassKey(), 0u);
        EXPECT_EQ(i->GetParentCollectionKey(), 0u);
        EXPECT_FALSE(i->Get(kMass).IsValid());
        EXPECT_EQ(i->Get(kMass).GetLength(), 0u);
    }
}

TEST_F(AttribInstance, ArraysReportCountAndElementSize) {
    Instance base(kCarClass, kBase);
    Attrib::Attribute gears = base.Get(kGears);
    ASSERT_TRUE(gears.IsValid());
    EXPECT_EQ(gears.GetLength(), 3u);
    EXPECT_EQ(gears.mData, nullptr); // arrays give no data pointer
    EXPECT_EQ(gears.GetTypeKey(), FloatType());
    EXPECT_EQ(F(gears.GetElementPointer(2)), 1.25f);
    EXPECT_EQ(gears.GetElementPointer(3), nullptr);
    // Reads the stored array block directly, to confirm that its header agrees with the length and
    // element size seen through the attribute.
    auto* block = static_cast<const Attrib::Array*>(base.GetCollection()->ArrayBlock(gears.mNode));
    EXPECT_EQ(Attrib::Array::GetLength(block), 3u);
    EXPECT_EQ(block->GetElementSize(), 4u);
    EXPECT_EQ(base.GetAttributePointer(kGears, 3), nullptr);

    Attrib::Attribute mass = base.Get(kMass);
    // A single value acts as an array of length 1: index 0 is valid and index 1 gives null.
    EXPECT_EQ(mass.GetLength(), 1u);
    EXPECT_EQ(F(mass.mData), 1000.0f);
    EXPECT_EQ(mass.GetElementPointer(1), nullptr);
    EXPECT_EQ(mass.mCollection, base.GetCollection());

    // An inline array in the layout: read by key and in place.
    Instance plus(kCarClass, kSportPlus);
    EXPECT_EQ(plus.Get(kSlots).GetLength(), 2u);
    EXPECT_EQ(*static_cast<const int32_t*>(plus.GetAttributePointer(kSlots, 1)), 22);
    // The kSlots block starts 8 bytes into the layout, so generated code can reach it by offset
    // without a key lookup.
    auto* slots =
        reinterpret_cast<const Attrib::Array*>(static_cast<const uint8_t*>(plus.GetLayoutPointer()) + 8);
    EXPECT_EQ(slots->GetLength(), 2u);
    EXPECT_EQ(plus.Get(kTorque).mCollection, Attrib::FindCollection(kCarClass, kSport)); // owning parent
}

// Only keyed values stored in kBase itself are visited; inherited values, class defaults and
// layout fields such as kSpeed do not appear.
TEST_F(AttribInstance, IteratorWalksOwnAttributesInStoredOrder) {
    Instance base(kCarClass, kBase);
    std::vector<uint32_t> keys;
    Attrib::AttributeIterator it = base.GetIterator();
    // A new iterator already stands on the first attribute, so validity is tested before the first
    // key is read and Next only after it.
    for (bool more = it.IsValid(); more; more = it.Next())
        keys.push_back(it.GetKey());
    EXPECT_EQ(keys, (std::vector<uint32_t>{kMass, kGears, kName}));
    EXPECT_FALSE(it.Next());
}

TEST_F(AttribInstance, ReferenceCountsFollowBindings) {
    const Attrib::Collection* base = Attrib::FindCollection(kCarClass, kBase);
    const Attrib::Collection* sport = Attrib::FindCollection(kCarClass, kSport);
    // Counts are compared with a starting value because the vault and child collections hold
    // references of their own.
    int32_t baseRefs = base->GetRefCount(), sportRefs = sport->GetRefCount();
    {
        Instance a(base);
        Instance b(a);
        Instance c;
        c = b;
        // Construction from a pointer, copy construction and assignment each take one reference:
        // a, b and c make three.
        EXPECT_EQ(base->GetRefCount(), baseRefs + 3);
        c.ChangeCollection(sport);
        EXPECT_EQ(base->GetRefCount(), baseRefs + 2);
        EXPECT_EQ(sport->GetRefCount(), sportRefs + 1);
        // Neither self-assignment nor rebinding to the same collection may change the count; a
        // release without a matching add would show up here.
        c = c; // self-assignment keeps the reference
        c.ChangeCollection(sport);
        EXPECT_EQ(sport->GetRefCount(), sportRefs + 1);
        // Releasing unbinds b at once, so its destructor must not drop a second reference. Only a
        // still holds base here, and the counts after the block would expose a double release.
        Attrib::Gen::ReleaseInstance(&b);
        EXPECT_FALSE(b.IsValid());
        EXPECT_EQ(base->GetRefCount(), baseRefs + 1);
    }
    EXPECT_EQ(base->GetRefCount(), baseRefs);
    EXPECT_EQ(sport->GetRefCount(), sportRefs);
}

// A RefSpec names a collection by class and collection key and remembers the pointer once
// resolved. The cache sits at byte 8 and is inspected with memcpy; copying 4 bytes fills the
// pointer only where pointers are 32 bits wide.
TEST_F(AttribInstance, RefSpecResolvesAndCaches) {
    Instance plus(kCarClass, kSportPlus);
    auto* stored = static_cast<const Attrib::RefSpec*>(plus.GetAttributePointer(kRef, 0));
    ASSERT_NE(stored, nullptr);
    uint32_t cache;
    std::memcpy(&cache, reinterpret_cast<const uint8_t*>(stored) + 8, 4);
    EXPECT_EQ(cache, 0u); // cleared at load
    const Attrib::Collection* base = Attrib::FindCollection(kCarClass, kBase);
    EXPECT_EQ(stored->GetCollection(), base);
    const Attrib::Collection* cached;
    std::memcpy(&cached, reinterpret_cast<const uint8_t*>(stored) + 8, 4);
    EXPECT_EQ(cached, base);
    // Releasing clears only the cached pointer. The keys stay, so the same spec resolves again for
    // viaRef below.
    stored->ReleaseCollection();
    std::memcpy(&cached, reinterpret_cast<const uint8_t*>(stored) + 8, 4);
    EXPECT_EQ(cached, nullptr);

    Instance viaRef(*stored);
    EXPECT_EQ(viaRef.GetCollection(), base);

    Attrib::RefSpec dangling(kCarClass, 0x5151u);
    EXPECT_EQ(dangling.GetCollection(), nullptr);
    EXPECT_EQ(dangling.GetCollectionOrDefault(),
              Attrib::FindCollection(kCarClass, Attrib::kDefaultCollectionKey));
    Instance other(base);
    other.SetRefSpec(dangling);
    // Setting an unresolvable reference drops the old binding to base instead of keeping it.
    EXPECT_FALSE(other.IsValid());
    other.SetRefSpecOrDefault(dangling);
    EXPECT_EQ(other.GetCollectionKey(), Attrib::kDefaultCollectionKey);
    EXPECT_EQ(Attrib::FindCollectionOrDefault(kCarClass, 0x5151u)->GetKey(), Attrib::kDefaultCollectionKey);
    // The fallback is the default collection of the given class, so an unknown class still yields
    // null.
    EXPECT_EQ(Attrib::FindCollectionOrDefault(0x5151u, kBase), nullptr);
}

TEST_F(AttribInstance, RefSpecDropsACacheWhoseCollectionWasFreed) {
    Attrib::RefSpec ref(kCarClass, 0x6161u);
    {
        Instance writable(kCarClass, kBase);
        ASSERT_TRUE(writable.Modify(kCarClass, 0x6161u));
        EXPECT_EQ(ref.GetCollection(), writable.GetCollection());
    }
    // A result of 1 shows that the pointer cached in ref did not count as a reference and keep the
    // collection alive. The lookup after it must notice this and not return the freed address.
    EXPECT_EQ(Attrib::Database::Get().CollectGarbage(), 1u);
    EXPECT_EQ(ref.GetCollection(), nullptr);
}

TEST_F(AttribInstance, ClassWalksCollectionsInTableOrder) {
    Attrib::Class* cls = Attrib::Database::Get().GetClass(kCarClass);
    ASSERT_NE(cls, nullptr);
    std::vector<uint32_t> keys;
    // Key 0 ends the walk, so it can't serve as a collection's key.
    for (uint32_t k = cls->GetFirstCollectionKey(); k != 0; k = cls->GetNextCollectionKey(k))
        keys.push_back(k);
    // Walk order depends on where entries sit in the table, so the keys are sorted first; the
    // expected list must be written in ascending key order.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<uint32_t>{kBase, kSport, kSportPlus, Attrib::kDefaultCollectionKey}));
    EXPECT_EQ(cls->GetNextCollectionKey(0x4242u), 0u);
    EXPECT_EQ(cls->GetCollectionCount(), 4u);
    const Attrib::Definition* gears = cls->FindDefinition(kGears);
    ASSERT_NE(gears, nullptr);
    EXPECT_EQ(gears->GetFlags() & 1, 1);
    EXPECT_FALSE(cls->FindDefinition(kMass)->IsArray());
    EXPECT_EQ(cls->FindDefinition(0x4242u), nullptr);
    EXPECT_EQ(cls->GetDefinitionCount(), 9u);

    // The owner may hand the class a table and later have it resized;
    // neither may drop below the collections held.
    std::vector<Attrib::CollectionTableEntry> boot(16);
    // The class holds 4 collections, so a table of 3 is refused and one of 16 accepted. The table
    // is used in place: boot's non-empty entries, read in slot order, must match the walk. boot
    // dies before TearDown, so the class must not depend on it after this body.
    EXPECT_FALSE(cls->SetCollectionTable(boot.data(), 3));
    ASSERT_TRUE(cls->SetCollectionTable(boot.data(), 16));
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kSport)->GetKey(), kSport);
    std::vector<uint32_t> fromBoot;
    for (const auto& e : boot) {
        if (e.mKey != 0) fromBoot.push_back(e.mKey);
    }
    std::vector<uint32_t> walked;
    for (uint32_t k = cls->GetFirstCollectionKey(); k != 0; k = cls->GetNextCollectionKey(k))
        walked.push_back(k);
    EXPECT_EQ(walked, fromBoot);
    EXPECT_FALSE(cls->ResizeCollectionTable(2));
    ASSERT_TRUE(cls->ResizeCollectionTable(6));
    EXPECT_EQ(cls->GetCollectionTableCapacity(), 6u);
    for (uint32_t k : keys)
        EXPECT_EQ(Attrib::FindCollection(kCarClass, k)->GetKey(), k);
}

TEST_F(AttribInstance, GarbageCollectionFreesOnlyUnreferencedCollections) {
    Attrib::Database& db = Attrib::Database::Get();
    // Empties the garbage list so that the exact counts below include only this test's
    // collections.
    db.CollectGarbage();
    Instance kept(kCarClass, kSport);
    ASSERT_TRUE(kept.Modify(kCarClass, 0xA1u));
    Instance dropped(kCarClass, kSport);
    ASSERT_TRUE(dropped.Modify(kCarClass, 0xA2u));
    Instance revived(kCarClass, kSport);
    ASSERT_TRUE(revived.Modify(kCarClass, 0xA3u));

    Attrib::Gen::ReleaseInstance(&dropped);
    Attrib::Gen::ReleaseInstance(&revived);
    Instance again(kCarClass, 0xA3u); // referenced again before the collection runs
    // Binding 0xA3 again does not take it off the list, so both released collections are counted.
    // Collecting then checks the references and frees only 0xA2, hence 1.
    EXPECT_EQ(db.GetGarbageCount(), 2u);
    EXPECT_EQ(db.CollectGarbage(), 1u);
    EXPECT_EQ(Attrib::FindCollection(kCarClass, 0xA2u), nullptr);
    EXPECT_NE(Attrib::FindCollection(kCarClass, 0xA1u), nullptr);
    EXPECT_NE(Attrib::FindCollection(kCarClass, 0xA3u), nullptr);

    // A vault collection released by its vault goes once no instance holds it.
    Attrib::Vault* vault = mVault.Get();
    const Attrib::Collection* plus = Attrib::FindCollection(kCarClass, kSportPlus);
    Instance holder(plus);
    // The vault gives up its single reference once, and a repeat is refused. The collection
    // survives the next pass because holder still refers to it; after holder lets go, plus dangles
    // and only lookups by key are valid.
    EXPECT_TRUE(vault->ReleaseCollection(plus));
    EXPECT_FALSE(vault->ReleaseCollection(plus));
    EXPECT_EQ(db.CollectGarbage(), 0u);
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kSportPlus), plus);
    holder.ChangeCollection(nullptr);
    EXPECT_EQ(db.CollectGarbage(), 1u);
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kSportPlus), nullptr);
    // Its parent is held by its own vault still.
    EXPECT_NE(Attrib::FindCollection(kCarClass, kSport), nullptr);
}

TEST_F(AttribInstance, ModifyMakesAWritableChildOfTheOldCollection) {
    Instance car(kCarClass, kSportPlus);
    EXPECT_FALSE(car.IsWritable());
    EXPECT_FALSE(car.AddAttribute(kTorque, 1));
    EXPECT_FALSE(car.Get(kMass).IsMutable());

    // Refused calls must leave the instance bound as before, so the key is checked after both.
    EXPECT_FALSE(car.Modify(0x5151u, 0xB1u));      // unknown class
    EXPECT_FALSE(car.Modify(kCarClass, kBase));    // key in use
    EXPECT_EQ(car.GetCollectionKey(), kSportPlus); // unchanged by the refusals
    ASSERT_TRUE(car.Modify(kCarClass, 0xB1u));
    EXPECT_TRUE(car.IsWritable());
    EXPECT_EQ(car.GetFlags() & Instance::kRuntime, Instance::kRuntime);
    EXPECT_EQ(car.GetParentCollectionKey(), kSportPlus);
    // On a writable instance Modify succeeds without using the new key: the collection stays 0xB1
    // and no 0xB2 is made.
    EXPECT_TRUE(car.Modify(kCarClass, 0xB2u)); // already writable: nothing
    EXPECT_EQ(car.GetCollectionKey(), 0xB1u);
    EXPECT_EQ(car.GetCollection()->GetVault(), nullptr);

    // Reads are unchanged: the layout is a copy and keyed values inherit.
    EXPECT_EQ(F(car.GetLayoutPointer()), 88.5f);
    EXPECT_EQ(F(car.GetAttributePointer(kMass, 0)), 900.0f);
    EXPECT_FALSE(car.Get(kMass).IsMutable()); // inherited: not the instance's own

    // Writes land in the own collection only.
    ASSERT_TRUE(car.AddAttribute(kMass, 1));
    Attrib::Attribute mass = car.Get(kMass);
    EXPECT_TRUE(mass.IsMutable());
    EXPECT_EQ(F(mass.mData), 0.0f);
    *static_cast<float*>(mass.mData) = 1234.0f;
    EXPECT_EQ(F(car.GetAttributePointer(kMass, 0)), 1234.0f);
    EXPECT_EQ(F(Instance(kCarClass, kSportPlus).GetAttributePointer(kMass, 0)), 900.0f);
    *static_cast<float*>(car.GetWritableLayout()) = 10.0f;
    EXPECT_EQ(F(car.GetAttributePointer(kSpeed, 0)), 10.0f);
    EXPECT_EQ(F(Instance(kCarClass, kSportPlus).GetLayoutPointer()), 88.5f);

    // Arrays: add, grow (new elements zero), shrink; layout arrays keep their room.
    ASSERT_TRUE(car.AddAttribute(kGears, 2));
    Attrib::Attribute gears = car.Get(kGears);
    EXPECT_EQ(gears.GetLength(), 2u);
    *static_cast<float*>(gears.GetElementPointer(1)) = 5.0f;
    ASSERT_TRUE(gears.Resize(40));
    // The attribute is fetched again after growing, so the checks read what the collection now
    // holds.
    gears = car.Get(kGears);
    EXPECT_EQ(gears.GetLength(), 40u);
    EXPECT_EQ(F(gears.GetElementPointer(1)), 5.0f);
    EXPECT_EQ(F(gears.GetElementPointer(39)), 0.0f);
    // Shrinking to 1 and growing back to 2 must give a zero element, not the 5 stored there
    // before.
    EXPECT_TRUE(gears.Resize(1));
    EXPECT_TRUE(gears.Resize(2));
    EXPECT_EQ(F(gears.GetElementPointer(1)), 0.0f);
    Attrib::Attribute slots = car.Get(kSlots);
    EXPECT_TRUE(slots.IsMutable());
    // The block inside the layout has room for 3 elements and can't move, so 3 fits and 4 is
    // refused. Adding the attribute again only sets its length, here to 1.
    EXPECT_TRUE(slots.Resize(3));
    EXPECT_FALSE(slots.Resize(4));
    EXPECT_TRUE(car.AddAttribute(kSlots, 1));
    EXPECT_EQ(car.Get(kSlots).GetLength(), 1u);
    EXPECT_FALSE(car.AddAttribute(0x4242u, 1)); // undefined key

    // Re-parenting moves the reference; loops are refused.
    const Attrib::Collection* base = Attrib::FindCollection(kCarClass, kBase);
    const Attrib::Collection* plus = Attrib::FindCollection(kCarClass, kSportPlus);
    int32_t baseRefs = base->GetRefCount(), plusRefs = plus->GetRefCount();
    ASSERT_TRUE(car.SetParent(kBase));
    EXPECT_EQ(base->GetRefCount(), baseRefs + 1);
    EXPECT_EQ(plus->GetRefCount(), plusRefs - 1);
    // kTorque came from kSport, which is no longer in the chain now that the parent is kBase.
    EXPECT_EQ(car.GetAttributePointer(kTorque, 0), nullptr);
    EXPECT_FALSE(car.SetParent(0x4242u));
    EXPECT_FALSE(car.SetParent(0xB1u));
    Instance child(car);
    ASSERT_TRUE(Instance(kCarClass, 0xB1u).GetCollection() == car.GetCollection());
    Instance grandchild(car.GetCollection());
    Attrib::Gen::ReleaseInstance(&grandchild);
    ASSERT_TRUE(grandchild.Modify(kCarClass, 0xB3u)); // unbound: no parent, zero layout
    ASSERT_TRUE(grandchild.SetParent(0xB1u));
    // 0xB3 already has 0xB1 as its parent, so accepting this would make every upward lookup circle
    // between the two. Parent key 0, by contrast, is valid and detaches the collection.
    EXPECT_FALSE(car.SetParent(0xB3u)); // would loop
    EXPECT_TRUE(car.SetParent(0));
    EXPECT_EQ(car.GetParentCollectionKey(), 0u);
}

TEST_F(AttribInstance, UniqueKeysSkipKeysInUse) {
    // Generated keys come from the name plus a running counter whose current value is unknown
    // here. The loop recovers it by hashing candidate texts until one matches.
    uint32_t first = Attrib::GenerateUniqueCollectionKey(kCarClass, "DynamicPhysicsForFE");
    char text[64];
    uint32_t n = 0;
    for (; n < 100000; ++n) {
        std::snprintf(text, sizeof(text), "DynamicPhysicsForFE_%08x", n);
        if (Attrib::StringToKey(text) == first) break;
    }
    ASSERT_LT(n, 100000u);
    std::snprintf(text, sizeof(text), "DynamicPhysicsForFE_%08x", n + 1);
    Instance taken(kCarClass, kBase);
    // Occupies the key the counter would give next. If the first key used 5, then 6 is now taken
    // and the generator must skip to 7.
    ASSERT_TRUE(taken.Modify(kCarClass, Attrib::StringToKey(text)));
    std::snprintf(text, sizeof(text), "DynamicPhysicsForFE_%08x", n + 2);
    EXPECT_EQ(Attrib::GenerateUniqueCollectionKey(taken, kCarClass, "DynamicPhysicsForFE"),
              Attrib::StringToKey(text));
}

TEST_F(AttribInstance, GeneratedClassesBindOnlyTheirOwnClass) {
    using Car = Attrib::Gen::TypedInstance<kCarClass, kCarLayoutSize>;
    using TooLarge = Attrib::Gen::TypedInstance<kCarClass, kCarLayoutSize + 4>;
    using Other = Attrib::Gen::TypedInstance<0x5151u, 16>;
    const Attrib::Collection* plus = Attrib::FindCollection(kCarClass, kSportPlus);
    Car car(kSportPlus);
    EXPECT_EQ(car.GetCollection(), plus);
    EXPECT_EQ(*reinterpret_cast<const float*>(car.GetLayoutBytes()), 88.5f);
    // A type that expects 4 bytes more than the class layout is refused, since its last field
    // would be read past the end of the data.
    EXPECT_FALSE(TooLarge(plus).IsValid());
    Other other(plus);
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(other.GetLayoutBytes(), Attrib::DefaultDataArea(0));
    // No collection has this key, so the typed instance moves from kSportPlus to the class's
    // default collection.
    car.BindOrDefault(0x5151u);
    EXPECT_EQ(car.GetCollectionKey(), Attrib::kDefaultCollectionKey);

    Attrib::AttribAccessor416 accessor(kCarClass, nullptr); // layout too short for 416 bytes
    EXPECT_FALSE(accessor.IsValid());
    EXPECT_EQ(accessor.GetLayoutBytes(), Attrib::DefaultDataArea(0));
}

} // namespace
