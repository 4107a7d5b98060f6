/*
 * Builds package images with the writer helpers, loads them through FEngine and checks the
 * resulting object tree, scripts, responses, targets and library sharing. Library() and Screen()
 * describe one sound pair of packages, and Game hands their bytes to the engine by name. The
 * failure tests alter such a description or the finished bytes and expect a null package.
 * PoolCounts compares pool block counts before and after, so a load refused midway must also give
 * back what it took.
 */
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>

using namespace FEWriters;

namespace {
constexpr uint32_t kInstance = 0x00100000;
constexpr uint32_t kButton = 0x10000000;

// Serves package images by name and counts the engine's calls.
class Game : public FEGameInterface {
public:
    // The bytes stay in the images map, hence owned = false: the entry must outlive the engine's
    // use of it. For an unknown name *size is left unset, so the null result has to be tested
    // first.
    const unsigned char* GetPackageData(const char* name, bool* owned, uint32_t* size) override {
        auto it = images.find(name);
        *owned = false;
        if (it == images.end()) return nullptr;
        *size = static_cast<uint32_t>(it->second.size());
        return it->second.data();
    }
    bool PackageLoaded(FEPackage*) override {
        ++loaded;
        return true;
    }
    std::map<std::string, Bytes> images;
    int loaded = 0;
};

// A 68-byte data block with x and y as floats at bytes 28 and 32, the position, and 1.0 at bytes
// 56 and 60.
Bytes SA(float x, float y) {
    Bytes b(68, 0);
    const float one = 1.0f, px = x, py = y;
    std::memcpy(&b[28], &px, 4);
    std::memcpy(&b[32], &py, 4);
    std::memcpy(&b[56], &one, 4);
    std::memcpy(&b[60], &one, 4);
    return b;
}

// The static block puts the object at -1, -1 and the INIT script moves it to x, y. Which of the
// two GetPosition() returns therefore tells whether INIT was evaluated.
ObjectSpec Obj(uint32_t kind, uint32_t guid, const std::string& name, uint32_t flags = 0, float x = 0,
               float y = 0) {
    ObjectSpec o;
    o.definition = ObjectHeader(kind, guid, name, flags);
    PutRecord(&o.definition, "SA", SA(-1, -1));
    o.scripts.push_back(InitScript(x, y));
    return o;
}

PackageSpec Library() {
    PackageSpec lib;
    lib.name = "Lib";
    lib.fileName = "./LIB.FNG";
    lib.objects.push_back(Obj(1, 7, "LibImage", 0, 30, 40));
    return lib;
}

PackageSpec Screen() {
    PackageSpec s;
    s.libraries = {"LIB.FNG"};
    s.libraryLinks = {20, FEHashUpper("LIB.FNG"), 7};
    s.resources = {"TEX_A", "FONT"};
    s.buttons = 1;
    s.objects.push_back(Obj(5, 10, "Group", 0, 100, 50));
    ObjectSpec child = Obj(1, 11, "Child", kButton, 5, 6);
    // PA names the parent by its number: Child goes under group 10, so four objects are written
    // but the package's own list holds three.
    PutRecord(&child.definition, "PA", U32s({10}));
    Bytes responses;
    PutRecord(&responses, "Mi", U32s({0x1234}));
    // Mc announces two commands, and a command starts with Ri. The records after it fill that
    // command: Ru and Rt belong to the first, Rs to the second.
    PutRecord(&responses, "Mc", U32s({2}));
    PutRecord(&responses, "Ri", U32s({0}));
    PutRecord(&responses, "Ru", U32s({FEHashUpper("HIGHLIGHT")}));
    PutRecord(&responses, "Rt", U32s({11}));
    PutRecord(&responses, "Ri", U32s({512}));
    PutRecord(&responses, "Rs", Str("OTHER.FNG"));
    child.responses = responses;
    // The track's last number, 7, is an offset in 4-byte words, so its 12-byte value starts at
    // byte 28, on the position.
    child.scripts.push_back(
        Script("HIGHLIGHT", 100, 1, {{4, 12, 1, 0, {{0, {0, 0, 0}}, {0, {1, 1, 0}}}, 7}}));
    s.objects.push_back(child);
    ObjectSpec instance;
    // Neither an SA block nor a script is written for the instance; its position and its INIT
    // track come from library object 7, to which the link above ties it.
    instance.definition = ObjectHeader(1, 20, "Instance", kInstance);
    s.objects.push_back(instance);
    Bytes text;
    text = ObjectHeader(2, 30, "Label");
    Bytes st;
    for (char c : std::string("Go"))
        PutU16(&st, static_cast<uint16_t>(c));
    PutU16(&st, 0);
    PutRecord(&text, "St", st);
    PutRecord(&text, "Sw", U32s({200}));
    ObjectSpec label;
    label.definition = text;
    label.scripts.push_back(InitScript());
    s.objects.push_back(label);
    PutRecord(&s.packageResponses, "Mi", U32s({0x99}));
    PutRecord(&s.packageResponses, "Mc", U32s({1}));
    PutRecord(&s.packageResponses, "Ri", U32s({257}));
    PutRecord(&s.targets, "Tc", U32s({1}));
    // The first number is the message, the rest are the objects listed for it: 11 and 30, which
    // gives a target count of 2.
    PutRecord(&s.targets, "Mt", U32s({0x55, 11, 30}));
    return s;
}

// The default member values read the counters, so constructing a PoolCounts takes a snapshot at
// that moment. Comparing a new one with an older one shows whether the block counts changed.
struct PoolCounts {
    uint32_t keys = FEPool::KeyBlockCount(), scripts = FEPool::ScriptBlockCount(),
             responses = FEPool::ResponseBlockCount(), slots = FEDataSlotPools::PoolCount();
    bool operator==(const PoolCounts&) const = default;
};
} // namespace

