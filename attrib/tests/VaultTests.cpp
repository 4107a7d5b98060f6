#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "attrib/Vault.h"
#include "attrib/tests/TestVault.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace AttribTest;
using Attrib::Instance;
using Attrib::Vault;
using Attrib::Test::LoadedVault;
using Attrib::Test::VaultImage;
using Attrib::Test::VaultWriter;

template <typename T> T ReadAt(const std::vector<uint8_t>& bytes, uint32_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
template <typename T> void WriteAt(std::vector<uint8_t>& bytes, uint32_t offset, const T& value) {
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Offset of collection record `index` of the key given, in the directory.
uint32_t CollectionRecordOffset(const VaultImage& image, uint32_t key) {
    Attrib::VaultHeader h = image.Header();
    for (uint32_t i = 0; i < h.mCollectionCount; ++i) {
        uint32_t at = h.mCollectionOffset + i * sizeof(Attrib::VaultCollectionRecord);
        if (ReadAt<Attrib::VaultCollectionRecord>(image.mVlt, at).mKey == key) return at;
    }
    ADD_FAILURE() << "no collection " << key;
    return 0;
}

Attrib::VaultCollectionRecord& Record(VaultImage& image, uint32_t key) {
    return *reinterpret_cast<Attrib::VaultCollectionRecord*>(image.mVlt.data() +
                                                             CollectionRecordOffset(image, key));
}

TEST(AttribVault, RegisterLoadReleaseRoundTrip) {
    VaultImage image = CarVaultWriter("roundtrip").Build();
    std::vector<uint8_t> bin = image.mBin;
    EXPECT_TRUE(Attrib::RegisterVaultData("roundtrip.bin", bin.data(), uint32_t(bin.size())));
    EXPECT_FALSE(Attrib::RegisterVaultData("roundtrip.bin", bin.data(), uint32_t(bin.size())));

    CountingAllocator allocator;
    Vault* vault;
    {
        ScopedAllocator scope(&allocator);
        vault = Vault::Load("roundtrip.vlt", image.mVlt.data(), uint32_t(image.mVlt.size()));
    }
    ASSERT_NE(vault, nullptr);
    EXPECT_GT(allocator.mOutstanding, 0); // the vault's memory came from the current allocator
    EXPECT_EQ(vault->GetCollectionCount(), 4u);
    EXPECT_EQ(vault->GetKey(), Attrib::StringToKey("roundtrip.vlt"));
    EXPECT_EQ(Vault::Find(vault->GetKey()), vault);
    vault->SetPackIndex(3);
    EXPECT_EQ(vault->GetPackIndex(), 3);
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kBase)->GetVault(), vault);
    EXPECT_FALSE(Attrib::UnregisterVaultData("roundtrip.bin")); // in use

    // The directory may be reused at once: nothing points into it.
    std::vector<uint8_t> vlt = image.mVlt;
    std::fill(image.mVlt.begin(), image.mVlt.end(), 0xCD);
    EXPECT_EQ(*static_cast<const float*>(Instance(kCarClass, kSportPlus).GetAttributePointer(kTorque, 0)),
              400.0f);

    // A second load of the name takes a reference.
    EXPECT_EQ(Vault::Load("roundtrip.vlt", vlt.data(), uint32_t(vlt.size())), vault);
    EXPECT_TRUE(Vault::Release(vault->GetKey()));
    EXPECT_NE(Attrib::FindCollection(kCarClass, kBase), nullptr);

    // The last release unloads, through the allocator the vault came from.
    Instance outliving(kCarClass, kSport);
    EXPECT_TRUE(Vault::Release(Attrib::StringToKey("roundtrip.vlt")));
    EXPECT_FALSE(Vault::Release(Attrib::StringToKey("roundtrip.vlt")));
    EXPECT_EQ(Vault::Find(Attrib::StringToKey("roundtrip.vlt")), nullptr);
    EXPECT_EQ(Attrib::Database::Get().GetClass(kCarClass), nullptr);
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kBase), nullptr);
    EXPECT_TRUE(outliving.IsValid()); // detached, freed with its last reference
    EXPECT_GT(allocator.mOutstanding, 0);
    outliving.ChangeCollection(nullptr);
    Attrib::Database::Get().CollectGarbage();
    EXPECT_EQ(allocator.mOutstanding, 0);

    EXPECT_TRUE(Attrib::UnregisterVaultData("roundtrip.bin"));
    EXPECT_FALSE(Attrib::UnregisterVaultData("roundtrip.bin"));
    EXPECT_FALSE(Attrib::IsVaultDataRegistered("roundtrip.bin"));

    // Loaded again from fresh data, it reads the same.
    std::vector<uint8_t> fresh = CarVaultWriter("roundtrip").Build().mBin;
    ASSERT_TRUE(Attrib::RegisterVaultData("roundtrip.bin", fresh.data(), uint32_t(fresh.size())));
    ASSERT_NE(Vault::Load("roundtrip.vlt", vlt.data(), uint32_t(vlt.size())), nullptr);
    EXPECT_EQ(*static_cast<const float*>(Instance(kCarClass, kSportPlus).GetAttributePointer(kMass, 0)),
              900.0f);
    EXPECT_TRUE(Vault::Release(Attrib::StringToKey("roundtrip.vlt")));
    EXPECT_TRUE(Attrib::UnregisterVaultData("roundtrip.bin"));
}

