#pragma once
// The game's wrapper of the one front-end engine: packages pushed and popped
// by name, messages queued for them, modal packages that pause the game.
#include "frontend/engine/fe/FEngine.h"

class cFEng {
public:
    // The wrapper, null before CreateFEng.
    static cFEng* Get();
    // Marks every object of every loaded package dirty when the wrapper
    // exists.
    static void MarkAllObjectsDirtyIfCreated();

    void MarkAllObjectsDirty();
    FEngine* GetEngine() { return mEngine; }

private:
    FEngine* mEngine = nullptr;
};
