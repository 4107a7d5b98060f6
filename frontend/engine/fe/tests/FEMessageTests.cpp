/*
 * Runs response programs, queued messages and queued package commands through an engine whose
 * packages are built in memory. The game stub hands out the package images and logs the
 * notifications, so a test reads the outcome from that log or from the packages' focus, links and
 * controller masks. Queued messages and commands take effect when they are processed, so the tests
 * queue, process and then check. The input mask is the exception: a package gives it up as soon as
 * a push above it is queued.
 */
#include "frontend/engine/fe/FEMessageResponse.h"
#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace FEWriters;

namespace {
class Game : public FEGameInterface {
public:
    Game() {
        for (const char* name : {"A.FNG", "B.FNG", "C.FNG", "M.FNG"}) {
            PackageSpec spec;
            spec.name = name;
            images[name] = BuildPackage(spec);
        }
    }
    // The engine is told not to free the image, which stays valid because the map keeps it. An
    // unknown name gives null; the replace by "NONE.FNG" relies on that.
    const unsigned char* GetPackageData(const char* name, bool* owned, uint32_t* size) override {
        *owned = false;
        auto it = images.find(name);
        if (it == images.end()) return nullptr;
        *size = static_cast<uint32_t>(it->second.size());
        return it->second.data();
    }
    void NotificationMessage(uint32_t message, FEObject*, uint32_t, FEPackage*) override {
        sent.push_back(message);
    }
    std::map<std::string, Bytes> images;
    std::vector<uint32_t> sent;
};

// The response comes from the pool; the caller has to delete it or append it to an owner.
FEMessageResponse* Program(std::initializer_list<std::pair<uint32_t, uint32_t>> commands) {
    FEMessageResponse* r = FEPool::AllocResponse();
    r->SetCount(static_cast<uint32_t>(commands.size()));
    uint32_t i = 0;
    for (const auto& c : commands)
        r->commands[i++] = FEResponseCommand{c.first, c.second, -1};
    return r;
}

FEScript* AddScript(FEObject* o, uint32_t id) {
    FEScript* s = FEPool::AllocScript();
    s->id = id;
    o->scripts.Append(s);
    return s;
}

struct Fixture {
    Fixture() {
        engine.SetGameInterface(&game);
        a = engine.PushPackage("A.FNG", 0, 3, false);
        object = new FEObject(1);
        object->AllocateData(68);
        a->objects.Append(object);
        x = AddScript(object, 'X');
        y = AddScript(object, 'Y');
    }
    // Deletes the program after use, so each call needs a fresh one. The queue is processed before
    // the log is returned, so messages the commands queued are in it.
    std::vector<uint32_t> Run(FEMessageResponse* r) {
        game.sent.clear();
        engine.ExecuteResponse(r, object, a, 0);
        engine.ProcessMessages();
        delete r;
        return game.sent;
    }
    // Declared before the engine so that it outlives it: members are destroyed in reverse order,
    // and the engine has been given a pointer to the game.
    Game game;
    FEngine engine;
    FEPackage* a;
    FEObject* object;
    FEScript* x;
    FEScript* y;
};
} // namespace

TEST(FEResponses, ConditionalBlocksSkipToTheirElseOrEnd) {
    Fixture f;
    using V = std::vector<uint32_t>;
    // Opcode 768 runs its block when the named script is current, 1280 starts the else part, 1281
    // ends the block, and 1 sends its argument to the game. X gives 1 and 3, Y gives 2 and 3.
    auto flat = [] { return Program({{768, 'X'}, {1, 1}, {1280, 0}, {1, 2}, {1281, 0}, {1, 3}}); };
    auto nested = [] {
        // Skipping has to count nested blocks. With Y current, the outer test fails and the skip
        // must pass the inner 1281 to reach the outer else. With X, the inner test fails and the
        // outer else is skipped, so nothing is sent.
        return Program({{768, 'X'}, {768, 'Y'}, {1, 1}, {1281, 0}, {1280, 0}, {1, 2}, {1281, 0}});
    };
    f.object->currentScript = f.x;
    EXPECT_EQ(f.Run(flat()), (V{1, 3}));
    EXPECT_EQ(f.Run(nested()), (V{}));
    f.object->currentScript = f.y;
    EXPECT_EQ(f.Run(flat()), (V{2, 3}));
    EXPECT_EQ(f.Run(nested()), (V{2})); // the outer else
    // Opcode 769 is the opposite test: its block is skipped because Y is current.
    EXPECT_EQ(f.Run(Program({{769, 'Y'}, {1, 4}, {1281, 0}, {1, 5}})), (V{5}));
    // Opcode 0 restarts the current script; a plain SetScript does not.
    f.y->time = 500;
    f.object->SetScript(f.y, false);
    EXPECT_EQ(f.y->time, 500);
    f.Run(Program({{0, 'Y'}}));
    EXPECT_EQ(f.y->time, 0);
}