TEST(AttribVault, RegistrationRefusesBadData) {
    alignas(4) uint8_t data[16] = {};
    EXPECT_FALSE(Attrib::RegisterVaultData("", data, 16));
    EXPECT_FALSE(Attrib::RegisterVaultData("bad.bin", nullptr, 16));
    EXPECT_FALSE(Attrib::RegisterVaultData("bad.bin", data, 0));
    EXPECT_FALSE(Attrib::RegisterVaultData("bad.bin", data + 1, 8));
    EXPECT_FALSE(Attrib::IsVaultDataRegistered("bad.bin"));
}

TEST(AttribVault, VaultsShareClassesAndParentsAcrossVaults) {
    LoadedVault global("global", CarVaultWriter("global").Build());
    ASSERT_NE(global.Get(), nullptr);
    VaultWriter pack("pack");
    pack.AddCollection(kCarClass, 0xD1u, kSport, kCarLayoutSize);
    pack.Set(kCarClass, 0xD1u, kTorque, 500.0f);
    LoadedVault loaded("pack", pack.Build());
    ASSERT_NE(loaded.Get(), nullptr);
    Instance d1(kCarClass, 0xD1u);
    EXPECT_EQ(*static_cast<const float*>(d1.GetAttributePointer(kTorque, 0)), 500.0f);
    EXPECT_EQ(*static_cast<const float*>(d1.GetAttributePointer(kMass, 0)), 1000.0f);
    EXPECT_EQ(d1.GetCollection()->GetVault(), loaded.Get());
    Attrib::Gen::ReleaseInstance(&d1);
    loaded.Unload();
    EXPECT_EQ(Attrib::FindCollection(kCarClass, 0xD1u), nullptr);
    EXPECT_NE(Attrib::FindCollection(kCarClass, kSport), nullptr);
}

