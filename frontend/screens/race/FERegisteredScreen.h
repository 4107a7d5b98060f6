#pragma once
// A screen that is reachable while it exists: the flows ask Get() for the
// screen of a package that is up and do nothing when it answers null. The
// screen calls Register(this) at the end of its construction; its
// destruction clears the slot when the slot still names it.
template <class Screen> class FERegisteredScreen {
public:
    static Screen* Get() { return sLive; }
    FERegisteredScreen(const FERegisteredScreen&) = delete;
    FERegisteredScreen& operator=(const FERegisteredScreen&) = delete;

protected:
    FERegisteredScreen() = default;
    ~FERegisteredScreen() {
        if (sLive != nullptr && sLive == mSelf) sLive = nullptr;
    }
    void Register(Screen* self) {
        sLive = self;
        mSelf = self;
    }

private:
    static inline Screen* sLive = nullptr;
    Screen* mSelf = nullptr;
};
