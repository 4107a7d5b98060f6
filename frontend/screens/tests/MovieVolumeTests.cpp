// The movie volume table: names matched upper-cased, the default volume for
// a missing table or name, volumes held to their range, a table whose
// elements are too short for a pair ignored.
#include "frontend/screens/shell/FEMovies.h"

#include "frontend/engine/text/FESoundSets.h"

#include "attrib/Database.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The attribute type the table is defined with. It is passed through to Define() as it stands,
// next to the element size that the tests vary.
constexpr uint32_t kPairType = 0x5A0F1A13u;

std::unique_ptr<Attrib::Test::LoadedVault> LoadTable(uint32_t elementSize, uint32_t collection) {
    using Attrib::Test::VaultWriter;
    const uint32_t cls = FESoundSetClassKey();
    VaultWriter w("movievolumes");
    w.AddClass(cls, 8);
    w.Define(cls, kMovieVolumeTable, kPairType, elementSize, true);
    w.AddCollection(cls, collection);
    // Two volumes lie outside the range: LOUD at 500 has to read back as 128 and SILENT at -4 as
    // 0. The keys are hashes of upper-case names.
    const MovieVolumeEntry entries[] = {
        {StringHash("QZ_BUMPER"), 90}, {StringHash("LOUD"), 500}, {StringHash("SILENT"), -4}};
    // With 4-byte elements the attribute is defined but gets no array, so MovieVolume() has to
    // fall back to 127.
    if (elementSize >= sizeof(MovieVolumeEntry))
        w.SetArray(cls, collection, kMovieVolumeTable, sizeof(MovieVolumeEntry), 3, entries);
    auto vault = std::make_unique<Attrib::Test::LoadedVault>("movievolumes", w.Build());
    EXPECT_NE(vault->Get(), nullptr);
    return vault;
}

void Unload(std::unique_ptr<Attrib::Test::LoadedVault>& vault) {
    Attrib::Database::Get().CollectGarbage();
    vault->Unload();
}

TEST(MovieVolume, NamesAreLookedUpUpperCasedAndHeldToTheRange) {
    EXPECT_EQ(MovieVolume("QZ_Bumper"), 127) << "no table loaded";
    // The table may sit in either collection, and one is loaded at a time. A table left loaded
    // would still answer 90 where the last check expects 127.
    for (uint32_t collection : {kFESoundList, kFESoundSetDefault}) {
        auto vault = LoadTable(sizeof(MovieVolumeEntry), collection);
        EXPECT_EQ(MovieVolume("QZ_Bumper"), 90);
        EXPECT_EQ(MovieVolume("qz_bumper"), 90);
        EXPECT_EQ(MovieVolume("DLC_Attract"), 127);
        EXPECT_EQ(MovieVolume("Loud"), 128);
        EXPECT_EQ(MovieVolume("silent"), 0);
        EXPECT_EQ(MovieVolume(nullptr), 127);
        Unload(vault);
    }
    auto shortElements = LoadTable(4, kFESoundList);
    EXPECT_EQ(MovieVolume("QZ_Bumper"), 127);
    Unload(shortElements);
}

} // namespace