TEST(AttribVault, GeneratedAccessorsOfKnownLayouts) {
    VaultWriter w("surfaces");
    w.AddClass(Attrib::Gen::kClassKey248, 248);
    w.AddCollection(Attrib::Gen::kClassKey248, Attrib::kDefaultCollectionKey);
    w.SetLayout(Attrib::Gen::kClassKey248, Attrib::kDefaultCollectionKey, 216, 0.25f);
    w.AddCollection(Attrib::Gen::kClassKey248, 0xE1u);
    w.SetLayout(Attrib::Gen::kClassKey248, 0xE1u, 216, 0.5f);
    w.Define(Attrib::Gen::kClassKey248, Attrib::Gen::kAttributeC0DC1031,
             Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Set(Attrib::Gen::kClassKey248, 0xE1u, Attrib::Gen::kAttributeC0DC1031, uint32_t(7));
    w.AddClass(0xE1800567u, 416);
    w.AddCollection(0xE1800567u, Attrib::kDefaultCollectionKey);
    w.SetLayout(0xE1800567u, Attrib::kDefaultCollectionKey, 412, 3.0f);
    LoadedVault vault("surfaces", w.Build());
    ASSERT_NE(vault.Get(), nullptr);

    auto word216 = [](const Instance& i) {
        return *reinterpret_cast<const float*>(static_cast<const uint8_t*>(i.GetLayoutPointer()) + 216);
    };
    const Attrib::Gen::Instance248& def = Attrib::Gen::DefaultInstance248();
    EXPECT_EQ(def.GetCollectionKey(), Attrib::kDefaultCollectionKey);
    EXPECT_EQ(word216(def), 0.25f);
    Instance out, unbound;
    Attrib::Gen::InstanceOrDefault248(&out, nullptr);
    EXPECT_EQ(word216(out), 0.25f);
    Attrib::Gen::InstanceFromCollection248(&out, Attrib::FindCollection(Attrib::Gen::kClassKey248, 0xE1u),
                                           &out);
    EXPECT_EQ(word216(out), 0.5f);
    EXPECT_EQ(out.GetOwner(), &out);
    Instance copy;
    Attrib::Gen::CopyInstance248(&copy, out);
    EXPECT_EQ(copy.GetCollection(), out.GetCollection());

    // The attribute's value where the collection has it; a zero word, never
    // null, where it has not or the instance is unbound.
    EXPECT_EQ(*Attrib::Gen::GetAttributeC0DC1031(out), 7u);
    for (const Instance* without :
         {static_cast<const Instance*>(&def), static_cast<const Instance*>(&unbound)}) {
        const uint32_t* p = Attrib::Gen::GetAttributeC0DC1031(*without);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, 0u);
    }

    Attrib::AttribAccessor416 table(0xE1800567u, nullptr);
    EXPECT_EQ(*reinterpret_cast<const float*>(table.GetLayoutBytes() + 412), 3.0f);

    Attrib::Gen::ReleaseInstance(&out);
    Attrib::Gen::ReleaseInstance(&copy);
    Attrib::Gen::ReleaseInstance(&table);
    // The static default instance lets go when its vault unloads ...
    vault.Unload();
    EXPECT_FALSE(Attrib::Gen::DefaultInstance248().IsValid());
    EXPECT_EQ(word216(Attrib::Gen::DefaultInstance248()), 0.0f);
    Attrib::Database::Get().CollectGarbage();
    EXPECT_EQ(Attrib::Database::Get().GetClass(Attrib::Gen::kClassKey248), nullptr);
}

