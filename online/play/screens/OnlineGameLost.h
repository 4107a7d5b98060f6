#pragma once
// A screen flow that answers the loss of the joined online game while it is
// the manager in front (a join under way shows its failure). The front end's
// online flow finds it on the deepest active manager.
class OnlineGameLostHandler {
public:
    virtual ~OnlineGameLostHandler() = default;
    virtual void OnOnlineGameLost() = 0;
};

class FEStateManager;
// Tells the manager in front below `root` that the joined game is gone;
// nothing when it does not answer it.
void ReportOnlineGameLost(FEStateManager* root);
