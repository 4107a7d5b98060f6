// Attribute look-up cost: a value read through an instance whose collection
// inherits it from its grandparent (two parents searched after the own
// collection), next to a read found at once and a read of an absent key.
#include "attrib/Instance.h"
#include "attrib/Vault.h"
#include "attrib/VaultFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kClass = 0xBE0C1A55u;
// Indices 0 to 46 are given values in Chain; 47 is defined in the class but set in no collection,
// so ReadAbsentValue needs this count to stay above the last index set.
constexpr uint32_t kDefinitions = 48;
// Adding one keeps index 0 from giving key 0, and since the multiplier is odd, the product modulo
// 2^32 is different for different indices.
uint32_t AttributeKey(uint32_t i) {
    return 0x9E3779B9u * (i + 1);
}

// A vault that only defines the class; the collections are made at run time.
struct ClassVault {
    std::vector<uint8_t> mVlt;
    alignas(16) uint8_t mBin[16] = {};

    // Lays out header, one class record and the definition records back to back, so each offset is
    // the sum of the sizes before it.
    ClassVault() {
        Attrib::VaultHeader h{};
        h.mMagic = Attrib::kVaultMagic;
        h.mVersion = Attrib::kVaultVersion;
        h.mBinNameKey = Attrib::StringToKey("bench.bin");
        h.mBinSize = sizeof(mBin);
        h.mClassCount = 1;
        h.mClassOffset = sizeof(h);
        h.mDefinitionCount = kDefinitions;
        h.mDefinitionOffset = sizeof(h) + sizeof(Attrib::VaultClassRecord);
        // There are no collections, nodes or fixups, so these three sections share the offset
        // where the definitions end, which is also the size of the whole blob.
        h.mCollectionOffset = h.mNodeOffset = h.mFixupOffset =
            h.mDefinitionOffset + kDefinitions * sizeof(Attrib::VaultDefinitionRecord);
        Attrib::VaultClassRecord cls{kClass, 16, 0, kDefinitions, 0, 0};
        mVlt.resize(h.mFixupOffset);
        std::memcpy(mVlt.data(), &h, sizeof(h));
        std::memcpy(mVlt.data() + h.mClassOffset, &cls, sizeof(cls));
        for (uint32_t i = 0; i < kDefinitions; ++i) {
            Attrib::VaultDefinitionRecord d{
                AttributeKey(i), Attrib::StringToKey("QZ::Reflection::Float"), 4, 0, 0, Attrib::kVaultNone};
            std::memcpy(mVlt.data() + h.mDefinitionOffset + i * sizeof(d), &d, sizeof(d));
        }
    }
};

// child -> parent -> grandparent, each with values of its own.
struct Chain {
    // Declared before the instances, so the vault bytes are built before them and would be
    // destroyed after them.
    ClassVault mVault;
    Attrib::Instance mGrandparent, mParent, mChild;

    Chain() {
        Attrib::RegisterVaultData("bench.bin", mVault.mBin, sizeof(mVault.mBin));
        Attrib::Vault::Load("bench.vlt", mVault.mVlt.data(), uint32_t(mVault.mVlt.size()));
        Attrib::Database& db = Attrib::Database::Get();
        Attrib::Class* cls = db.GetClass(kClass);
        // The order matters: each collection takes its parent's collection as an argument, so the
        // grandparent has to exist first.
        mGrandparent.ChangeCollection(db.CreateRuntimeCollection(cls, 1, nullptr));
        mParent.ChangeCollection(db.CreateRuntimeCollection(cls, 2, mGrandparent.GetCollection()));
        mChild.ChangeCollection(db.CreateRuntimeCollection(cls, 3, mParent.GetCollection()));
        for (uint32_t i = 0; i < 32; ++i)
            Set(mGrandparent, i, float(i));
        for (uint32_t i = 32; i < 40; ++i)
            Set(mParent, i, float(i));
        for (uint32_t i = 40; i < 47; ++i)
            Set(mChild, i, float(i));
    }
    // The attribute is added first so that Get finds storage in this instance's own collection;
    // the value is then written through the returned pointer.
    static void Set(Attrib::Instance& instance, uint32_t i, float value) {
        instance.AddAttribute(AttributeKey(i), 1);
        *static_cast<float*>(instance.Get(AttributeKey(i)).mData) = value;
    }
};

Chain& GetChain() {
    // Built on first use, shared by the three benchmarks and never deleted, so no teardown runs at
    // exit.
    static Chain* chain = new Chain();
    return *chain;
}

void ReadThroughTwoParents(benchmark::State& state) {
    const Attrib::Instance& child = GetChain().mChild;
    uint32_t i = 0;
    for (auto _ : state) {
        const void* p = child.GetAttributePointer(AttributeKey(i), 0); // held by the grandparent
        benchmark::DoNotOptimize(p);
        // The mask keeps the index in 0 to 31, the range that only the grandparent holds.
        i = (i + 1) & 31;
    }
    // Checked after the loop, so the test adds nothing to the measured time.
    if (child.GetAttributePointer(AttributeKey(5), 0) == nullptr) state.SkipWithError("chain not built");
}
BENCHMARK(ReadThroughTwoParents);

void ReadOwnValue(benchmark::State& state) {
    const Attrib::Instance& child = GetChain().mChild;
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(child.GetAttributePointer(AttributeKey(40 + i), 0));
        // Cycles through keys 40 to 46, the seven values the child holds itself.
        i = (i + 1) % 7;
    }
}
BENCHMARK(ReadOwnValue);

void ReadAbsentValue(benchmark::State& state) {
    const Attrib::Instance& child = GetChain().mChild;
    // With key 47 the search can't stop early: it has to go through child, parent and grandparent
    // before it gives up.
    for (auto _ : state)
        benchmark::DoNotOptimize(child.GetAttributePointer(AttributeKey(47), 0));
}
BENCHMARK(ReadAbsentValue);

} // namespace
