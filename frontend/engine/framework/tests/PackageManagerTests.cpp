// The package manager and the screen factory: records found by name
// (case-blind, after the last backslash) and moved to the front, the
// resource handlers, plain and compressed images (reused, refused when
// damaged), screens made and counted as packages come and go, the 32-record
// broadcast and the recorder's hash of the loaded names.
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include "core/Hash.h"
#include "files/Bundle.h"
#include "files/Compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

using namespace fetest;

// Holds an engine, the package manager and a recording root. Each resource is kept by the fixture
// for the whole test, because the manager is handed a pointer to its chunk and not the record
// itself.
class Packages : public ::testing::Test {
protected:
    void SetUp() override { cFEng::CreateFEng(); }
    // The manager is a singleton, so its records must go here. This happens before the engine is
    // destroyed and while the resources, which are members, are still alive.
    void TearDown() override {
        manager.Clear();
        cFEng::DestroyFEng();
    }
    // The returned chunk belongs to the fixture's list and stays valid until the test ends.
    ChunkHeader* AddPlain(const std::string& name) {
        resources.push_back(PlainPackageResource(SimplePackageImage(name)));
        manager.AddPackageData(resources.back().Get());
        return resources.back().Get();
    }
    ChunkHeader* AddCompressed(const std::string& name) {
        resources.push_back(CompressedPackageResource(name, SimplePackageImage(name)));
        manager.AddPackageData(resources.back().Get());
        return resources.back().Get();
    }
    // A record is recognised by its name hash, so the head is compared with the hashes of the
    // three names used here. An empty list or any other record gives "?".
    std::string HeadName() const {
        const FEPackageData* head = manager.GetHead();
        for (const char* n : {"FeBackdrop.fng", "FeDialog.fng", "Loading.fng"})
            if (head != nullptr && head->nameHash == FEHashUpper(n)) return n;
        return "?";
    }

    FEPackageManager& manager = FEPackageManager::Get();
    FEPackageRecordsService::Scoped installed{manager};
    RecordingRoot root;
    // A list and not a vector: adding to it never moves the records already there, so the chunk
    // pointers held by the manager stay good.
    std::list<ResourceRecord> resources;
};