TEST(FEPackageLoader, ScreenWithGroupsLibraryInstanceResponsesAndTargetsLoads) {
    const PoolCounts before;
    {
        // The inner scope destroys the engine with its packages before the counts are compared
        // below.
        Game game;
        game.images["LIB.FNG"] = BuildPackage(Library());
        game.images["SCREEN.FNG"] = BuildPackage(Screen());
        game.images["SECOND.FNG"] = BuildPackage(Screen());
        FEngine engine;
        engine.SetGameInterface(&game);
        FEPackage* p = engine.PushPackage("SCREEN.FNG", 0, 255, false);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->GetName(), "Test");
        EXPECT_EQ(p->resourceCount, 2u);
        EXPECT_STREQ(p->resources[1].name, "FONT");
        EXPECT_EQ(p->objects.GetCount(), 3u); // group, instance, label

        FEObject* group = p->FindObjectByGUID(10);
        FEObject* child = p->FindObjectByHash(FEHashUpper("child"));
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(static_cast<FEGroup*>(group)->children.GetHead(), child);
        // The position is relative to the group: 5, not 100 + 5.
        EXPECT_FLOAT_EQ(child->GetPosition().x, 5.0f); // "INIT" evaluated at load
        EXPECT_EQ(p->buttons[0], child);
        auto* r = static_cast<FEMessageResponse*>(child->responses.GetHead());
        ASSERT_EQ(r->count, 2u);
        EXPECT_EQ(r->commands[0].target, 11);
        EXPECT_STREQ(r->commands[1].GetString(), "OTHER.FNG");
        ASSERT_EQ(p->targetCount, 1u);
        EXPECT_EQ(p->targets[0].count, 2u);
        EXPECT_EQ(p->targets[0].objects[1], p->FindObjectByGUID(30));
        auto* label = static_cast<FEString*>(p->FindObjectByGUID(30));
        EXPECT_EQ(label->GetText()[1], 'o');
        EXPECT_EQ(label->maxWidth, 200);

        // The library is loaded once, not evaluated at load, and shared.
        FEPackage* library = engine.FindLibrary(FEHashUpper("LIB.FNG"));
        ASSERT_NE(library, nullptr);
        // -1 is the value from SA; an evaluated INIT would give 30.
        EXPECT_FLOAT_EQ(library->FindObjectByGUID(7)->GetPosition().x, -1.0f);
        FEObject* instance = p->FindObjectByGUID(20);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->flags & kInstance, kInstance);
        EXPECT_FLOAT_EQ(instance->GetPosition().x, 30.0f);
        // The instance animates with the library's keys.
        FEScript* libInit = library->FindObjectByGUID(7)->currentScript;
        // ResolveHead() leads to the library's key. If the instance had its own copy, writing 77
        // here would leave its x at 30 after Evaluate().
        auto* libKey = static_cast<FEKeyNode*>(libInit->tracks[0].keys.ResolveHead());
        const float moved = 77.0f;
        std::memcpy(libKey->value, &moved, 4);
        instance->currentScript->tracks[0].Evaluate(0, instance->data, instance->dataSize);
        EXPECT_FLOAT_EQ(instance->GetPosition().x, 77.0f);

        FEPackage* second = engine.PushPackage("dir/SECOND.FNG", 5, 1, false);
        ASSERT_EQ(second, nullptr); // no image under the name with its folder
        second = engine.PushPackage("SECOND.FNG", 5, 1, false);
        ASSERT_NE(second, nullptr);
        // priority counts the screens using a library: 2 with both pushed, 1 once p is unloaded,
        // so the library stays listed for the second.
        EXPECT_EQ(library->priority, 2);
        EXPECT_EQ(engine.GetLibraries().GetCount(), 1u);
        EXPECT_TRUE(engine.UnloadPackage(p));
        FEPackage stranger;
        EXPECT_FALSE(engine.UnloadPackage(&stranger));
        EXPECT_EQ(engine.FindLibrary(FEHashUpper("LIB.FNG")), library);
        EXPECT_EQ(library->priority, 1);
    }
    EXPECT_TRUE(PoolCounts() == before);
}

