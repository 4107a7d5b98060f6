#include "attrib/VaultChunks.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "attrib/Vault.h"
#include "attrib/tests/TestVault.h"
#include "attrib/tests/support/VaultChunkWriter.h"
#include "core/Chunk.h"
#include "files/Bundle.h"
#include "files/tests/support/BundleWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {

using Attrib::kVaultDataChunkId;
using Attrib::kVaultDirectoryChunkId;
using Attrib::Test::VaultChunkPayload;
using BundleTest::BundleWriter;
using BundleTest::Bytes;
using namespace AttribTest;

// A bundle loaded from a 128-byte aligned block, as resource files load them.
class LoadedBundle {
public:
    explicit LoadedBundle(const Bytes& bytes)
        : mSize(static_cast<int>(bytes.size())),
          mBlock(static_cast<uint8_t*>(::operator new(bytes.size() + 1, std::align_val_t(128)))) {
        std::memcpy(mBlock, bytes.data(), bytes.size());
        void* memory = mBlock;
        mLoaded = LoadChunksInPlace(&memory, &mSize, 0x2000, "vault test bundle");
    }
    ~LoadedBundle() {
        Unload();
        ::operator delete(mBlock, std::align_val_t(128));
    }
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    bool Loaded() const { return mLoaded; }
    void Unload() {
        if (mLoaded) UnloadChunks(mBlock, mSize, "vault test bundle");
        mLoaded = false;
    }

private:
    int mSize;
    uint8_t* mBlock;
    bool mLoaded = false;
};

Bytes VaultBundle(const std::string& name, const Attrib::Test::VaultImage& image) {
    return BundleWriter()
        .Chunk(kVaultDataChunkId, VaultChunkPayload(name + ".bin", image.mBin))
        .Chunk(kVaultDirectoryChunkId, VaultChunkPayload(name + ".vlt", image.mVlt))
        .Finish();
}

bool NothingOf(const char* name) {
    const std::string base = name;
    return !Attrib::IsVaultDataRegistered((base + ".bin").c_str()) &&
           Attrib::Vault::Find(Attrib::StringToKey((base + ".vlt").c_str())) == nullptr;
}

TEST(AttribVaultChunks, LoadersAreRegistered) {
    EXPECT_NE(FindChunkLoader(kVaultDataChunkId), nullptr);
    EXPECT_NE(FindChunkLoader(kVaultDirectoryChunkId), nullptr);
}

TEST(AttribVaultChunks, BundleLoadRegistersAndLoadsAndUnloadReleases) {
    LoadedBundle bundle(VaultBundle("cars", CarVaultWriter("cars").Build()));
    ASSERT_TRUE(bundle.Loaded());
    const Attrib::Vault* vault = Attrib::Vault::Find(Attrib::StringToKey("cars.vlt"));
    ASSERT_NE(vault, nullptr);
    EXPECT_EQ(vault->GetRefCount(), 1);
    EXPECT_TRUE(Attrib::IsVaultDataRegistered("cars.bin"));
    // Values come from the data in the bundle's block, fixed up in place.
    Attrib::Instance sport(kCarClass, kSportPlus);
    ASSERT_TRUE(sport.IsValid());
    EXPECT_EQ(*static_cast<const float*>(sport.GetAttributePointer(kTorque, 0)), 400.0f);
    const char* const* name = static_cast<const char* const*>(sport.GetAttributePointer(kName, 0));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(*name, "base car");

    sport = Attrib::Instance();
    bundle.Unload();
    EXPECT_TRUE(NothingOf("cars"));
    EXPECT_EQ(Attrib::FindCollection(kCarClass, kBase), nullptr);
    Attrib::Database::Get().CollectGarbage();
}