TEST_F(Packages, RecordsAreFoundByTheirBareNameAndMoveToTheFront) {
    AddPlain("FeBackdrop.fng");
    AddPlain("FeDialog.fng");
    AddCompressed("Loading.fng");
    EXPECT_EQ(HeadName(), "FeBackdrop.fng") << "records are added at the end";

    // Only a backslash ends a folder, so "GLOBAL/FeDialog.fng" is looked up whole and finds
    // nothing. Each successful lookup changes the head, and since no name comes right after
    // itself, the head has to change with every found row.
    const struct {
        const char* name;
        const char* found; // null: none
    } cases[] = {
        {"FeDialog.fng", "FeDialog.fng"},
        {"FEBACKDROP.FNG", "FeBackdrop.fng"},
        {"GLOBAL\\FRONTEND\\loading.fng", "Loading.fng"},
        {"GLOBAL/FeDialog.fng", nullptr},
        {"Missing.fng", nullptr},
    };
    for (const auto& c : cases) {
        FEPackageData* r = manager.FindPackageData(c.name);
        if (c.found == nullptr) {
            EXPECT_EQ(r, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->nameHash, FEHashUpper(c.found));
        EXPECT_EQ(HeadName(), c.found) << "the found record leads";
    }
    // Moving a record to the front must relink it, not add it again, and failed lookups add
    // nothing: three were added and three remain.
    EXPECT_EQ(manager.GetCount(), 3);

    // Upper and mixed case meet the same factory row; a name without a row
    // has none.
    EXPECT_EQ(manager.FindPackageData("FEDIALOG.FNG")->factoryRow,
              FindScreenFactoryRow(FEHashUpper("FeDialog.fng")));
    EXPECT_NE(manager.FindPackageData("FeDialog.fng")->factoryRow, nullptr);
    // A package without a factory row is still accepted as a record; only its row pointer is null,
    // so users of the row must check it.
    AddPlain("NotAScreen.fng");
    EXPECT_EQ(manager.FindPackageData("NotAScreen.fng")->factoryRow, nullptr);
}

// The resources come from the writers themselves here, which ties the format they write to the one
// the manager reads.
TEST_F(Packages, WrittenResourcesOfBothKindsPush) {
    resources.push_back(
        ResourceRecord(kFEPackageResourcePlain, FEWriters::PlainPackageResource(FEWriters::EmptyPackageImage(
                                                    "FeGarageMain.fng", "FeGarageMain.fng"))));
    manager.AddPackageData(resources.back().Get());
    resources.push_back(
        ResourceRecord(kFEPackageResourceCompressed,
                       FEWriters::CompressedPackageResource(
                           "Loading.fng", FEWriters::EmptyPackageImage("Loading.fng", "L.fng"))));
    manager.AddPackageData(resources.back().Get());
    for (const char* name : {"FeGarageMain.fng", "Loading.fng"}) {
        // A push with a priority loads at once, so no engine update is needed before the check. A
        // plain PushPackage needs one.
        cFEng::Get()->PushPackageWithPriority(name, 100, 0);
        EXPECT_TRUE(cFEng::Get()->IsPackageLoaded(name)) << name;
    }
}

// A handler returns 1 when it took the resource and 0 when the kind is not its own, so the same
// pair can be offered either kind.
TEST_F(Packages, TheResourceHandlersTakeBothKindsAndNoOther) {
    for (uint32_t kind : {kFEPackageResourcePlain, kFEPackageResourceCompressed}) {
        const ResourceTypeHandler* handler = ResourceTypeHandler::Find(kind);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->GetLoad(), &LoadFEPackageResource);
        EXPECT_EQ(handler->GetUnload(), &UnloadFEPackageResource);
    }
    ResourceRecord plain = PlainPackageResource(SimplePackageImage("FeBackdrop.fng"));
    ResourceRecord other(0x30201, std::vector<unsigned char>(16, 0));
    EXPECT_EQ(LoadFEPackageResource(plain.Get()), 1);
    // A refused resource must leave no record behind, which the count of 1 confirms.
    EXPECT_EQ(LoadFEPackageResource(other.Get()), 0);
    EXPECT_EQ(manager.GetCount(), 1);

    // Unloading the resource unloads its package and drops the record.
    cFEng::Get()->PushPackage("FeBackdrop.fng", 0);
    cFEng::Get()->UpdateEngineNow();
    ASSERT_NE(manager.GetScreen("FeBackdrop.fng"), nullptr);
    // Unloading a resource of another kind must not disturb the loaded package. The second call
    // then removes package and record together, without waiting for an engine update.
    EXPECT_EQ(UnloadFEPackageResource(other.Get()), 0);
    EXPECT_EQ(UnloadFEPackageResource(plain.Get()), 1);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_FALSE(cFEng::Get()->GetEngine()->FindPackage("FeBackdrop.fng"));
}