TEST(FEResponses, FocusMemoryAndNameStack) {
    Fixture f;
    auto* other = new FEObject(1);
    f.a->objects.Append(other);
    // Opcode 256 focuses the object with that guid and 258 remembers the focus. Opcode 259 goes
    // back to the remembered button and falls back on its own argument when none was remembered.
    f.Run(Program({{256, f.object->guid}, {258, 0}, {256, other->guid}}));
    EXPECT_EQ(f.a->focusedButton, other);
    f.Run(Program({{259, other->guid}}));
    EXPECT_EQ(f.a->focusedButton, f.object);                            // the remembered button
    f.engine.RememberFocus(f.engine.PushPackage("B.FNG", 0, 0, false)); // another package's entry
    f.Run(Program({{256, 0}}));
    EXPECT_EQ(f.a->focusedButton, nullptr);
    f.Run(Program({{258, 0}, {259, other->guid}}));
    EXPECT_EQ(f.a->focusedButton, other); // remembered none: the argument
    for (int i = 0; i < 20; ++i)
        f.Run(Program({{704, 0}}));
    EXPECT_EQ(f.engine.GetNameStackCount(), FEngine::kNameStackDepth);
    f.Run(Program({{706, 0}}));
    EXPECT_EQ(f.engine.GetNameStackCount(), 0);
}

TEST(FEPackageCommands, PushesPerControllerAndMaskInheritance) {
    Fixture f;
    FEMessageResponse* r = Program({{514, 0}});
    r->commands[0].opcode = 514;
    r->commands[0].argument = 0;
    r->SetString(0, "B.FNG");
    // Mask 0x05 has bits 0 and 2 set, so the one command queues two pushes, with masks 1 and 4.
    f.engine.ExecuteResponse(r, f.object, f.a, 0x05);
    delete r;
    ASSERT_EQ(f.engine.GetPackageCommands().GetCount(), 2u);
    auto* first = static_cast<FEPackageCommand*>(f.engine.GetPackageCommands().GetHead());
    EXPECT_EQ(first->mask, 1u);
    EXPECT_EQ(static_cast<FEPackageCommand*>(first->next)->mask, 4u);
    f.engine.ProcessPackageCommands();
    EXPECT_EQ(f.engine.GetPackageCommands().GetCount(), 0u);
}

TEST(FEPackageCommands, ZeroMaskPushesTakeTheInputMask) {
    Game game;
    FEngine engine;
    engine.SetGameInterface(&game);
    FEPackage* a = engine.PushPackage("A.FNG", 0, 6, false);
    engine.QueuePushPackage("B.FNG", 0);
    // This push still gets mask 6, although A has already given it up to the push before.
    engine.QueuePushPackage("C.FNG", 0);
    EXPECT_EQ(a->controllerMask, 0u); // lost the input at once
    auto* first = static_cast<FEPackageCommand*>(engine.GetPackageCommands().GetHead());
    EXPECT_EQ(first->mask, 6u);
    EXPECT_EQ(static_cast<FEPackageCommand*>(first->next)->mask, 6u);
    // One loaded package and two waiting pushes: queued ones count too.
    EXPECT_EQ(engine.CountPackagesBelow(100), 3);
    engine.ProcessPackageCommands();
    FEPackage* b = engine.FindPackage("B.FNG");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->priority, 1);
    EXPECT_EQ(b->previousPackage, a);
}

TEST(FEPackageCommands, APackageUnloadedWhileHoldingTheInputHandsItBack) {
    Game game;
    FEngine engine;
    engine.SetGameInterface(&game);
    FEPackage* a = engine.PushPackage("A.FNG", 0, 1, false);
    engine.QueuePushPackage("B.FNG", 0);
    engine.ProcessPackageCommands();
    FEPackage* b = engine.FindPackage("B.FNG");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->controllerMask, 0u);
    EXPECT_EQ(b->controllerMask, 1u);
    // Unloaded at once (an overlay taken down), not popped.
    EXPECT_TRUE(engine.UnloadPackage(b));
    // Without this hand-back no loaded package would hold the input.
    EXPECT_EQ(a->controllerMask, 1u);
    // A queued pop hands the input back as before.
    engine.QueuePushPackage("C.FNG", 0);
    engine.ProcessPackageCommands();
    EXPECT_EQ(a->controllerMask, 0u);
    engine.QueuePopPackage();
    engine.ProcessPackageCommands();
    EXPECT_EQ(a->controllerMask, 1u);
    EXPECT_EQ(engine.FindPackage("C.FNG"), nullptr);
}