// Every refused directory leaves nothing behind: no vault, no class, no
// collection, no attribute memory, and data bytes unchanged.
TEST(AttribVault, BadVaultsAreRefusedWhole) {
    using Patch = std::function<void(VaultImage&)>;
    auto header = [](VaultImage& image, auto edit) {
        Attrib::VaultHeader h = image.Header();
        edit(h);
        image.SetHeader(h);
    };
    struct Case {
        const char* name;
        Patch patch;
    } cases[] = {
        {"truncated header", [](VaultImage& i) { i.mVlt.resize(20); }},
        {"truncated tables", [](VaultImage& i) { i.mVlt.resize(i.mVlt.size() - 4); }},
        {"bad magic", [&](VaultImage& i) { header(i, [](auto& h) { h.mMagic ^= 1; }); }},
        {"unknown version", [&](VaultImage& i) { header(i, [](auto& h) { h.mVersion = 2; }); }},
        {"data not registered", [&](VaultImage& i) { header(i, [](auto& h) { h.mBinNameKey ^= 1; }); }},
        {"data shorter than stated", [&](VaultImage& i) { header(i, [&](auto& h) { h.mBinSize += 16; }); }},
        {"node count overflows",
         [&](VaultImage& i) { header(i, [](auto& h) { h.mNodeCount = 0x20000001u; }); }},
        {"class count overflows",
         [&](VaultImage& i) { header(i, [](auto& h) { h.mClassCount = 0x0AAAAAABu; }); }},
        {"table offset past the end",
         [&](VaultImage& i) { header(i, [](auto& h) { h.mFixupOffset = 0xFFFFFFF0u; }); }},
        {"node range wraps",
         [](VaultImage& i) {
             Record(i, kSport).mFirstNode = 0xFFFFFFFFu;
             Record(i, kSport).mNodeCount = 2;
         }},
        {"value past the data",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             uint32_t node = h.mNodeOffset + Record(i, kSport).mFirstNode * 8;
             WriteAt<uint32_t>(i.mVlt, node + 4, h.mBinSize - 2);
         }},
        {"array count above its room",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             uint32_t gears =
                 ReadAt<uint32_t>(i.mVlt, h.mNodeOffset + (Record(i, kBase).mFirstNode + 1) * 8 + 4);
             WriteAt<uint16_t>(i.mBin, gears + 2, 4);
         }},
        {"array room past the data",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             uint32_t gears =
                 ReadAt<uint32_t>(i.mVlt, h.mNodeOffset + (Record(i, kBase).mFirstNode + 1) * 8 + 4);
             WriteAt<uint16_t>(i.mBin, gears, 0xFFFF);
         }},
        {"layout array past the layout",
         [](VaultImage& i) { WriteAt<uint16_t>(i.mBin, Record(i, kBase).mLayoutOffset + 8, 7); }},
        {"layout past the data",
         [](VaultImage& i) { Record(i, kBase).mLayoutOffset = i.Header().mBinSize - 16; }},
        {"parent loop", [](VaultImage& i) { Record(i, kBase).mParentKey = kSportPlus; }},
        {"own parent", [](VaultImage& i) { Record(i, kSport).mParentKey = kSport; }},
        {"missing parent", [](VaultImage& i) { Record(i, kSport).mParentKey = 0x4242u; }},
        {"duplicate collection", [](VaultImage& i) { Record(i, kSport).mKey = kBase; }},
        {"collection of unknown class", [](VaultImage& i) { Record(i, kSport).mClassKey = 0x4242u; }},
        {"attribute without definition",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             WriteAt<uint32_t>(i.mVlt, h.mNodeOffset + Record(i, kSport).mFirstNode * 8, 0x4242u);
         }},
        {"duplicate attribute",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             uint32_t first = h.mNodeOffset + Record(i, kBase).mFirstNode * 8;
             WriteAt<uint32_t>(i.mVlt, first + 8, ReadAt<uint32_t>(i.mVlt, first));
         }},
        {"duplicate definition",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             WriteAt<uint32_t>(i.mVlt, h.mDefinitionOffset + 16,
                               ReadAt<uint32_t>(i.mVlt, h.mDefinitionOffset));
         }},
        {"layout field outside the layout",
         [](VaultImage& i) {
             Attrib::VaultHeader h = i.Header();
             WriteAt<uint32_t>(i.mVlt, h.mDefinitionOffset + 7 * 16 + 12, kCarLayoutSize - 2);
         }},
        {"layout larger than the zero block",
         [](VaultImage& i) {
             WriteAt<uint32_t>(i.mVlt, i.Header().mClassOffset + 4, Attrib::kDefaultDataAreaSize + 4);
         }},
        {"fix-up target past the data",
         [](VaultImage& i) {
             uint32_t slot = ReadAt<uint32_t>(i.mVlt, i.Header().mFixupOffset);
             WriteAt<uint32_t>(i.mBin, slot, i.Header().mBinSize);
         }},
        {"fix-up slot past the data",
         [](VaultImage& i) { WriteAt<uint32_t>(i.mVlt, i.Header().mFixupOffset, i.Header().mBinSize); }},
        {"text without terminator",
         [](VaultImage& i) {
             uint32_t slot = ReadAt<uint32_t>(i.mVlt, i.Header().mFixupOffset);
             WriteAt<uint32_t>(i.mBin, slot, i.Header().mBinSize - 1);
             i.mBin.back() = 'x';
         }},
        {"fix-up on an array header",
         [](VaultImage& i) {
             WriteAt<uint32_t>(i.mVlt, i.Header().mFixupOffset, Record(i, kBase).mLayoutOffset + 8);
         }},
        {"unknown fix-up kind",
         [](VaultImage& i) { WriteAt<uint32_t>(i.mVlt, i.Header().mFixupOffset + 4, 9); }},
    };
    const VaultImage good = CarVaultWriter("bad").Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultImage image = good;
        c.patch(image);
        std::vector<uint8_t> before = image.mBin;
        CountingAllocator allocator;
        Vault* vault;
        ASSERT_TRUE(Attrib::RegisterVaultData("bad.bin", image.mBin.data(), uint32_t(image.mBin.size())));
        {
            ScopedAllocator scope(&allocator);
            vault = Vault::Load("bad.vlt", image.mVlt.data(), uint32_t(image.mVlt.size()));
        }
        EXPECT_EQ(vault, nullptr);
        EXPECT_EQ(Vault::Find(Attrib::StringToKey("bad.vlt")), nullptr);
        EXPECT_EQ(Attrib::Database::Get().GetClass(kCarClass), nullptr);
        EXPECT_EQ(allocator.mOutstanding, 0);
        EXPECT_EQ(image.mBin, before);
        EXPECT_TRUE(Attrib::UnregisterVaultData("bad.bin"));
    }
    // The unpatched image loads, so each refusal came from its patch.
    LoadedVault ok("bad", good);
    EXPECT_NE(ok.Get(), nullptr);
}