TEST(FEPackageLoader, BarePackageAndCachedPackageByFileName) {
    Game game;
    PackageSpec bare;
    bare.writeTypes = false;
    game.images["BARE.FNG"] = BuildPackage(bare);
    FEngine engine;
    engine.SetGameInterface(&game);
    FEPackage* p = engine.PushPackage("BARE.FNG", 3, 255, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->objects.GetCount(), 0u);
    // A cached package is found by the name without its folder.
    engine.UnloadPackage(p);
    // LoadPackage() hands over a package the engine does not list, so the test names it and puts
    // it in the cache itself.
    p = engine.LoadPackage(game.images["BARE.FNG"].data(),
                           static_cast<uint32_t>(game.images["BARE.FNG"].size()), false);
    ASSERT_NE(p, nullptr);
    p->SetName("BARE.FNG");
    engine.GetCache().Append(p);
    // With no images left, the push below can succeed from the cache alone.
    game.images.clear();
    FEPackage* again = engine.PushPackage("ui\\BARE.FNG", 1, 255, true);
    EXPECT_EQ(again, p);
    EXPECT_EQ(again->cached, 1);
    EXPECT_EQ(again->runsWhileModal, 1);
    // Unloading a cached package moves it back instead of deleting it, which is why again may
    // still be compared afterwards.
    EXPECT_TRUE(engine.UnloadPackage(again));
    EXPECT_EQ(engine.FindCachedPackage("BARE.FNG"), again); // back in the cache
}