TEST(FEPackageCommands, PopWaitsOutModalModeAndReplaceOfMissingRelinks) {
    Game game;
    FEngine engine;
    engine.SetGameInterface(&game);
    FEPackage* a = engine.PushPackage("A.FNG", 0, 1, false);
    FEPackage* m = engine.PushModalPackage("M.FNG", 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->priority, 106);
    EXPECT_EQ(m->controllerMask, 1u);
    EXPECT_TRUE(engine.IsModal());
    engine.QueuePopPackage();
    engine.ProcessPackageCommands();
    EXPECT_TRUE(engine.IsLoaded(m)); // the plain pop waits
    engine.PopModalPackage();
    engine.ProcessPackageCommands();
    EXPECT_FALSE(engine.IsModal());
    // The pass before this one ends modal mode, which the plain pop was waiting for. After this
    // second pass M is gone and A has the input again.
    engine.ProcessPackageCommands();
    EXPECT_FALSE(engine.IsLoaded(m));
    EXPECT_EQ(a->controllerMask, 1u);

    // A replace by a package that does not exist leaves no link to the gone.
    FEPackage* b = engine.PushPackage("B.FNG", 1, 1, false);
    // Links the packages by hand as C over B over A, with B holding the input. The replace removes
    // B although its successor cannot be loaded, so C's link has to move on to A or it would point
    // at a deleted package.
    b->previousPackage = a;
    a->controllerMask = 0;
    FEPackage* c = engine.PushPackage("C.FNG", 2, 0, false);
    c->previousPackage = b;
    engine.QueuePackageCommandByName("NONE.FNG", FECommand_Replace, 0);
    engine.ProcessPackageCommands();
    EXPECT_FALSE(engine.IsLoaded(b));
    EXPECT_EQ(c->previousPackage, a);
}

TEST(FEMessages, AHandlerMayUnloadPackagesDuringDelivery) {
    class Unloader : public Game {
    public:
        void NotificationMessage(uint32_t message, FEObject*, uint32_t, FEPackage* package) override {
            Game::NotificationMessage(message, nullptr, 0, package);
            // The handler runs again after the victim is gone, so IsLoaded has to be asked before
            // each unload. The engine pointer stays null until the setup is complete.
            if (engine != nullptr && engine->IsLoaded(victim)) engine->UnloadPackage(victim);
        }
        FEngine* engine = nullptr;
        FEPackage* victim = nullptr;
    } game;
    FEngine engine;
    engine.SetGameInterface(&game);
    FEPackage* a = engine.PushPackage("A.FNG", 0, 1, false);
    FEPackage* b = engine.PushPackage("B.FNG", 1, 1, false);
    // Both packages answer the broadcast by telling the game; the game's
    // handler unloads the second package, which first delivers the queue
    // again from inside the handler.
    for (FEPackage* p : {a, b}) {
        FEMessageResponse* r = Program({{2, 77}});
        r->message = 5;
        p->responses.Append(r);
    }
    game.engine = &engine;
    game.victim = b;
    engine.QueueMessage(5, nullptr, a, FETarget_AllPackages, 0);
    // Still waiting for B when B is unloaded. It must not stay in the queue, and the nested
    // delivery must neither lose nor repeat an answer: 77 arrives once from each package.
    engine.QueueMessage(6, nullptr, b, FETarget_Package, 0);
    engine.ProcessMessages();
    EXPECT_FALSE(engine.IsLoaded(b));
    EXPECT_EQ(game.sent, (std::vector<uint32_t>{77, 77}));
    EXPECT_EQ(engine.GetQueuedMessageCount(), 0u);
}

TEST(FEMessages, ServicingALimitedNumberDeliversTheOldestFirst) {
    Game game;
    FEngine engine;
    engine.SetGameInterface(&game);
    for (uint32_t m : {11u, 12u, 13u})
        engine.QueueMessage(m, nullptr, nullptr, FETarget_Game, 0);
    // The return value is the number of messages left: three queued, one delivered, two remaining.
    EXPECT_EQ(engine.ProcessMessages(1), 2u);
    EXPECT_EQ(game.sent, (std::vector<uint32_t>{11}));
    // Zero (or less) delivers all that are left.
    EXPECT_EQ(engine.ProcessMessages(0), 0u);
    EXPECT_EQ(game.sent, (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(engine.ProcessMessages(1), 0u); // an empty queue is no error
}