TEST(AttribVaultChunks, DamagedVaultChunksRefuseTheBundleAndLeaveNothing) {
    const Attrib::Test::VaultImage good = CarVaultWriter("bad").Build();
    Attrib::Test::VaultImage badMagic = good;
    badMagic.mVlt[0] ^= 0xFF;
    const Bytes bin = VaultChunkPayload("bad.bin", good.mBin);
    const Bytes vlt = VaultChunkPayload("bad.vlt", good.mVlt);
    auto withSize = [](Bytes payload, uint32_t size) {
        std::memcpy(payload.data() + 56, &size, 4);
        return payload;
    };
    struct Case {
        const char* what;
        std::function<void(BundleWriter&)> build;
    };
    const Case cases[] = {
        {"directory before its data",
         [&](BundleWriter& w) { w.Chunk(kVaultDirectoryChunkId, vlt).Chunk(kVaultDataChunkId, bin); }},
        {"no data at all", [&](BundleWriter& w) { w.Chunk(kVaultDirectoryChunkId, vlt); }},
        {"damaged directory",
         [&](BundleWriter& w) {
             w.Chunk(kVaultDataChunkId, bin)
                 .Chunk(kVaultDirectoryChunkId, VaultChunkPayload("bad.vlt", badMagic.mVlt));
         }},
        {"truncated directory",
         [&](BundleWriter& w) {
             Bytes cut(good.mVlt.begin(), good.mVlt.begin() + 40);
             w.Chunk(kVaultDataChunkId, bin).Chunk(kVaultDirectoryChunkId, VaultChunkPayload("bad.vlt", cut));
         }},
        {"directory size beyond its chunk",
         [&](BundleWriter& w) {
             w.Chunk(kVaultDataChunkId, bin)
                 .Chunk(kVaultDirectoryChunkId, withSize(vlt, uint32_t(vlt.size())));
         }},
        {"data size beyond its chunk",
         [&](BundleWriter& w) {
             w.Chunk(kVaultDataChunkId, withSize(bin, 0xFFFFFFFFu)).Chunk(kVaultDirectoryChunkId, vlt);
         }},
        {"chunk shorter than its header",
         [&](BundleWriter& w) { w.Chunk(kVaultDataChunkId, Bytes(bin.begin(), bin.begin() + 60)); }},
        {"name not terminated",
         [&](BundleWriter& w) {
             w.Chunk(kVaultDataChunkId, VaultChunkPayload(std::string(56, 'b'), good.mBin));
         }},
        {"empty name",
         [&](BundleWriter& w) { w.Chunk(kVaultDataChunkId, VaultChunkPayload("", good.mBin)); }},
        {"empty data",
         [&](BundleWriter& w) { w.Chunk(kVaultDataChunkId, VaultChunkPayload("bad.bin", {})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BundleWriter w;
        c.build(w);
        LoadedBundle bundle(w.Finish());
        EXPECT_FALSE(bundle.Loaded());
        EXPECT_TRUE(NothingOf("bad"));
    }
    // The same parts, whole and in order, load.
    LoadedBundle fine(
        BundleWriter().Chunk(kVaultDataChunkId, bin).Chunk(kVaultDirectoryChunkId, vlt).Finish());
    EXPECT_TRUE(fine.Loaded());
    fine.Unload();
    Attrib::Database::Get().CollectGarbage();
}

TEST(AttribVaultChunks, ASecondBundleWithALoadedNameIsRefusedAndTheFirstKept) {
    LoadedBundle first(VaultBundle("cars", CarVaultWriter("cars").Build()));
    ASSERT_TRUE(first.Loaded());
    const Attrib::Vault* vault = Attrib::Vault::Find(Attrib::StringToKey("cars.vlt"));

    // The same data name again, and the same vault name over other data.
    LoadedBundle sameData(VaultBundle("cars", CarVaultWriter("cars").Build()));
    EXPECT_FALSE(sameData.Loaded());
    Attrib::Test::VaultWriter other("other");
    other.AddClass(0x1000A0FFu, 0);
    const Attrib::Test::VaultImage image = other.Build();
    LoadedBundle sameVault(BundleWriter()
                               .Chunk(kVaultDataChunkId, VaultChunkPayload("other.bin", image.mBin))
                               .Chunk(kVaultDirectoryChunkId, VaultChunkPayload("cars.vlt", image.mVlt))
                               .Finish());
    EXPECT_FALSE(sameVault.Loaded());
    EXPECT_FALSE(Attrib::IsVaultDataRegistered("other.bin"));

    EXPECT_EQ(Attrib::Vault::Find(Attrib::StringToKey("cars.vlt")), vault);
    EXPECT_EQ(vault->GetRefCount(), 1);
    EXPECT_NE(Attrib::FindCollection(kCarClass, kSport), nullptr);
    first.Unload();
    EXPECT_TRUE(NothingOf("cars"));
    Attrib::Database::Get().CollectGarbage();
}

} // namespace
