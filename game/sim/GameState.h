#pragma once
// The running game activity (a quick race or the career): one at a time,
// none outside a game. Its flag is a yes/no answer of the activity that the
// renderer's visual treatment follows.
class IGameState {
public:
    IGameState() {
        if (!sCurrent) sCurrent = this;
    }
    virtual ~IGameState() {
        if (sCurrent == this) sCurrent = nullptr;
    }
    IGameState(const IGameState&) = delete;
    IGameState& operator=(const IGameState&) = delete;

    virtual bool Flag() const = 0;

    // The running activity, or null.
    static IGameState* Get() { return sCurrent; }

private:
    static inline IGameState* sCurrent = nullptr;
};