// Refusal has two parts here: LoadPackage() returns null, and the pools return to the counts they
// had before the case. Each case starts from a new Screen(), so its edit is the one difference
// from an image that loads.
TEST(FEPackageLoader, DamagedPackagesAreRefusedWhole) {
    using Edit = std::function<void(PackageSpec&)>;
    auto lastObject = [](PackageSpec& s) -> ObjectSpec& { return s.objects.back(); };
    const struct {
        const char* what;
        Edit edit;
    } cases[] = {
        {"old version", [](PackageSpec& s) { s.version = 0x0001FFFF; }},
        {"LibR of 13 bytes", [](PackageSpec& s) { s.libraryLinks.push_back(1); }},
        {"LibR missing", [](PackageSpec& s) { s.writeLinks = false; }},
        {"library missing", [](PackageSpec& s) { s.libraries = {"NONE.FNG"}; }},
        {"object without INIT", [&](PackageSpec& s) { lastObject(s).scripts.clear(); }},
        {"more buttons than slots", [](PackageSpec& s) { s.buttons = 0; }},
        {"Mt names no object",
         [](PackageSpec& s) {
             PutRecord(&s.targets, "Mt", U32s({1, 999}));
         }},
        {"Ri beyond Mc", [](PackageSpec& s) { PutRecord(&s.packageResponses, "Ri", U32s({1})); }},
        {"kind not in TypS", [](PackageSpec& s) { s.types.erase(s.types.begin()); }},
        {"data block too small", [](PackageSpec& s) { s.types[0].second = 68; }},
        {"SA past the block",
         [&](PackageSpec& s) { PutRecord(&lastObject(s).definition, "SA", Bytes(72, 0)); }},
        {"track past the block",
         [&](PackageSpec& s) {
             // Offset 15 is byte 60, and a 12-byte value from there ends at 72, past the block.
             lastObject(s).scripts.push_back(Script("X", 1, 0, {{4, 12, 1, 0, {}, 15}}));
         }},
        {"track size not its type",
         [&](PackageSpec& s) {
             lastObject(s).scripts.push_back(Script("X", 1, 0, {{4, 8, 1, 0, {}, 7}}));
         }},
        {"unterminated name",
         [&](PackageSpec& s) {
             PutRecord(&lastObject(s).definition, "On", Bytes{'a', 'b'});
         }},
        {"resource index past table",
         [](PackageSpec& s) {
             ObjectSpec o = Obj(1, 50, "Far");
             // The table has TEX_A at 0 and FONT at 1, so index 2 is one past its end.
             o.definition = ObjectHeader(1, 50, "Far", 0, 2);
             o.scripts.push_back(InitScript());
             s.objects.push_back(o);
         }},
        {"PA names a non-group",
         [&](PackageSpec& s) {
             ObjectSpec o = Obj(1, 51, "Under");
             PutRecord(&o.definition, "PA", U32s({30}));
             s.objects.push_back(o);
         }},
        {"unterminated UCS-2 text",
         [&](PackageSpec& s) {
             // Three bytes hold the unit 'a' and half of another, so no 16-bit zero ends the text.
             PutRecord(&lastObject(s).definition, "St", Bytes{'a', 0, 'b'});
         }},
        {"huge text capacity",
         [&](PackageSpec& s) { PutRecord(&lastObject(s).definition, "Sb", U32s({0x7FFFFFFF})); }},
        {"keys of the wrong size",
         [&](PackageSpec& s) {
             Bytes sc = Script("Y", 1, 0, {{4, 12, 1, 0, {}, 7}});
             // 10 bytes cannot hold even the 12-byte value of one key.
             PutRecord(&sc, "Kd", Bytes(10, 0));
             lastObject(s).scripts.push_back(sc);
         }},
    };
    Game game;
    // Screen() needs this library; without it the cases would all fail for that reason and prove
    // nothing.
    game.images["LIB.FNG"] = BuildPackage(Library());
    FEngine engine;
    engine.SetGameInterface(&game);
    const Bytes good = BuildPackage(Screen());
    // The unedited image has to load first, or the refusals would say nothing about the edits.
    FEPackage* sound = engine.LoadPackage(good.data(), static_cast<uint32_t>(good.size()), false);
    ASSERT_NE(sound, nullptr);
    delete sound;
    const PoolCounts before;
    for (const auto& c : cases) {
        PackageSpec spec = Screen();
        c.edit(spec);
        const Bytes image = BuildPackage(spec);
        EXPECT_EQ(engine.LoadPackage(image.data(), static_cast<uint32_t>(image.size()), false), nullptr)
            << c.what;
        EXPECT_TRUE(PoolCounts() == before) << c.what;
    }
    // Cut anywhere, or with a byte changed, the image never loads half-built.
    for (uint32_t cut = 0; cut < good.size(); cut += 7) {
        FEPackage* p = engine.LoadPackage(good.data(), cut, false);
        EXPECT_EQ(p, nullptr) << cut;
        delete p;
    }
    // A changed byte may still give a valid package, with a different coordinate for instance, so
    // the result is not tested. It is deleted either way, delete on null doing nothing, and the
    // pool counts must come back.
    for (size_t at = 0; at < good.size(); at += 5) {
        Bytes bad = good;
        bad[at] ^= 0xA5;
        delete engine.LoadPackage(bad.data(), static_cast<uint32_t>(bad.size()), false);
    }
    EXPECT_TRUE(PoolCounts() == before);
}

TEST(FEPackageLoader, HeaderAndResourceContainerChecks) {
    FEngine engine;
    Bytes image = BuildPackage(PackageSpec());
    ASSERT_NE(image.size(), 0u);
    const struct {
        size_t at;
        unsigned char value;
    } edits[] = {{0, 0x47}, {8, 'X'}};
    for (const auto& e : edits) {
        Bytes bad = image;
        bad[e.at] = e.value;
        EXPECT_EQ(engine.LoadPackage(bad.data(), static_cast<uint32_t>(bad.size()), false), nullptr);
    }
    // A resource container whose first chunk is not "RsNm".
    const unsigned char rsnm[] = {'R', 's', 'N', 'm'};
    auto it = std::search(image.begin(), image.end(), std::begin(rsnm), std::end(rsnm));
    ASSERT_NE(it, image.end());
    *it = 'X';
    EXPECT_EQ(engine.LoadPackage(image.data(), static_cast<uint32_t>(image.size()), false), nullptr);
}

// USER.FNG asks for LOOP.FNG, which lists itself. Loading has to stop there rather than recurse,
// the push fails as a whole, and the library must not stay listed.
TEST(FEPackageLoader, LibrariesThatNameThemselvesAreRefused) {
    Game game;
    PackageSpec loop = Library();
    loop.libraries = {"LOOP.FNG"};
    loop.fileName = "./LOOP.FNG";
    game.images["LOOP.FNG"] = BuildPackage(loop);
    PackageSpec user;
    user.libraries = {"LOOP.FNG"};
    game.images["USER.FNG"] = BuildPackage(user);
    FEngine engine;
    engine.SetGameInterface(&game);
    EXPECT_EQ(engine.PushPackage("USER.FNG", 0, 255, false), nullptr);
    EXPECT_EQ(engine.GetLibraries().GetCount(), 0u);
}