TEST_F(Packages, ScreensComeAndGoWithTheirPackagesAndAreCountedUnlessOnTop) {
    AddPlain("FeBackdrop.fng");
    cFEng& feng = *cFEng::Get();
    // The 7 is the caller's value, which travels with the queued push and comes out of the
    // screen's GetCallerValue.
    feng.PushPackage("FeBackdrop.fng", 7);
    feng.UpdateEngineNow();
    MenuScreen* screen = manager.GetScreen("FeBackdrop.fng");
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetCallerValue(), 7);
    EXPECT_EQ(manager.GetPackage("FeBackdrop.fng"), screen->GetPackage());
    EXPECT_EQ(root.log, (std::vector<std::string>{"PushScreen FeBackdrop.fng"}));
    EXPECT_EQ(root.manager.GetPushCount(), 1);
    feng.PopPackages(1);
    feng.UpdateEngineNow();
    EXPECT_EQ(manager.GetScreen("FeBackdrop.fng"), nullptr);
    EXPECT_EQ(root.log.back(), "PopScreen");
    EXPECT_EQ(root.manager.GetPushCount(), 0) << "the destroyed screen is no longer counted";

    // Priority 100 and modal packages: neither pushed nor popped.
    root.log.clear();
    // The screen is made and destroyed as usual for such packages, but the flow must hear nothing
    // of it, or its push count would drift from the packages it manages itself.
    feng.PushPackageWithPriority("FeBackdrop.fng", 100, 0);
    EXPECT_NE(manager.GetScreen("FeBackdrop.fng"), nullptr);
    feng.UnloadPackage("FeBackdrop.fng");
    EXPECT_EQ(manager.GetScreen("FeBackdrop.fng"), nullptr);
    feng.PushModalPackage("FeBackdrop.fng", 0, 0);
    EXPECT_NE(manager.GetScreen("FeBackdrop.fng"), nullptr);
    feng.PopModalPackageAndResume();
    feng.UpdateEngineNow();
    // The streamed front() is evaluated only when the check fails, and then the log has an entry,
    // so it is never called on an empty vector.
    EXPECT_TRUE(root.log.empty()) << root.log.front();

    // A row without a factory gives no screen; messages for it reach nobody.
    AddPlain("HUD_SingleRace.fng");
    feng.PushPackageWithPriority("HUD_SingleRace.fng", 100, 0);
    ASSERT_NE(manager.GetPackage("HUD_SingleRace.fng"), nullptr);
    EXPECT_EQ(manager.GetScreen("HUD_SingleRace.fng"), nullptr);
    // The package is loaded but has no screen, so routing has to cope with a null screen and drop
    // the message.
    manager.RouteNotification(FEStateMessages::kAccept, nullptr, 1, manager.GetPackage("HUD_SingleRace.fng"));
    EXPECT_TRUE(root.log.empty());
}

