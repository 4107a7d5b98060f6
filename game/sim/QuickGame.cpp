/*
 * Registers two activity classes under their names, so that creating either by key ends in its
 * Construct function, and gives a game its fixed set of children, each made with the game's own
 * param.
 */
#include "game/sim/QuickGame.h"

#include "core/Console.h"

namespace Sim {

namespace {

ActivityFactory::Prototype sQuickGame(UCrc32("QuickGame"), &QuickGame::Construct);
ActivityFactory::Prototype sCareerGame(UCrc32("CareerGame"), &CareerGame::Construct);

} // namespace

QuickGame::QuickGame(const Param& param) : Activity(0) {
    for (unsigned i = 0; i < kNumChildren; ++i) {
        mChildren[i] = Activity::Create(UCrc32(kChildNames[i]), param);
        // A failed child leaves its entry null and in place, so an index into kChildNames still
        // matches mChildren.
        if (!mChildren[i])
            ConsolePrintf("QuickGame: no activity \"%s\"; going on without it\n", kChildNames[i]);
    }
}

QuickGame::~QuickGame() {
    // The children go with the game, last made first.
    for (unsigned i = kNumChildren; i-- > 0;)
        if (mChildren[i]) mChildren[i]->Release();
}

IActivity* QuickGame::Construct(Param param) {
    return new QuickGame(param);
}

IActivity* CareerGame::Construct(Param param) {
    return new CareerGame(param);
}

} // namespace Sim