// Arrays written back to back are no overlap: a reference array's last word
// ends where the next array's header begins, a text array's first slot
// follows its header at once and its last slot ends at the next header.
TEST(AttribVault, ArraysBackToBackLoad) {
    using Attrib::StringToKey;
    const uint32_t cls = StringToKey("adjacent"), c = StringToKey("one");
    const uint32_t refs = StringToKey("refs"), more = StringToKey("more"), names = StringToKey("names"),
                   words = StringToKey("words");
    VaultWriter w("adjacent");
    w.AddClass(cls, 0);
    w.Define(cls, refs, StringToKey("Attrib::RefSpec"), 12, true);
    w.Define(cls, more, StringToKey("Attrib::RefSpec"), 12, true);
    w.Define(cls, names, StringToKey("EA::Reflection::Text"), 4, true);
    w.Define(cls, words, StringToKey("EA::Reflection::UInt32"), 4, true);
    w.AddCollection(cls, c);
    const Attrib::RefSpec targets[2] = {Attrib::RefSpec(cls, c), Attrib::RefSpec(cls, 0x1234u)};
    w.SetArray(cls, c, refs, 12, 2, targets);
    w.SetArray(cls, c, more, 12, 2, targets);
    const uint32_t noText[2] = {0, 0};
    w.SetArrayWithTexts(cls, c, names, 4, 2, noText, 0, {"left", "right"});
    const uint32_t values[3] = {7, 8, 9};
    w.SetArray(cls, c, words, 4, 3, values);
    const VaultImage image = w.Build();
    // The layout the cases rest on: each array's data ends where the next
    // one's header starts.
    Attrib::VaultHeader h = image.Header();
    std::vector<uint32_t> at;
    for (uint32_t i = 0; i < 4; ++i)
        at.push_back(ReadAt<uint32_t>(image.mVlt, h.mNodeOffset + i * 8 + 4));
    ASSERT_EQ(at[1], at[0] + 8 + 2 * 12);
    ASSERT_EQ(at[3], at[2] + 8 + 2 * 4);

    LoadedVault loaded("adjacent", image);
    ASSERT_NE(loaded.Get(), nullptr);
    const Instance one(cls, c);
    for (uint32_t key : {refs, more}) {
        const Attrib::Attribute a = one.Get(key);
        ASSERT_EQ(a.GetLength(), 2u) << key;
        EXPECT_EQ(static_cast<const Attrib::RefSpec*>(a.GetElementPointer(1))->GetCollectionKey(), 0x1234u);
    }
    const Attrib::Attribute n = one.Get(names);
    ASSERT_EQ(n.GetLength(), 2u);
    EXPECT_STREQ(*static_cast<const char* const*>(n.GetElementPointer(0)), "left");
    EXPECT_STREQ(*static_cast<const char* const*>(n.GetElementPointer(1)), "right");
    EXPECT_EQ(*static_cast<const uint32_t*>(one.Get(words).GetElementPointer(0)), 7u);
}