TEST_F(Packages, CompressedImagesAreUnpackedOnceAndDamagedOnesRefused) {
    AddCompressed("Loading.fng");
    FEPackageData* record = manager.FindPackageData("Loading.fng");
    uint32_t size = 0, again = 0;
    const unsigned char* image = manager.GetImage("Loading.fng", &size);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(manager.GetImage("Loading.fng", &again), image) << "the second call reuses the buffer";
    EXPECT_EQ(again, size);
    const std::vector<unsigned char> expected = SimplePackageImage("Loading.fng");
    // An ASSERT, because the memcmp below reads size bytes from both buffers and must not run if
    // they differ in length.
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(image, expected.data(), size), 0);

    // Pushed twice over: the buffer goes with each pop.
    cFEng& feng = *cFEng::Get();
    // The first round starts with the buffer that GetImage left and the second with none, so both
    // the reused and the newly unpacked image are pushed. After each pop the record's pointer must
    // be null, or the next push would use a freed buffer.
    for (int round = 0; round < 2; ++round) {
        feng.PushPackage("Loading.fng", 0);
        feng.UpdateEngineNow();
        EXPECT_TRUE(feng.IsPackageLoaded("Loading.fng")) << round;
        feng.PopPackages(1);
        feng.UpdateEngineNow();
        EXPECT_EQ(record->image, nullptr) << round;
    }

    // Damaged records give no image and the push fails.
    ResourceRecord good = CompressedPackageResource("FeDialog.fng", SimplePackageImage("FeDialog.fng"));
    struct Damage {
        const char* what;
        void (*apply)(ChunkHeader*);
    };
    // The block starts 4 bytes into the data with its magic, and the unpacked size lies at offset
    // 12. A size of 4 therefore leaves no block at all, and 12 cuts the data off just before the
    // unpacked size. The number is changed through memcpy, which needs no alignment.
    const Damage damages[] = {
        {"shorter than its header", [](ChunkHeader* r) { r->size = 12; }},
        {"cut short of its packed size", [](ChunkHeader* r) { r->size -= 1; }},
        {"unpacked size larger than the data give",
         [](ChunkHeader* r) {
             uint32_t unpacked;
             std::memcpy(&unpacked, r->GetData() + 12, 4);
             unpacked += 64;
             std::memcpy(r->GetData() + 12, &unpacked, 4);
         }},
        {"unpacked size beyond any pool",
         [](ChunkHeader* r) {
             // Over 1 GiB, so the unpacker must give up when it cannot get the memory instead of
             // writing through a null buffer.
             const uint32_t unpacked = 0x46E7A045u;
             std::memcpy(r->GetData() + 12, &unpacked, 4);
         }},
        {"unknown block magic", [](ChunkHeader* r) { r->GetData()[4] = 'X'; }},
        {"no block at all", [](ChunkHeader* r) { r->size = 4; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        resources.push_back(good);
        d.apply(resources.back().Get());
        FEPackageData* damaged = manager.AddPackageData(resources.back().Get());
        EXPECT_EQ(manager.GetImage("FeDialog.fng", &size), nullptr);
        feng.PushPackage("FeDialog.fng", 0);
        feng.UpdateEngineNow();
        EXPECT_FALSE(feng.IsPackageLoaded("FeDialog.fng"));
        // All cases share one name and lookups go by name, so a record left behind could be found
        // in place of the next case's.
        manager.RemovePackageData(damaged);
    }
}

TEST_F(Packages, AForwardTransitionPopsThePackageItEndsAndPushesTheNext) {
    // Both packages answer a transition by reporting its end to the game,
    // which their screens pass to the flow.
    for (const char* name : {"FeBackdrop.fng", "FePSA.fng"}) {
        resources.push_back(PlainPackageResource(PlainScreen(name, true)));
        manager.AddPackageData(resources.back().Get());
    }
    cFEng& feng = *cFEng::Get();
    root.manager.SwitchToPackage("FeBackdrop.fng", 1);
    feng.UpdateEngineNow();
    ASSERT_NE(manager.GetScreen("FeBackdrop.fng"), nullptr);
    // Drops the entries of the first push, so the front of the log belongs to the transition.
    root.log.clear();

    root.manager.GoForwardToPackage("FePSA.fng", 2, 1);
    // The transition, its report, the pop and the push pass through the engine's queue, so several
    // updates are run before anything is checked.
    for (int frame = 0; frame < 4; ++frame)
        feng.UpdateEngineNow();
    // The transition goes out in both controller forms, so the package
    // reports its end for each; the one pop and the next push follow.
    ASSERT_GE(root.log.size(), 3u);
    EXPECT_EQ(root.log.front(), "TransitionDone");
    // The number of TransitionDone entries is left open; only the first entry and the last two are
    // fixed. The size check above keeps end() - 2 inside the log.
    EXPECT_EQ(std::vector<std::string>(root.log.end() - 2, root.log.end()),
              (std::vector<std::string>{"PopScreen", "PushScreen FePSA.fng"}));
    EXPECT_FALSE(feng.IsPackageLoaded("FeBackdrop.fng"));
    EXPECT_NE(manager.GetScreen("FePSA.fng"), nullptr);
    // The 2 handed to GoForwardToPackage has become the flow's sub-state. One push, one pop and
    // one more push leave a count of 1.
    EXPECT_EQ(root.manager.GetSubState(), 2);
    EXPECT_EQ(root.manager.GetPushCount(), 1);
}

int gBroadcastsHeard = 0;

class ListeningScreen final : public MenuScreen {
public:
    using MenuScreen::MenuScreen;
    // Counts one message only and does not call the base class, so other notifications sent during
    // loading neither count nor reach the flow.
    void NotificationMessage(uint32_t message, FEObject*, uint32_t, FEPackage*) override {
        if (message == 0x1234u) ++gBroadcastsHeard;
    }
};

MenuScreen* MakeListeningScreen(const ScreenConstructorData& data) {
    return new ListeningScreen(data);
}

TEST_F(Packages, ABroadcastReachesTheFirst32LoadedRecords) {
    // Forty rows without a factory of their own listen for the test.
    std::vector<ScreenFactoryRow> saved(ScreenFactoryRows(), ScreenFactoryRows() + kScreenFactoryRows);
    std::vector<std::string> names;
    for (int i = 0; i < kScreenFactoryRows && names.size() < 40; ++i) {
        ScreenFactoryRow& row = ScreenFactoryRows()[i];
        // Rows that have a factory are left alone. So is a row that is not the first of its name:
        // the lookup always ends at the first one, so a factory set on a later row would never be
        // used.
        if (row.factory != nullptr || FindScreenFactoryRow(FEHashUpper(row.packageName)) != &row) continue;
        row.factory = &MakeListeningScreen;
        names.push_back(row.packageName);
    }
    ASSERT_EQ(names.size(), 40u);
    for (const std::string& name : names) {
        AddPlain(name);
        cFEng::Get()->PushPackageWithPriority(name.c_str(), 100, 0);
        ASSERT_NE(manager.GetScreen(name.c_str()), nullptr) << name;
    }
    gBroadcastsHeard = 0;
    manager.BroadcastToScreens(0x1234u);
    // Forty screens are loaded and listening, so eight of them must not hear the broadcast.
    EXPECT_EQ(gBroadcastsHeard, 32);

    // The recorder's hash: every loaded name but the music bar's.
    uint32_t sum = 0;
    for (const std::string& name : names)
        sum += StringHash(name.c_str());
    AddPlain("QZ_Jorva.fng");
    cFEng::Get()->PushPackageWithPriority("QZ_Jorva.fng", 100, 0);
    ASSERT_TRUE(cFEng::Get()->IsPackageLoaded("QZ_Jorva.fng"));
    EXPECT_EQ(manager.HashLoadedPackageNames(), sum);

    // The screens and records go before the table is restored, because the records point to its
    // rows.
    manager.Clear();
    std::copy(saved.begin(), saved.end(), ScreenFactoryRows());
}

TEST(ScreenFactory, TheFirstRowWithAFactoryBuildsTheScreen) {
    ScreenFactoryRow* rows = ScreenFactoryRows();
    int first = -1, second = -1;
    // The first match goes to first and later ones to second. With no match or a single one second
    // stays -1, and with a third it moves on, so the ASSERT below holds only for exactly two
    // neighbouring rows.
    for (int i = 0; i < kScreenFactoryRows; ++i)
        if (std::strcmp(rows[i].packageName, "FePostRaceMultiClass.fng") == 0)
            (first < 0 ? first : second) = i;
    ASSERT_EQ(second, first + 1) << "two rows, one after the other";
    EXPECT_EQ(std::string(rows[0].packageName), "FeMainMenu.fng");
    EXPECT_EQ(std::string(rows[kScreenFactoryRows - 1].packageName), "FeOnlineLeaderboard.fng");

    // Static so that the lambdas, which capture nothing, can write to it; cleared because a static
    // keeps its entries if the test is repeated.
    static std::vector<int> made;
    made.clear();
    rows[first].factory = [](const ScreenConstructorData&) -> MenuScreen* {
        made.push_back(1);
        return nullptr;
    };
    rows[second].factory = [](const ScreenConstructorData&) -> MenuScreen* {
        made.push_back(2);
        return nullptr;
    };
    FEPackage package;
    package.SetName("FePostRaceMultiClass.fng");
    // The first factory returns null and the search still ends there: a null screen is an answer,
    // not a reason to try the next row.
    EXPECT_EQ(CreateScreenForPackage(&package, FEHashUpper("FEPOSTRACEMULTICLASS.FNG"), 0), nullptr);
    EXPECT_EQ(made, (std::vector<int>{1})) << "the second row is never used";
    // Registering finds the name whatever its case and reaches the second row too, not just the
    // first. It also takes this test's lambda out of that row.
    EXPECT_TRUE(RegisterScreenFactory("fepostracemulticlass.fng", nullptr));
    EXPECT_EQ(rows[second].factory, nullptr);
    EXPECT_FALSE(RegisterScreenFactory("NotAScreen.fng", nullptr));
}

} // namespace