TEST(AttribVault, ClassDefinedTwiceIsRefusedAndExistingKeysKept) {
    LoadedVault first("first", CarVaultWriter("first").Build());
    ASSERT_NE(first.Get(), nullptr);
    LoadedVault second("second", CarVaultWriter("second").Build());
    EXPECT_EQ(second.Get(), nullptr);
    VaultWriter clash("clash");
    clash.AddCollection(kCarClass, kBase, 0, kCarLayoutSize);
    LoadedVault third("clash", clash.Build());
    EXPECT_EQ(third.Get(), nullptr);
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kBase)->GetVault(), first.Get());
}

TEST(AttribVault, ShortMemoryRefusesTheLoadCleanly) {
    VaultImage image = CarVaultWriter("short").Build();
    std::vector<uint8_t> bin = image.mBin;
    ASSERT_TRUE(Attrib::RegisterVaultData("short.bin", bin.data(), uint32_t(bin.size())));
    for (uint32_t limit = 1; limit <= 4; ++limit) {
        CountingAllocator allocator;
        allocator.mLimit = limit;
        ScopedAllocator scope(&allocator);
        EXPECT_EQ(Vault::Load("short.vlt", image.mVlt.data(), uint32_t(image.mVlt.size())), nullptr);
        EXPECT_EQ(allocator.mOutstanding, 0);
        EXPECT_EQ(Attrib::Database::Get().GetClass(kCarClass), nullptr);
        EXPECT_EQ(bin, image.mBin);
    }
    EXPECT_TRUE(Attrib::UnregisterVaultData("short.bin"));
}

TEST(AttribAllocator, SwitchingAndTracking) {
    CountingAllocator a;
    Attrib::IAttribAllocator* previous = Attrib::SetAllocator(&a);
    EXPECT_EQ(Attrib::GetAllocator(), &a);
    uint32_t tracked = Attrib::GetTrackedMemory();
    void* block = Attrib::TrackMemory(16, true);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Attrib::GetTrackedMemory(), tracked + 16);
    EXPECT_EQ(a.mOutstanding, 16);
    Attrib::Free(block, 16);
    EXPECT_EQ(a.mOutstanding, 0);
    EXPECT_EQ(Attrib::GetTrackedMemory(), tracked);
    EXPECT_EQ(Attrib::TrackMemory(32, false), nullptr);
    EXPECT_EQ(Attrib::GetTrackedMemory(), tracked + 32);
    Attrib::Free(nullptr, 32);
    EXPECT_EQ(Attrib::SetAllocator(nullptr), &a);
    EXPECT_EQ(Attrib::GetAllocator(), Attrib::GetDefaultAllocator());
    Attrib::SetAllocator(previous);
}

} // namespace
